/*
 * Draws over the same terminal line, but only when the whole percentage differs from the last one
 * drawn.
 */
#include "tools/progress_bar.h"

namespace quelm {
namespace {
constexpr int kWidth = 40;
}

std::string ProgressBar::Line(const std::string& label, int64_t done, int64_t total) {
  const int64_t percent = total <= 0 ? 100 : done * 100 / total;
  // 500 of 2000 gives 25 percent and 10 of 40 marks. done must stay within 0 to total, or a repeat
  // count would be negative.
  const int64_t filled = total <= 0 ? kWidth : done * kWidth / total;
  return label + " [" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + std::to_string(percent) + "% " +
         std::to_string(done) + "/" + std::to_string(total);
}

void ProgressBar::Update(int64_t done) {
  if (!shown_) return;
  const int percent = static_cast<int>(total_ <= 0 ? 100 : done * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  os_.WriteStdout("\r" + Line(label_, done, total_));
}

void ProgressBar::Finish() {
  // -1 means nothing was drawn, so nothing is cleared.
  if (shown_ && last_percent_ >= 0) os_.WriteStdout("\r\x1b[K");
}

}  // namespace quelm
