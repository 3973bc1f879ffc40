// The display double: shows nothing and counts what it is asked to do, so a
// screen keeps its model as on a terminal.
#pragma once

#include "platform/screen/display.h"

namespace quelm::testing {

class CountingDisplay : public screen::Display {
 public:
  int updates = 0, shown_now = 0, beeps = 0, ends = 0;
  void Update(const screen::ScreenModel&, bool show_now) override {
    ++updates;
    if (show_now) ++shown_now;
  }
  void Beep() override { ++beeps; }
  void End(const screen::ScreenModel&) override { ++ends; }
};

}  // namespace quelm::testing
