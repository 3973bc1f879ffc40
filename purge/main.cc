// qmpurge: erases the accounts not used for a given number of days, then
// rebuilds the account files. Reads no keys; runs from cron as well.
#include <string>
#include <vector>

#include "common/usage.h"
#include "kit/console.h"
#include "kit/error_box.h"
#include "kit/local_screen.h"
#include "purge/purge_run.h"

namespace {

const char kUsage[] =
    "Usage: qmpurge [-Ddays]\n"
    "\n"
    "Erases every account of the Quelm time bank whose last use is the given\n"
    "number of days ago or more, logs each one, then rebuilds the account files.\n"
    "Reads no keys: it runs from cron as well, while doors are active: it takes\n"
    "turns with them through the flag file Quelm.Flg.\n"
    "\n"
    "  -Ddays  the age limit in days, 0 to 65535 (-1 means 65535); without it,\n"
    "          DaysInactive of [QMPurge]. The letter is the second character:\n"
    "          -D30 and /d30 are the same; other arguments are ignored.\n"
    "  -h, -?, --help   this text; nothing is read or written.\n"
    "\n"
    "Environment: QUELM names the configuration file (QuelmData of [Paths],\n"
    "LogFile and DaysInactive of [QMPurge]).\n"
    "\n"
    "Without a terminal (cron, a pipe) it writes plain lines: the banner, the\n"
    "option's lines, errors, each erased account, the totals and the rebuild's\n"
    "last line; not the accounts it keeps.\n"
    "\n"
    "Exit codes: 0 done, 3 configuration file, 4 account files, 6 a fatal error\n"
    "of the account files (see QMSTORE.ERR), 10 missing or bad setting or\n"
    "option, or the account files stayed in use for 60 seconds, 15 QUELM not set;\n"
    "the system's error number when a file of the rebuild cannot be moved.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace quelm;
  // The program name is left out: ReadPurgeOption looks only at the second character, so
  // "/data/qmpurge" would count as an option with the value "ata/qmpurge".
  const std::vector<std::string> args(argv + 1, argv + argc);
  AnswerHelp(SystemPlatform(), args, kUsage);
  Platform& os = SystemPlatform();
  kit::ConsoleSeam seam(os);
  // Installed before StartScreen; the seam gets the screen afterwards through SetScreen, as there
  // is none yet.
  os.UseSeam(&seam);
  // The store first: from here on a failed allocation is its report 1005.
  Store st;
  // Set ahead of InitStore; RunPurge sets the same value again before it reads the option.
  st.FatalExitCode = kFatalStoreErrorExit;
  InitStore(st, os);
  std::unique_ptr<kit::Screen> screen = StartScreen(os);
  seam.SetScreen(screen.get());
  KitReportScreen report(*screen);
  st.Screen = &report;

  // Members are filled in declared order: {} is a default PurgeState, with AgeLimit 0 until the
  // option or the settings give one.
  PurgeRun run{st, os, *screen, {}, &seam};
  // ShowProgress can hold back up to 63 messages on a terminal; this hook and BeforeBox draw them.
  seam.SetBeforeEnd([&run] { DrawProgress(run); });
  report.BeforeBox = [&run] { DrawProgress(run); };
  int code = RunPurge(run, args);
  // EndPurge does not return, so run and the screen, which the hooks use by reference, still exist
  // while it draws and exits.
  EndPurge(run, code);
}
