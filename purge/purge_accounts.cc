#include "common/activity_log.h"
#include "common/detail.h"
#include "purge/purge_run.h"
#include "store/account_pair.h"

namespace quelm {
namespace {

void Log(PurgeRun& run, const std::string& text) {
  AppendLog(run.os, run.state.LogFile, kPurgeLogId, text);
}

}  // namespace

bool IsInactive(PurgeRun& run, const AccountRec& account) {
  const int64_t age = DaysSinceUse(run.os.Now(), account.LastUse.Year, account.LastUse.Month, account.LastUse.Day);
  return NotUsedFor(age, run.state.AgeLimit);
}

void PurgeNotice(PurgeRun& run, const std::string& text, bool log) {
  if (run.screen.plain()) {
    run.os.WriteStderr(text + "\n");
  } else {
    ShowProgress(run, text);
  }
  if (log) Log(run, text);
}

namespace {

// The files for the walk, under the lock.
void OpenWalk(PurgeRun& run) {
  PurgeState& state = run.state;
  const std::string version = kPurgeVersion;
  TakeFlagLock(run.os, state.Lock, state.DataPath);
  BankFilesFailure failure;
  if (!OpenAccountPair(run.st, state.Walk, state.Lock, state.DataPath, &failure)) {
    ShowProgress(run, kCannotOpenPairMessage);
    // A console line: a full path would not fit the box.
    run.screen.WriteLine(FileDetail(run.os, failure.file, failure.error));
    Log(run, kCannotOpenPairMessage);
    Log(run, "end, QMPurge " + version + " [4]");
    EndPurge(run, 4);
  }
}

void CloseWalk(PurgeRun& run) {
  CloseBankFiles(run.st, run.state.Walk);
  ReleaseFlagLock(run.os, run.state.Lock);
}

// A waiting door gets the files between two passes of the walk.
constexpr int kDoorsTurnMs = 100;

}  // namespace

void PurgeAccounts(PurgeRun& run) {
  PurgeState& state = run.state;
  const std::string version = kPurgeVersion;
  Log(run, "begin, QMPurge " + version);
  Log(run, "Purging accounts older than " + std::to_string(state.AgeLimit) + " days");
  state.ErasedCount = 0;
  state.Lock.user.program = "qmpurge";
  state.Lock.user.sysop = true;
  state.Lock.user.log = [&run](const std::string& text) { PurgeNotice(run, text, true); };
  state.Lock.user.notice = [&run](const std::string& text) { PurgeNotice(run, text, false); };
  run.st.Notice = state.Lock.user.log;

  OpenWalk(run);
  ResetPosition(state.Walk);
  for (;;) {
    if (!NextRecord(run.st, state.Walk, state.Current, state.CurrentKey)) {
      const std::string erased = "Erased " + std::to_string(state.ErasedCount) + " accounts";
      ShowProgress(run, "All Done!");
      ShowProgress(run, erased);
      Log(run, erased);
      break;
    }
    // Without a terminal the output is cron's mail: an account that is kept
    // gives no line, or a restarted walk would print one per account and pass.
    const std::string processing = "Processing User: " + state.Current.Name;
    const bool inactive = IsInactive(run, state.Current);
    if (inactive || !run.screen.plain()) ShowProgress(run, processing);
    if (!inactive) continue;
    ++state.ErasedCount;
    // Deleting resets the index position: the next read starts over from the
    // first account.
    DeleteReadAccount(run.st, state.Walk, state.CurrentKey);
    FlushBankFiles(run.st, state.Walk);
    const std::string balance = std::to_string(state.Current.Balance);
    ShowProgress(run, "PURGED " + balance + " mins");
    Log(run, "User < " + state.Current.Name + " > purged - " + balance + " mins");
    // The walk starts over anyway: the files go back to the doors, and are
    // looked at afresh. A door that waits gets its turn before the purge
    // takes them again.
    const bool door_waits = FlagLockWaitedFor(run.os, state.Lock);
    CloseWalk(run);
    if (door_waits) {
      if (run.console != nullptr) run.console->Flush();
      run.os.SleepMs(kDoorsTurnMs);
    }
    OpenWalk(run);
    ResetPosition(state.Walk);
  }
  DrawProgress(run);
  CloseWalk(run);
}

}  // namespace quelm
