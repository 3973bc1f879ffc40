// The platform double of every test: real files (or the in-memory ones of
// memory_platform.h), a clock that stands still until the test moves it,
// sleeps that only advance that clock, an environment of its own, and, where
// the test asks, kept output streams, a scripted keyboard, fixed answers about
// the terminal, a stop signal and an exit the test catches. Apart from the
// terminal (a test has none), what a test leaves at its default is the real
// platform's, so a test states only what it needs. A test that needs more
// (a failing rename, a watched open) derives from it, or wraps it:
// SyncCountingPlatform<FakePlatform> (sync_counting_platform.h) keeps a
// ledger of the commits.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux_platform.h"

namespace quelm::testing {

// How the program left, under ExitMode::kThrow.
struct ProgramExit {
  int code;
};

// The usual ways of a test with the output: the process's own streams;
// standard output (and the console with it) on standard error, where a death
// test matches it exactly; standard output (and the console with it) kept in
// the platform's out, in code page 437 until the test sets utf8.
enum class Output { kReal, kOnStderr, kStdoutKept };

class FakePlatform : public LinuxPlatform {
 public:
  explicit FakePlatform(Output output = Output::kReal) {
    if (output == Output::kOnStderr) stdout_sink = Sink::kStderr;
    if (output == Output::kStdoutKept) {
      stdout_sink = Sink::kKeep;
      utf8 = false;
    }
  }

  // --- clock
  LocalDateTime clock;
  // The UTC clock, set apart from the local one: a summer-time change moves
  // only the local clock.
  int64_t utc_seconds = 0;
  // The clock of time-outs; sleeps and the keyboard's waits move it.
  int64_t monotonic_ms = 0;
  int slept_ms = 0;  // total of all sleeps
  // The system's clock when the platform was made, moved on by every sleep,
  // so the age of a file made now grows with the waits.
  int64_t wall_start_ms = LinuxPlatform::WallClockMs();
  // Called after every sleep, so a test can change files "while" the program waits.
  std::function<void(int total_slept_ms)> on_sleep;
  // The system's clocks and real sleeps instead (a benchmark against a real line).
  bool real_clock = false;

  // --- environment
  std::map<std::string, std::string> env;

  // --- output: where each stream goes. kPass: the process's own stream (a
  // death test matches it); kKeep: the string below; kDrop: nowhere;
  // kStderr: the process's standard error.
  enum class Sink { kPass, kKeep, kDrop, kStderr };
  Sink console_sink = Sink::kPass;  // kPass: the console device, standard output
  Sink stdout_sink = Sink::kPass;
  Sink stderr_sink = Sink::kPass;
  std::string console, out, err;  // what was kept
  int stdout_writes = 0;

  // --- the terminal. A test runs without one, whatever ran the suite: a
  // program under test waits for no key. The character set, unset, is the
  // process's own.
  bool stdin_terminal = false, stdout_terminal = false, stderr_terminal = false;
  std::optional<bool> utf8;

  // --- the local keyboard. Scripted: the keys come from keyboard, each after
  // its wait in keyboard_waits_ms (when there is one) on the monotonic clock;
  // raw mode is not touched. After the last key input ends for a read without
  // a limit; a read with a limit times out (the caller types nothing more),
  // or ends too when keys_end_input.
  bool scripted_keys = false;
  std::string keyboard;
  std::vector<int64_t> keyboard_waits_ms;
  bool keys_end_input = false;

  // --- signals and the way out
  bool stop_requested = false;  // a stop signal has come (besides a real one)
  bool catch_signals = true;    // false: CatchStopSignals installs nothing
  enum class ExitMode {
    kProcess,  // the real way out: steps, flush, the process ends (death tests)
    kThrow,    // throws ProgramExit{code}, which the test catches
  };
  ExitMode exit_mode = ExitMode::kProcess;

  // A program driven whole inside the test: console and standard output
  // kept, standard error dropped, the keyboard scripted, code page 437, and
  // an exit that throws.
  void KeepEverything() {
    console_sink = stdout_sink = Sink::kKeep;
    stderr_sink = Sink::kDrop;
    scripted_keys = true;
    utf8 = false;
    exit_mode = ExitMode::kThrow;
  }

