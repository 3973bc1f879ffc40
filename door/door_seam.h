// The door's seam. The start-up output (the local screen's clear, the
// console lines) is held until the door knows where its caller is, because a
// door on the standard streams must not send its progress to the caller; and
// the last bytes to the local screen reset its colours, whichever way the
// door ends. Console lines that go to a standard error that is no terminal
// carry the time, the process and the task (PutConsoleOnStderr).
#pragma once

#include <string>
#include <vector>

#include "common/exit.h"
#include "platform/platform.h"

namespace quelm {

// The local screen's default colours and attributes.
inline constexpr const char* kColourReset = "\x1b[0m";

class DoorSeam : public ProgramSeam {
 public:
  void HoldStartUpOutput() { holding_ = true; }
  // Writes what was held: all of it to standard output when there is a local
  // screen; otherwise the console lines to standard error and no screen, and
  // from then on nothing meant for the local screen (a clear, a bell) reaches
  // standard output, which is the caller's line. When standard error is the
  // caller's line as well, nothing goes there either: the sysop's lines and
  // paths are not the caller's business.
  void ReleaseStartUpOutput(Platform& os, bool local_screen);
  // The caller's task, once the command line has given it. The start-up
  // lines are held until after that, so all of them carry it.
  void SetTask(int task) { source_.task = task; }

  int Console(Platform& os, const std::string& bytes) override;
  int LocalScreen(Platform& os, const std::string& bytes) override;
  int Message(Platform& os, const std::string& bytes) override;
  // An exit before the release shows what was held as it would have been.
  int Ending(Platform& os, int code) override;

 private:
  struct HeldOutput {
    bool console;
    std::string bytes;
  };
  bool holding_ = false;
  bool local_screen_ = true;
  bool stderr_is_line_ = false;
  ConsoleSource source_{"quelm", 0};
  std::vector<HeldOutput> held_;
};

}  // namespace quelm
