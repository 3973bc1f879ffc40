#include "door/door_seam.h"

#include "platform/line/caller_line.h"

namespace quelm {

int DoorSeam::Console(Platform& os, const std::string& bytes) {
  if (holding_) {
    held_.push_back({true, bytes});
    return 0;
  }
  if (local_screen_) return os.PutStdout(bytes);
  if (stderr_is_line_) return 0;
  return PutConsoleOnStderr(os, source_, bytes);
}

int DoorSeam::LocalScreen(Platform& os, const std::string& bytes) {
  if (!local_screen_) return 0;
  if (holding_) {
    held_.push_back({false, bytes});
    return 0;
  }
  return os.PutStdout(bytes);
}

int DoorSeam::Message(Platform& os, const std::string& bytes) {
  if (stderr_is_line_) return 0;
  return os.PutStderr(bytes);
}

void DoorSeam::ReleaseStartUpOutput(Platform& os, bool local_screen) {
  if (!holding_) return;
  // Cleared first: a failed write ends the program through Exit.
  holding_ = false;
  local_screen_ = local_screen;
  stderr_is_line_ = !local_screen && StandardErrorIsStandardStreams();
  std::vector<HeldOutput> held;
  held.swap(held_);
  for (const HeldOutput& out : held) {
    if (!out.console && !local_screen) continue;
    int error = out.console ? Console(os, out.bytes) : os.PutStdout(out.bytes);
    if (error != 0) FailInputOutput(os, out.console ? "the console" : "the local screen", error);
  }
}

int DoorSeam::Ending(Platform& os, int code) {
  ReleaseStartUpOutput(os, true);
  // The sysop's shell goes on in its own colours. Nothing is to be done about
  // a screen that has gone.
  LocalScreen(os, kColourReset);
  return code;
}

}  // namespace quelm
