// Output gathered into large writes: a listing of many accounts goes out in
// few system calls.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace quelm {

class OutputBuffer {
 public:
  // To standard output when file is null, else to the file.
  OutputBuffer(Platform& os, File* file) : os_(os), file_(file) {}
  // 0 or the error number of the first failed write.
  int Add(const std::string& text);
  int Flush();

 private:
  Platform& os_;
  File* file_;
  std::string pending_;
  uint64_t offset_ = 0;
  int error_ = 0;
};

}  // namespace quelm
