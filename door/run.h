// The door's run from start to end, and the pieces of it that stand alone.
#pragma once

#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/linux_platform.h"
#include "store/store.h"

namespace quelm {

// Reads the arguments (argv[1] on): "?K" forces local mode, "?Tn" sets the
// task (any first character, the letter in either case). Exit code 3 when a
// task does not convert.
void ReadCommandLine(DoorState& door, const std::vector<std::string>& args);

// The door's StoreErrorHook: closes the account files and releases the flag
// file when it is held.
void DoorStoreErrorHook(DoorState& door);

// Runs the door and ends the program with its exit code.
[[noreturn]] void RunDoor(DoorState& door, const std::vector<std::string>& args);

// The end of every run that leaves the menu: the write-back when something
// changed, the end line in the log, both screens cleared, exit code 0.
[[noreturn]] void FinishRun(DoorState& door);

// The store's fatal report on the local screen, in ANSI: the framed box in
// white on black, the bell for the tone. Without a local screen (the line is
// the standard streams) the plain report goes to the console instead.
class AnsiReportScreen : public StoreReportScreen {
 public:
  explicit AnsiReportScreen(DoorState& door) : door_(door), plain_(*door.os) {}
  void Tone(int hertz, int milliseconds) override;
  void ShowBox(const StoreErrorBox& box) override;
  void WaitForKey() override;
  void Restore() override;

 private:
  DoorState& door_;
  PlainReportScreen plain_;
};

// The real platform, with two additions for the door: a stop signal that
// comes while the door waits for another door's flag file ends the run at
// once, as a lost carrier, instead of running out the remaining waits; and
// the start-up output (the local screen's clear, the console lines) is held
// until the door knows where its caller is, because a door on the standard
// streams must not send its progress to the caller.
// The local screen's default colours and attributes.
inline constexpr const char* kColourReset = "\x1b[0m";

class DoorPlatform : public LinuxPlatform {
 public:
  DoorState* door = nullptr;
  void SleepMs(int ms) override {
    LinuxPlatform::SleepMs(ms);
    if (door != nullptr) EndOnStopSignal(*door);
  }

  void HoldStartUpOutput() { holding_ = true; }
  // Writes what was held: all of it to standard output when there is a local
  // screen; otherwise the console lines to standard error and no screen, and
  // from then on nothing meant for the local screen (a clear, a bell) reaches
  // standard output, which is the caller's line. When standard error is the
  // caller's line as well, nothing goes there either: the sysop's lines and
  // paths are not the caller's business.
  void ReleaseStartUpOutput(bool local_screen);

  int WriteConsole(const std::string& bytes) override;
  int WriteStdout(const std::string& bytes) override;
  int WriteStderr(const std::string& bytes) override;
  // An exit before the release shows what was held as it would have been.
  // The last bytes to the local screen reset its colours.
  [[noreturn]] void Exit(int code) override;

 private:
  struct HeldOutput {
    bool console;
    std::string bytes;
  };
  bool holding_ = false;
  bool local_screen_ = true;
  bool stderr_is_line_ = false;
  std::vector<HeldOutput> held_;
};

}  // namespace quelm
