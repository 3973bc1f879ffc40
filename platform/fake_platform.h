// A platform for tests: real files, a clock that stands still until the test
// moves it, sleeps that only advance that clock, and an environment of its own.
#pragma once

#include <map>

#include "platform/linux_platform.h"

namespace quelm {

class FakePlatform : public LinuxPlatform {
 public:
  LocalDateTime clock;
  // The UTC clock, set apart from the local one: a summer-time change moves
  // only the local clock.
  int64_t utc_seconds = 0;
  // The clock of time-outs; sleeps move it too.
  int64_t monotonic_ms = 0;
  int slept_ms = 0;  // total of all sleeps
  std::map<std::string, std::string> env;
  // Called after every sleep, so a test can change files "while" the program waits.
  std::function<void(int total_slept_ms)> on_sleep;

  bool GetEnv(const std::string& name, std::string* value) override {
    auto it = env.find(name);
    if (it == env.end()) return false;
    *value = it->second;
    return true;
  }
  LocalDateTime Now() override { return clock; }
  int64_t UtcSeconds() override { return utc_seconds; }
  int64_t MonotonicMs() override { return monotonic_ms; }
  // The system's clock when the platform was made, moved on by every sleep,
  // so the age of a file made now grows with the waits.
  int64_t wall_start_ms = LinuxPlatform::WallClockMs();
  int64_t WallClockMs() override { return wall_start_ms + slept_ms; }
  void SleepMs(int ms) override {
    slept_ms += ms;
    monotonic_ms += ms;
    if (on_sleep) on_sleep(slept_ms);
  }
};

}  // namespace quelm
