// A caller terminal with no real line or screen: the fake line, a local
// keyboard of given bytes, and captured screen and console output. Exit ends
// the operation under test by throwing ProgramExit, which the test catches.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/terminal/caller_terminal.h"
#include "testing/fake_line.h"
#include "testing/fake_platform.h"

namespace quelm::testing {

// A remote caller on port 0 over a FakeLine (or local mode with no line).
struct FakeCaller {
  FakePlatform os;
  CallerTerminal t;
  FakeLine* line = nullptr;

  explicit FakeCaller(bool local = false) {
    os.KeepEverything();
    t.os = &os;
    t.minutes_left = [] { return 45; };
    if (local) {
      t.port = kLocalModePort;
    } else {
      t.port = 0;
      auto fake = std::make_unique<FakeLine>(&os);
      line = fake.get();
      t.line = std::move(fake);
    }
  }
  // The caller's keys: the line's, or the local keyboard's in local mode.
  void Keys(const std::string& keys) {
    if (line != nullptr) {
      line->keys = keys;
    } else {
      os.keyboard = keys;
    }
  }
  std::string Sent() const { return line != nullptr ? line->sent : ""; }
};

}  // namespace quelm::testing
