/*
 * Reads text one byte at a time from a buffer and appends lines. ReadLine looks at each byte
 * through Peek, which calls FillBuffer when the buffer is used up. Once ended_ is set, FillBuffer
 * reads no more.
 */
#include "platform/text_file.h"

namespace quelm {

int TextReader::Open(Platform& os, const std::string& path) {
  *this = TextReader();
  return os.OpenFile(path, OpenMode::kRead, &file_);
}

bool TextReader::FillBuffer() {
  if (ended_ || !file_) return false;
  size_t got = 0;
  error_ = file_->ReadAt(offset_, buffer_, sizeof buffer_, &got);
  if (error_ != 0 || got == 0) {
    ended_ = true;
    return false;
  }
  offset_ += got;
  length_ = got;
  position_ = 0;
  return true;
}

int TextReader::Peek() {
  if (position_ == length_ && !FillBuffer()) return -1;
  unsigned char c = static_cast<unsigned char>(buffer_[position_]);
  if (c == 26) {
    ended_ = true;
    // With length_ cut to position_, every later Peek goes to FillBuffer, which ended_ stops.
    length_ = position_;
    return -1;
  }
  return c;
}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  int c = Peek();
  if (c < 0) return false;
  while (c >= 0 && c != '\r' && c != '\n') {
    line->push_back(static_cast<char>(c));
    ++position_;
    c = Peek();
  }
  if (c == '\r') {
    ++position_;
    // Peek may refill here, so CR LF split across two buffers is one line end.
    if (Peek() == '\n') ++position_;
  } else if (c == '\n') {
    ++position_;
  }
  return true;
}

void TextReader::Close() { file_.reset(); }

int AppendTextLine(File& file, const std::string& text) {
  std::string line = text;
  line += "\r\n";
  return file.Append(line.data(), line.size());
}

}  // namespace quelm
