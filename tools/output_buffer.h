// Output gathered into large writes: a listing of many accounts goes out in
// few system calls.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace quelm {

class OutputBuffer {
 public:
  // To standard output when file is null, else to the file. hold_all: nothing
  // goes out before Flush (a listing made under the flag file, whose reader
  // may be a person at a pager).
  OutputBuffer(Platform& os, File* file, bool hold_all = false) : os_(os), file_(file), hold_all_(hold_all) {}
  // 0 or the error number of the first failed write.
  int Add(const std::string& text);
  int Flush();

 private:
  Platform& os_;
  File* file_;
  std::string pending_;
  uint64_t offset_ = 0;
  int error_ = 0;
  bool hold_all_;
};

}  // namespace quelm
