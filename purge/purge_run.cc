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
  run.state.DryRun = AsksForDryRun(args);
  // The dry run's output is its list.
  if (!run.state.DryRun) ShowBanner(run);
  run.st.StoreErrorHook = [&run] { CloseBankFiles(run.st, run.state.Walk); };
  run.st.BeforeKeyWait = [&run] {
    CloseBankFiles(run.st, run.state.Walk);
    ReleaseFlagLock(run.os, run.state.Lock);
  };
  run.st.FatalExitCode = kFatalStoreErrorExit;
  ReadPurgeOption(run, args);
  ReadPurgeSettings(run);
  if (run.state.DryRun) {
    // A look, not an event: the log gets no line of it.
    run.st.LogFatalError = nullptr;
    PreviewPurge(run);
    return 0;
  }
  PurgeAccounts(run);
  const std::string version = kPurgeVersion;
  AppendLog(run.os, run.state.LogFile, kPurgeLogId, "Re-Indexing ...");
  // Without a terminal the rebuild says only what fails.
  RebuildOnScreen(run.st, run.screen, run.os, run.state.Lock, run.state.DataPath, !run.screen.plain());
  run.screen.ClearScreen();
  AppendLog(run.os, run.state.LogFile, kPurgeLogId, "end, QMPurge " + version);
  run.screen.GotoXY(1, 22);
  return 0;
}

}  // namespace quelm
