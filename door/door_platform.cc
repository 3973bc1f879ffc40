#include "common/exit.h"
#include "door/run.h"
#include "platform/line/caller_line.h"

namespace quelm {

int DoorPlatform::WriteConsole(const std::string& bytes) {
  if (!holding_) return LinuxPlatform::WriteConsole(bytes);
  held_.push_back({true, bytes});
  return 0;
}

int DoorPlatform::WriteStdout(const std::string& bytes) {
  if (!local_screen_) return 0;
  if (!holding_) return LinuxPlatform::WriteStdout(bytes);
  held_.push_back({false, bytes});
  return 0;
}

int DoorPlatform::WriteStderr(const std::string& bytes) {
  if (stderr_is_line_) return 0;
  return LinuxPlatform::WriteStderr(bytes);
}

void DoorPlatform::ReleaseStartUpOutput(bool local_screen) {
  if (!holding_) return;
  // Cleared first: a failed write ends the program through Exit.
  holding_ = false;
  local_screen_ = local_screen;
  stderr_is_line_ = !local_screen && StandardErrorIsStandardStreams();
  if (!local_screen) SetConsoleToStderr(true);
  std::vector<HeldOutput> held;
  held.swap(held_);
  for (const HeldOutput& out : held) {
    if (!out.console && !local_screen) continue;
    int error = out.console ? LinuxPlatform::WriteConsole(out.bytes) : LinuxPlatform::WriteStdout(out.bytes);
    if (error != 0) FailInputOutput(*this, out.console ? "the console" : "the local screen", error);
  }
}

void DoorPlatform::Exit(int code) {
  ReleaseStartUpOutput(true);
  // The sysop's shell goes on in its own colours, whichever way the door ends.
  // Nothing is to be done about a screen that has gone.
  WriteStdout(kColourReset);
  LinuxPlatform::Exit(code);
}

}  // namespace quelm
