#include "kit/console.h"

namespace quelm::kit {
namespace {
constexpr size_t kHoldBytes = 64 * 1024;
}  // namespace

void ConsoleSeam::EndScreen() {
  if (screen_ == nullptr) return;
  if (before_end_) {
    std::function<void()> step = std::move(before_end_);
    before_end_ = nullptr;
    step();
  }
  screen_->End();
}

int ConsoleSeam::Flush() {
  if (held_.empty()) return 0;
  std::string bytes;
  bytes.swap(held_);
  return os_.PutStdout(bytes);
}

int ConsoleSeam::Console(Platform& os, const std::string& bytes) {
  if (screen_ == nullptr) {
    Flush();
    return os.PutConsole(bytes);
  }
  // Without a terminal the line goes out whole: the kit's console would
  // wrap a long one (a path in a settings message) at 80 columns. Shared
  // modules write whole lines, never while a line is pending in the kit.
  if (screen_->plain()) return LocalScreen(os, bytes);
  screen_->Write(bytes);
  return 0;
}

int ConsoleSeam::LocalScreen(Platform&, const std::string& bytes) {
  held_ += bytes;
  return held_.size() >= kHoldBytes ? Flush() : 0;
}

// Standard error carries the message a program ends with: the screen is
// ended first, so the message comes after everything shown and stays
// readable on the terminal.
int ConsoleSeam::Message(Platform& os, const std::string& bytes) {
  EndScreen();
  Flush();
  return os.PutStderr(bytes);
}

int ConsoleSeam::Ending(Platform&, int code) {
  EndScreen();
  Flush();
  return code;
}

}  // namespace quelm::kit
