// A screen for tests: a fake platform that keeps what goes to standard output,
// a display that counts what it is asked to do, and scripted keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/screen.h"
#include "platform/fake_platform.h"

namespace quelm::kit {

class CapturePlatform : public FakePlatform {
 public:
  std::string out;
  bool utf8 = false;
  int PutStdout(const std::string& bytes) override {
    out += bytes;
    return 0;
  }
  bool LocaleIsUtf8() override { return utf8; }
};

class CountingDisplay : public Display {
 public:
  int updates = 0, shown_now = 0, beeps = 0, ends = 0;
  void Update(const ScreenModel&, bool show_now) override {
    ++updates;
    if (show_now) ++shown_now;
  }
  void Beep() override { ++beeps; }
  void End(const ScreenModel&) override { ++ends; }
};

// A terminal-mode screen with scripted keys; the display and keys stay
// reachable through the pointers.
struct TerminalScreen {
  CapturePlatform platform;
  CountingDisplay* display;
  ScriptedKeys* keys;
  std::unique_ptr<Screen> screen;

  explicit TerminalScreen(const std::string& typed = "") {
    auto d = std::make_unique<CountingDisplay>();
    auto k = std::make_unique<ScriptedKeys>(typed);
    display = d.get();
    keys = k.get();
    screen = std::make_unique<Screen>(platform, std::move(d), std::move(k));
  }
};

struct PlainScreen {
  CapturePlatform platform;
  Screen screen{platform, nullptr, nullptr};
};

// A row's text with trailing blanks taken off.
inline std::string Row(const Screen& screen, int row) {
  std::string text = screen.model().RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace quelm::kit
