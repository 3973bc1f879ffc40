// qmpurge: erases the accounts not used for a given number of days, then
// rebuilds the account files. Reads no keys; runs from cron as well.
#include <string>
#include <vector>

#include "common/exit.h"
#include "common/usage.h"
#include "kit/console.h"
#include "kit/error_box.h"
#include "kit/local_screen.h"
#include "purge/purge_run.h"

namespace {

// Shown in two places: AnswerHelp prints it for the help forms, and main puts it after the message
// about an unknown argument. The options it lists have to match KindOfArgument, which decides what
// is accepted.
const char kUsage[] =
    "Usage: qmpurge [-Ddays] [-n | --dry-run]\n"
    "\n"
    "Erases every account of the Quelm time bank whose last use is the given\n"
    "number of days ago or more, logs each one, then rebuilds the account files.\n"
    "Reads no keys: it runs from cron as well, while doors are active: it takes\n"
    "turns with them through the flag file Quelm.Flg.\n"
    "\n"
    "  -Ddays  the age limit in days, 0 to 65535 (-1 means 65535); without it,\n"
    "          DaysInactive of [QMPurge]. The letter is the second character:\n"
    "          -D30 and /d30 are the same.\n"
    "  -n, --dry-run    lists each account it would erase (name, last use,\n"
    "          balance), then \"Would erase N accounts (M minutes) not used for\n"
    "          D days, K kept\"; changes, rebuilds and logs nothing.\n"
    "  --version        the name and version; nothing is read or written.\n"
    "  -h, -?, --help   this text; nothing is read or written.\n"
    "Any other argument is refused: this text on standard error, exit code 10,\n"
    "nothing read or written.\n"
    "\n"
    "Environment: QUELM names the configuration file (QuelmData of [Paths],\n"
    "LogFile and DaysInactive of [QMPurge]).\n"
    "\n"
    "Without a terminal (cron, a pipe) a night that erases nothing writes\n"
    "nothing; one that erases writes one line, \"Erased N accounts (M minutes)\n"
    "not used for D days, K kept\" (the log names each account). Errors, and a\n"
    "wait for the account files (told once), are written as always. Names come\n"
    "out with control characters as \"?\".\n"
    "\n"
    "Exit codes: 0 done, 3 configuration file, 4 account files, 6 a fatal error\n"
    "of the account files (see QMSTORE.ERR), 10 an unknown argument, a missing\n"
    "or bad setting or option, or the account files stayed in use for 60\n"
    "seconds, 15 QUELM not set; the system's error number when a file of the\n"
    "rebuild cannot be moved.\n";

}  // namespace

// Arguments are settled before the store or the screen exists, so a refused run has touched no
// account file. Past that point the program leaves through EndPurge or another exit on the way,
// not by returning from here.
int main(int argc, char** argv) {
  using namespace quelm;
  const std::vector<std::string> args(argv + 1, argv + argc);
  AnswerHelp(SystemPlatform(), args, kUsage);
  Platform& os = SystemPlatform();
  std::string refused;
  // The whole list is checked before the version is answered: "--version --days=400" is refused
  // with code 10.
  if (RefusedArgument(args, &refused)) {
    os.WriteStderr("qmpurge: unknown argument \"" + refused + "\"\n\n" + kUsage);
    ExitProgram(os, 10);
  }
  AnswerVersion(os, args, "qmpurge");
  kit::ConsoleSeam seam(os);
  os.UseSeam(&seam);
  // The store first: from here on a failed allocation is its report 1005.
  Store st;
  // Set ahead of InitStore, so the code is already in place if the store fails while starting;
  // RunPurge sets the same value again.
  st.FatalExitCode = kFatalStoreErrorExit;
  InitStore(st, os);
  // The dry run's list is plain lines, on a terminal too.
  std::unique_ptr<kit::Screen> screen =
      AsksForDryRun(args) ? std::make_unique<kit::Screen>(os, nullptr, nullptr) : StartScreen(os);
  seam.SetScreen(screen.get());
  KitReportScreen report(*screen);
  st.Screen = &report;

  // The run keeps references to the store, platform and screen above, and its state starts empty:
  // AgeLimit is 0 until the option or the setting has been read, so no walk may start before that.
  PurgeRun run{st, os, *screen, {}, &seam};
  // Once its ten rows are full, the box holds messages back until 64 are waiting. After 40
  // messages, 30 are undrawn, and this draws the latest ten before the console ends. With nothing
  // held back DrawProgress returns at once, so extra calls cost nothing.
  seam.SetBeforeEnd([&run] { DrawProgress(run); });
  report.BeforeBox = [&run] { DrawProgress(run); };
  // Only a normal end comes back, with 0; a bad option or setting, or account files that cannot be
  // opened, ends the program inside.
  int code = RunPurge(run, args);
  EndPurge(run, code);
}
