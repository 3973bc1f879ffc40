// A caller terminal with no real line or screen: a scripted line, a local
// keyboard of given bytes, and captured screen and console output. Exit ends
// the operation under test by throwing ProgramExit, which the test catches.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "door/terminal/caller_terminal.h"
#include "platform/fake_platform.h"

namespace quelm::testing {

struct ProgramExit {
  int code;
};

class CapturePlatform : public FakePlatform {
 public:
  std::string screen;   // standard output
  std::string console;  // console lines
  int screen_writes = 0;
  std::string keyboard;  // the local keys still to come
  bool utf8 = false;
  bool stopped = false;

  int PutConsole(const std::string& bytes) override {
    console += bytes;
    return 0;
  }
  int PutStdout(const std::string& bytes) override {
    screen += bytes;
    ++screen_writes;
    return 0;
  }
  int PutStderr(const std::string&) override { return 0; }
  bool LocaleIsUtf8() override { return utf8; }
  void EnterRawKeyboard() override {}
  int ReadKeyboardByte(uint8_t* byte) override { return ReadKeyboardByteWithin(byte, -1); }
  // With a time limit, the keys still to come wait as keyboard_waits_ms say,
  // on the fake clock; when they run out the caller types nothing more.
  int ReadKeyboardByteWithin(uint8_t* byte, int timeout_ms) override {
    if (stopped) return EINTR;
    return TakeKey(this, &keyboard, &keyboard_waits_ms, timeout_ms, byte, -1);
  }
  std::vector<int64_t> keyboard_waits_ms;

  // The next of keys, after its wait (waits_ms[0], when there is one) on the
  // clock; kWaitTimedOut, with the clock moved on, when the wait is longer
  // than timeout_ms. Without keys: at_end, or a time-out when there is a limit.
  static int TakeKey(FakePlatform* clock, std::string* keys, std::vector<int64_t>* waits_ms, int timeout_ms,
                     uint8_t* byte, int at_end) {
    if (keys->empty()) {
      if (timeout_ms < 0) return at_end;
      clock->monotonic_ms += timeout_ms;
      return kWaitTimedOut;
    }
    int64_t wait = waits_ms->empty() ? 0 : waits_ms->front();
    if (timeout_ms >= 0 && wait > timeout_ms) {
      clock->monotonic_ms += timeout_ms;
      waits_ms->front() -= timeout_ms;
      return kWaitTimedOut;
    }
    clock->monotonic_ms += wait;
    if (!waits_ms->empty()) waits_ms->erase(waits_ms->begin());
    *byte = static_cast<uint8_t>((*keys)[0]);
    keys->erase(0, 1);
    return 0;
  }
  bool StopRequested() override { return stopped; }
  void Finish(int code) override { throw ProgramExit{code}; }
};

// The caller's side of a line: keys still to come, and what was sent. When
// the keys run out the caller hangs up.
class FakeLine : public CallerLine {
 public:
  explicit FakeLine(CapturePlatform* clock) : clock_(clock) {}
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
    int result = CapturePlatform::TakeKey(clock_, &keys, &waits_ms, timeout_ms, byte, kLineHungUp);
    if (result == kLineHungUp) carrier = false;
    return result;
  }
  long WriteCalls() const override { return sends; }

 private:
  CapturePlatform* clock_;
};

// A remote caller on port 0 over a FakeLine (or local mode with no line).
struct FakeCaller {
  CapturePlatform os;
  CallerTerminal t;
  FakeLine* line = nullptr;

  explicit FakeCaller(bool local = false) {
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

// Runs body; the exit code it ended the program with, or -1 when it returned.
template <typename Body>
int ExitCodeOf(Body body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return -1;
}

}  // namespace quelm::testing
