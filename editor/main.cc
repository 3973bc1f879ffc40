// qmedit: the sysop's account editor on the local terminal.
#include <memory>

#include "editor/editor_run.h"
#include "editor/screen_console.h"
#include "platform/screen/terminal_screen.h"
#include "purge/kit_report_screen.h"
#include "store/store.h"

int main() {
  using namespace quelm;
  Platform& system = SystemPlatform();
  // Without a terminal there is no sysop to browse for: stop before any
  // account file is touched.
  if (!TerminalAvailable(system)) {
    system.WriteStderr(
        "qmedit needs a terminal: standard input and output must be a terminal and TERM "
        "must be set - Exiting [1]\n");
    return 1;
  }
  std::unique_ptr<kit::Screen> screen = StartScreen(system);
  if (screen->plain()) {
    system.WriteStderr("qmedit cannot use the terminal of TERM - Exiting [1]\n");
    return 1;
  }
  editor::ScreenConsolePlatform os(system, *screen);
  KitReportScreen report(*screen);
  Store st;
  InitStore(st, os, &report);

  editor::EditorRun run(os, *screen, st);
  os.Exit(editor::RunEditor(run));
}
