// qmedit: the sysop's account editor on the local terminal.
#include <memory>

#include "editor/editor_run.h"
#include "platform/screen/terminal_screen.h"
#include "purge/kit_console.h"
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
  // Console lines of shared code (settings, store) go onto the screen.
  KitConsolePlatform os(system);
  std::unique_ptr<kit::Screen> screen = StartScreen(os);
  if (screen->plain()) {
    system.WriteStderr("qmedit cannot use the terminal that TERM names - Exiting [1]\n");
    return 1;
  }
  os.SetScreen(screen.get());
  KitReportScreen report(*screen);
  Store st;
  InitStore(st, os, &report);

  editor::EditorRun run(os, *screen, st);
  os.Exit(editor::RunEditor(run));
}
