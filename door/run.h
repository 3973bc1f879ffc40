// The door's run from start to end, and the pieces of it that stand alone.
#pragma once

#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/platform.h"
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

}  // namespace quelm