  bool GetEnv(const std::string& name, std::string* value) override {
    auto it = env.find(name);
    if (it == env.end()) return false;
    *value = it->second;
    return true;
  }
  LocalDateTime Now() override { return real_clock ? LinuxPlatform::Now() : clock; }
  int64_t UtcSeconds() override { return real_clock ? LinuxPlatform::UtcSeconds() : utc_seconds; }
  int64_t MonotonicMs() override { return real_clock ? LinuxPlatform::MonotonicMs() : monotonic_ms; }
  int64_t WallClockMs() override { return real_clock ? LinuxPlatform::WallClockMs() : wall_start_ms + slept_ms; }
  void SleepMs(int ms) override {
    if (real_clock) LinuxPlatform::SleepMs(ms);
    slept_ms += ms;
    monotonic_ms += ms;
    if (on_sleep) on_sleep(slept_ms);
  }
  // A wait for a lock is a sleep of the whole time and one try.
  int WaitForLock(File& file, bool shared, int timeout_ms) override {
    return real_clock ? LinuxPlatform::WaitForLock(file, shared, timeout_ms)
                      : Platform::WaitForLock(file, shared, timeout_ms);
  }

  int PutConsole(const std::string& bytes) override {
    if (console_sink == Sink::kPass) return LinuxPlatform::PutConsole(bytes);
    return Put(console_sink, &console, bytes);
  }
  int PutStdout(const std::string& bytes) override {
    ++stdout_writes;
    if (stdout_sink == Sink::kPass) return LinuxPlatform::PutStdout(bytes);
    return Put(stdout_sink, &out, bytes);
  }
  int PutStderr(const std::string& bytes) override {
    if (stderr_sink == Sink::kPass) return LinuxPlatform::PutStderr(bytes);
    return Put(stderr_sink, &err, bytes);
  }
  bool StdinIsTerminal() override { return stdin_terminal; }
  bool StdoutIsTerminal() override { return stdout_terminal; }
  bool StderrIsTerminal() override { return stderr_terminal; }
  bool LocaleIsUtf8() override { return utf8 ? *utf8 : LinuxPlatform::LocaleIsUtf8(); }

  void EnterRawKeyboard() override {
    if (!scripted_keys) LinuxPlatform::EnterRawKeyboard();
  }
  void LeaveRawKeyboard() override {
    if (!scripted_keys) LinuxPlatform::LeaveRawKeyboard();
  }
  int ReadKeyboardByte(uint8_t* byte) override {
    if (!scripted_keys) return LinuxPlatform::ReadKeyboardByte(byte);
    return ReadKeyboardByteWithin(byte, -1);
  }
  int ReadKeyboardByteWithin(uint8_t* byte, int timeout_ms) override {
    if (!scripted_keys) return LinuxPlatform::ReadKeyboardByteWithin(byte, timeout_ms);
    if (stop_requested) return EINTR;
    return TakeKey(&keyboard, &keyboard_waits_ms, keys_end_input ? -1 : timeout_ms, byte, -1);
  }
  bool KeyboardByteWaiting() override {
    if (!scripted_keys) return LinuxPlatform::KeyboardByteWaiting();
    return !keyboard.empty() && (keyboard_waits_ms.empty() || keyboard_waits_ms.front() == 0);
  }

  void CatchStopSignals() override {
    if (catch_signals) LinuxPlatform::CatchStopSignals();
  }
  bool StopRequested() override { return stop_requested || LinuxPlatform::StopRequested(); }

 protected:
  void Finish(int code) override {
    if (exit_mode == ExitMode::kThrow) throw ProgramExit{code};
    LinuxPlatform::Finish(code);
  }

 public:

  // The next of keys, after its wait (waits_ms[0], when there is one) on the
  // monotonic clock; kWaitTimedOut, with the clock moved on, when the wait is
  // longer than timeout_ms. Without keys: at_end, or a time-out when there is
  // a limit. The caller's line of fake_line.h takes its bytes so too.
  int TakeKey(std::string* keys, std::vector<int64_t>* waits_ms, int timeout_ms, uint8_t* byte, int at_end) {
    if (keys->empty()) {
      if (timeout_ms < 0) return at_end;
      monotonic_ms += timeout_ms;
      return kWaitTimedOut;
    }
    int64_t wait = waits_ms->empty() ? 0 : waits_ms->front();
    if (timeout_ms >= 0 && wait > timeout_ms) {
      monotonic_ms += timeout_ms;
      waits_ms->front() -= timeout_ms;
      return kWaitTimedOut;
    }
    monotonic_ms += wait;
    if (!waits_ms->empty()) waits_ms->erase(waits_ms->begin());
    *byte = static_cast<uint8_t>((*keys)[0]);
    keys->erase(0, 1);
    return 0;
  }

 private:
  int Put(Sink sink, std::string* kept, const std::string& bytes) {
    switch (sink) {
      case Sink::kKeep:
        *kept += bytes;
        return 0;
      case Sink::kStderr:
        return LinuxPlatform::PutStderr(bytes);
      default:
        return 0;
    }
  }
};

// Runs body; the exit code it ended the program with (ExitMode::kThrow), or
// -1 when it returned.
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
