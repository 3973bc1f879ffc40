// DOS text files on top of the platform's files. Reading: a line ends at CR LF,
// at CR or at LF alone, and a Ctrl-Z (26) ends the text. Writing: lines end with
// CR LF.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace quelm {

class TextReader {
 public:
  // 0 or the error number of the open.
  int Open(Platform& os, const std::string& path);
  // The next line without its end; false at the end of the text. A read error
  // ends the text too and is kept in error().
  bool ReadLine(std::string* line);
  int error() const { return error_; }
  void Close();

 private:
  bool FillBuffer();
  int Peek();  // next byte, or -1 at the end of the text

  std::unique_ptr<File> file_;
  uint64_t offset_ = 0;
  char buffer_[4096];
  size_t length_ = 0;
  size_t position_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// Writes text and CR LF at the end of an open file.
int AppendTextLine(File& file, const std::string& text);

}  // namespace quelm
