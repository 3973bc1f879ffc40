#include "kit/console.h"

#include <cstdlib>

namespace quelm {
namespace {
constexpr size_t kHoldBytes = 64 * 1024;
}  // namespace

KitConsolePlatform::~KitConsolePlatform() { FlushStdout(); }

void KitConsolePlatform::EndScreen() {
  if (screen_ == nullptr) return;
  if (before_end_) {
    std::function<void()> step = std::move(before_end_);
    before_end_ = nullptr;
    step();
  }
  screen_->End();
}

int KitConsolePlatform::FlushStdout() {
  if (held_.empty()) return 0;
  std::string bytes;
  bytes.swap(held_);
  return os_.WriteStdout(bytes);
}

// A wait is a moment where the screen should show what is there.
void KitConsolePlatform::SleepMs(int ms) {
  FlushStdout();
  os_.SleepMs(ms);
}

int KitConsolePlatform::WriteConsole(const std::string& bytes) {
  if (screen_ == nullptr) {
    FlushStdout();
    return os_.WriteConsole(bytes);
  }
  // Without a terminal the line goes out whole: the kit's console would
  // wrap a long one (a path in a settings message) at 80 columns. Shared
  // modules write whole lines, never while a line is pending in the kit.
  if (screen_->plain()) return WriteStdout(bytes);
  screen_->Write(bytes);
  return 0;
}

int KitConsolePlatform::WriteStdout(const std::string& bytes) {
  held_ += bytes;
  return held_.size() >= kHoldBytes ? FlushStdout() : 0;
}

// Standard error carries the message a program ends with: the screen is
// ended first, so the message comes after everything shown and stays
// readable on the terminal.
int KitConsolePlatform::WriteStderr(const std::string& bytes) {
  EndScreen();
  FlushStdout();
  return os_.WriteStderr(bytes);
}

bool KitConsolePlatform::LocaleIsUtf8() {
  if (utf8_ < 0) utf8_ = os_.LocaleIsUtf8() ? 1 : 0;
  return utf8_ == 1;
}

int KitConsolePlatform::ReadKeyboardByte(uint8_t* byte) {
  FlushStdout();
  return os_.ReadKeyboardByte(byte);
}

void KitConsolePlatform::Exit(int code) {
  EndScreen();
  FlushStdout();
  os_.Exit(code);
  std::abort();  // Exit never returns
}

}  // namespace quelm
