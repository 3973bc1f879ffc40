// A screen for the kit's tests: the fake platform keeping standard output,
// the counting display and scripted keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/screen.h"
#include "testing/fake_display.h"
#include "testing/fake_platform.h"

namespace quelm::kit {

using testing::CountingDisplay;

// A terminal-mode screen with scripted keys; the display and keys stay
// reachable through the pointers.
struct TerminalScreen {
  testing::FakePlatform platform{testing::Output::kStdoutKept};
  CountingDisplay* display;
  screen::ScriptedKeys* keys;
  std::unique_ptr<Screen> screen;

  explicit TerminalScreen(const std::string& typed = "") {
    auto d = std::make_unique<CountingDisplay>();
    auto k = std::make_unique<screen::ScriptedKeys>(typed);
    display = d.get();
    keys = k.get();
    screen = std::make_unique<Screen>(platform, std::move(d), std::move(k));
  }
};

struct PlainScreen {
  testing::FakePlatform platform{testing::Output::kStdoutKept};
  Screen screen{platform, nullptr, nullptr};
};

// A row's text with trailing blanks taken off.
inline std::string Row(const Screen& screen, int row) {
  std::string text = screen.model().RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace quelm::kit
