// qmpurge: erases the accounts not used for a given number of days, then
// rebuilds the account files. Reads no keys; runs from cron as well.
#include <string>
#include <vector>

#include "platform/screen/terminal_screen.h"
#include "purge/kit_console.h"
#include "purge/kit_report_screen.h"
#include "purge/purge_run.h"

int main(int argc, char** argv) {
  using namespace quelm;
  KitConsolePlatform os(SystemPlatform());
  std::unique_ptr<kit::Screen> screen = StartScreen(os);
  os.SetScreen(screen.get());
  KitReportScreen report(*screen);
  Store st;
  InitStore(st, os, &report);

  PurgeRun run{st, os, *screen, {}};
  os.SetBeforeEnd([&run] { DrawProgress(run); });
  report.BeforeBox = [&run] { DrawProgress(run); };
  int code = RunPurge(run, std::vector<std::string>(argv + 1, argv + argc));
  EndPurge(run, code);
}
