// The caller's side of a line, for tests: keys still to come, each after its
// wait on the fake platform's clock, and what was sent. When the keys run out
// the caller hangs up.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/caller_line.h"
#include "testing/fake_platform.h"

namespace quelm::testing {

class FakeLine : public CallerLine {
 public:
  explicit FakeLine(FakePlatform* clock) : clock_(clock) {}
  std::string keys;
  std::vector<int64_t> waits_ms;  // before each key, on the fake clock
  std::string sent;
  int sends = 0;
  bool carrier = true;
  LineStatusBytes status{0x30, 0x20};
  LineSettings settings;
  bool configured = false;
  int flow = -1;

  int Configure(const LineSettings& s) override {
    settings = s;
    configured = true;
    return 0;
  }
  int SetFlowControl(bool on) override {
    flow = on ? 1 : 0;
    return 0;
  }
  bool CarrierPresent() override { return carrier; }
  LineStatusBytes Status() override {
    LineStatusBytes s = status;
    if (carrier) s.modem |= 0x80;
    return s;
  }
  int Send(const std::string& bytes) override {
    if (!carrier) return EIO;
    sent += bytes;
    ++sends;
    return 0;
  }
  int WaitByte(uint8_t* byte, int timeout_ms) override {
    if (!carrier) return kLineHungUp;
    int result = clock_->TakeKey(&keys, &waits_ms, timeout_ms, byte, kLineHungUp);
    if (result == kLineHungUp) carrier = false;
    return result;
  }
  long WriteCalls() const override { return sends; }

 private:
  FakePlatform* clock_;
};

}  // namespace quelm::testing
