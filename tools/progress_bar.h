// A progress bar on one terminal line, redrawn only when it changes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quelm {

class ProgressBar {
 public:
  // Drawn only when shown is true (a terminal and enough work to wait for).
  ProgressBar(Platform& os, const std::string& label, int64_t total, bool shown)
      : os_(os), label_(label), total_(total), shown_(shown) {}
  void Update(int64_t done);
  // Clears the line.
  void Finish();

  // The line for done of total, without the carriage return.
  static std::string Line(const std::string& label, int64_t done, int64_t total);

 private:
  Platform& os_;
  std::string label_;
  int64_t total_;
  bool shown_;
  int last_percent_ = -1;
};

}  // namespace quelm
