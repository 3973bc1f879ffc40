#include <cstdio>

#include "common/activity_log.h"
#include "common/clock.h"
#include "common/detail.h"
#include "common/exit.h"
#include "purge/purge_run.h"
#include "store/account_pair.h"
#include "store/account_rec.h"

namespace quelm {
namespace {

// The dry run's names are padded to the longest an account holds.
constexpr size_t kNameColumn = AccountNameLength;

void Log(PurgeRun& run, const std::string& text) {
  AppendLog(run.os, run.state.LogFile, kPurgeLogId, text);
}

// The walk reads millions of accounts a second: the date is read once a
// second, and whether a second has passed is looked at for the first
// account of each pass and every this many accounts.
constexpr int64_t kDateEveryMs = 1000;
constexpr int kAccountsPerClockLook = 256;

// Today as days since 1970, on the local clock.
int64_t Today(PurgeRun& run) {
  PurgeState& state = run.state;
  if (state.DateRead && state.AccountsSinceClockLook++ % kAccountsPerClockLook != 0) return state.Today;
  const int64_t now_ms = run.os.MonotonicMs();
  if (state.DateRead && now_ms - state.DateReadMs < kDateEveryMs) return state.Today;
  const LocalDateTime now = run.os.Now();
  state.Today = DaysSince1970(static_cast<uint16_t>(now.year), static_cast<uint16_t>(now.month),
                              static_cast<uint16_t>(now.day));
  state.DateReadMs = now_ms;
  state.DateRead = true;
  return state.Today;
}

}  // namespace

bool IsInactive(PurgeRun& run, const AccountRec& account) {
  const int64_t age = Today(run) - DaysSince1970(account.LastUse.Year, account.LastUse.Month, account.LastUse.Day);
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

// Each pass of the walk and the rebuild take the lock anew: a door that keeps
// it busy all night is told of once. The dry run writes nothing to the log:
// its notices go to the screen only.
void SetUpLock(PurgeRun& run) {
  PurgeState& state = run.state;
  const bool log = !state.DryRun;
  state.Lock.user.program = "qmpurge";
  state.Lock.user.sysop = true;
  state.Lock.user.log = [&run, log](const std::string& text) { PurgeNotice(run, text, log); };
  state.Lock.user.notice = [&run](const std::string& text) {
    if (run.state.WaitTold) return;
    run.state.WaitTold = true;
    PurgeNotice(run, text, false);
  };
  run.st.Notice = state.Lock.user.log;
}

// The files for the walk, under the lock, and its position before the first
// account.
void OpenWalk(PurgeRun& run, PairAccess access) {
  PurgeState& state = run.state;
  const std::string version = kPurgeVersion;
  TakeFlagLock(run.os, state.Lock, state.DataPath);
  BankFilesFailure failure;
  if (!OpenAccountPair(run.st, state.Walk, state.Lock, state.DataPath, &failure, access)) {
    ShowFailure(run, kCannotOpenPairMessage);
    // A console line: a full path would not fit the box.
    run.screen.WriteLine(FileDetail(run.os, failure.file, failure.error));
    if (!state.DryRun) {
      Log(run, kCannotOpenPairMessage);
      Log(run, "end, QMPurge " + version + " [4]");
    }
    EndPurge(run, 4);
  }
  ResetPosition(state.Walk);
  state.AccountsSinceClockLook = 0;
}

void CloseWalk(PurgeRun& run) {
  CloseBankFiles(run.st, run.state.Walk);
  ReleaseFlagLock(run.os, run.state.Lock);
}

// A waiting door gets the files between two passes of the walk, for as long
// as it takes to come in and let go, and this long at most.
constexpr int kDoorsTurnMs = 100;

// "N accounts (M minutes) not used for D days, K kept".
std::string CountsText(const PurgeState& state) {
  return std::to_string(state.ErasedCount) + " accounts (" + std::to_string(state.ErasedMinutes) +
         " minutes) not used for " + std::to_string(state.AgeLimit) + " days, " +
         std::to_string(state.KeptCount) + " kept";
}

// The dry run's line of an account: name, last use, balance.
std::string PreviewLine(const AccountRec& account) {
  char right[48];
  snprintf(right, sizeof right, "  %04u-%02u-%02u  %11d", unsigned{account.LastUse.Year} % 10000,
           unsigned{account.LastUse.Month} % 100, unsigned{account.LastUse.Day} % 100,
           static_cast<int>(account.Balance));
  std::string name = account.Name;
  if (name.size() < kNameColumn) name.append(kNameColumn - name.size(), ' ');
  return name + right;
}

}  // namespace

void PurgeAccounts(PurgeRun& run) {
  PurgeState& state = run.state;
  const std::string version = kPurgeVersion;
  Log(run, "begin, QMPurge " + version);
  Log(run, "Purging accounts older than " + std::to_string(state.AgeLimit) + " days");
  state.ErasedCount = 0;
  state.ErasedMinutes = 0;
  SetUpLock(run);

  OpenWalk(run, PairAccess::kChange);
  // The accounts the pass has read: all of them kept once a pass erases none.
  int32_t read = 0;
  for (;;) {
    if (!NextRecord(run.st, state.Walk, state.Current, state.CurrentKey)) {
      state.KeptCount = read;
      const std::string erased = "Erased " + std::to_string(state.ErasedCount) + " accounts";
      ShowProgress(run, "All Done!");
      ShowProgress(run, erased);
      Log(run, erased);
      // Cron's mail of a night that erased: one line, the log has the rest.
      if (run.screen.plain() && state.ErasedCount > 0) {
        const int error = WritePlainLine(run, "Erased " + CountsText(state));
        if (error != 0) FailInputOutput(run.os, "standard output", error);
      }
      break;
    }
    ++read;
    // Unattended, nobody reads it: the text is not even made.
    if (!run.screen.plain()) ShowProgress(run, "Processing User: " + state.Current.Name);
    if (!IsInactive(run, state.Current)) continue;
    ++state.ErasedCount;
    state.ErasedMinutes += state.Current.Balance;
    // Deleting resets the index position: the next read starts over from the
    // first account.
    DeleteReadAccount(run.st, state.Walk, state.CurrentKey);
    FlushBankFiles(run.st, state.Walk);
    const std::string balance = std::to_string(state.Current.Balance);
    ShowProgress(run, "PURGED " + balance + " mins");
    Log(run, "User < " + state.Current.Name + " > purged - " + balance + " mins");
    // The walk starts over anyway: the files go back to the doors, and are
    // looked at afresh. A door that waits gets its turn before the purge
    // takes them again, and the purge is back as soon as it is done.
    const bool door_waits = FlagLockWaitedFor(run.os, state.Lock);
    CloseWalk(run);
    if (door_waits) {
      if (run.console != nullptr) run.console->Flush();
      LetWaitersIn(run.os, state.DataPath, kDoorsTurnMs);
    }
    OpenWalk(run, PairAccess::kChange);
    read = 0;
  }
  DrawProgress(run);
  CloseWalk(run);
}

void PreviewPurge(PurgeRun& run) {
  PurgeState& state = run.state;
  state.ErasedCount = 0;
  state.ErasedMinutes = 0;
  state.KeptCount = 0;
  SetUpLock(run);
  OpenWalk(run, PairAccess::kRead);
  // Held until the lock is given back: a pager reading slowly keeps no door
  // out.
  std::vector<std::string> lines;
  while (NextRecord(run.st, state.Walk, state.Current, state.CurrentKey)) {
    if (!IsInactive(run, state.Current)) {
      ++state.KeptCount;
      continue;
    }
    ++state.ErasedCount;
    state.ErasedMinutes += state.Current.Balance;
    lines.push_back(PreviewLine(state.Current));
  }
  CloseWalk(run);
  lines.push_back("Would erase " + CountsText(state));
  for (const std::string& line : lines) {
    const int error = WritePlainLine(run, line);
    if (error != 0) FailInputOutput(run.os, "standard output", error);
  }
}

}  // namespace quelm
