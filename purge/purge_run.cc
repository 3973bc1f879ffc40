/*
 * Runs the steps in a fixed order: the option before the settings, which fill AgeLimit only while
 * OptionFound is false, then the walk, then the rebuild.
 */
#include "purge/purge_run.h"

#include "common/activity_log.h"
#include "kit/rebuild_screen.h"

namespace quelm {

void EndPurge(PurgeRun& run, int code) {
  DrawProgress(run);
  run.screen.End();
  run.os.Exit(code);
}

int RunPurge(PurgeRun& run, const std::vector<std::string>& args) {
  ShowBanner(run);
  run.st.StoreErrorHook = [&run] { CloseBankFiles(run.st, run.state.Walk); };
  // The walk's files are closed before the lock goes back, so they are not held open without it
  // during the wait.
  run.st.BeforeKeyWait = [&run] {
    CloseBankFiles(run.st, run.state.Walk);
    ReleaseFlagLock(run.os, run.state.Lock);
  };
  run.st.FatalExitCode = kFatalStoreErrorExit;
  ReadPurgeOption(run, args);
  ReadPurgeSettings(run);
  PurgeAccounts(run);
  const std::string version = kPurgeVersion;
  AppendLog(run.os, run.state.LogFile, kPurgeLogId, "Re-Indexing ...");
  RebuildOnScreen(run.st, run.screen, run.os, run.state.Lock, run.state.DataPath);
  run.screen.ClearScreen();
  AppendLog(run.os, run.state.LogFile, kPurgeLogId, "end, QMPurge " + version);
  run.screen.GotoXY(1, 22);
  return 0;
}

}  // namespace quelm
