// qmedit: the sysop's account editor on the local terminal.
#include <memory>
#include <string>
#include <vector>

#include "common/usage.h"
#include "editor/editor_run.h"
#include "kit/console.h"
#include "kit/error_box.h"
#include "kit/local_screen.h"
#include "platform/screen/terminal_screen.h"
#include "store/store.h"

namespace {

const char kUsage[] =
    "Usage: qmedit\n"
    "\n"
    "The sysop's full-screen editor of the Quelm time bank's accounts. It\n"
    "rebuilds the account files, shows one account at a time in name order and\n"
    "takes one-letter commands: (T)ime sets the balance, (D)elete, (N)ext,\n"
    "(P)revious, (F)irst, (L)ast, (S)earch by name, (Q)uit; on the way out it\n"
    "rebuilds the files again. It needs a terminal of at least 80 columns and 25\n"
    "rows; on a smaller one it says so and waits until it grows (Q or Esc quits,\n"
    "nothing touched). Other arguments are ignored.\n"
    "Each command takes turns with the doors through the flag file Quelm.Flg.\n"
    "\n"
    "  -h, -?, --help   this text; nothing is read or written.\n"
    "  --version        the name and version; nothing is read or written.\n"
    "\n"
    "Environment: QUELM names the configuration file (QuelmData and LogFile of\n"
    "[Paths]).\n"
    "\n"
    "Exit codes: 0 done, 1 no terminal, 3 configuration file, 4 account files,\n"
    "6 a fatal error of the account files (see QMSTORE.ERR), 10 missing\n"
    "setting or the account files stayed in use for 60 seconds, 15 QUELM not set.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace quelm;
  Platform& os = SystemPlatform();
  const std::vector<std::string> args(argv + 1, argv + argc);
  AnswerHelp(os, args, kUsage);
  AnswerVersion(os, args, "qmedit");
  // Without a terminal there is no sysop to browse for: stop before any
  // account file is touched.
  if (!screen::TerminalAvailable(os)) {
    os.WriteStderr(
        "qmedit needs a terminal: standard input and output must be a terminal and TERM "
        "must be set - Exiting [1]\n");
    return 1;
  }
  // Console lines of shared code (settings, store) go onto the screen.
  kit::ConsoleSeam seam(os);
  os.UseSeam(&seam);
  // The store first: from here on a failed allocation is its report 1005.
  Store st;
  st.FatalExitCode = kFatalStoreErrorExit;
  InitStore(st, os);
  std::unique_ptr<kit::Screen> screen = StartScreen(os);
  if (screen->plain()) {
    // Straight to standard error; what the seam holds goes out as it ends.
    os.PutStderr("qmedit cannot use the terminal that TERM names - Exiting [1]\n");
    return 1;
  }
  seam.SetScreen(screen.get());
  KitReportScreen report(*screen);
  st.Screen = &report;

  editor::EditorRun run(os, *screen, st);
  os.Exit(editor::RunEditor(run));
}
