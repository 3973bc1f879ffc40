#include "tools/account_session.h"

#include "store/account_pair.h"

namespace quelm {
namespace {

void InitSession(AccountSession& s) {
  if (s.st.os != nullptr) return;
  InitStore(s.st, s.os, &s.screen);
  // A second fatal error while the hook closes the pair ends at once with
  // this code: a failure still.
  s.st.FatalExitCode = 1;
  s.st.StoreErrorHook = [&s] {
    CloseBankFiles(s.st, s.pair);
    ReleaseFlagLock(s.os, s.flag);
    s.os.WriteStderr("qmtool: the account files are damaged; 'qmtool check' tells where\n");
    s.os.Exit(1);
  };
  s.flag.user.program = "qmtool";
  s.flag.user.task = 0;
  s.flag.user.sysop = true;
  // The tool promises 10 for files that stayed locked, and says so in its
  // own words: its exit codes are not the door's.
  s.flag.user.before_timeout = [&s] { s.os.KeepExitCode(10); };
  s.flag.user.create_message = "qmtool: cannot create the flag file";
  s.flag.user.timeout_message = "qmtool: the account files stayed in use for 60 seconds";
}

}  // namespace

void MessageReportScreen::ShowBox(const StoreErrorBox& box) {
  os_.WriteStderr("qmtool: store error " + box.ErrorLine + "\nqmtool: " + box.StatusLine + "\n");
}

void LockAccountFiles(AccountSession& s, const std::string& data_path) {
  InitSession(s);
  s.data_path = data_path;
  TakeFlagLock(s.os, s.flag, data_path);
  RecoverAccountPair(s.st, s.pair, s.flag, data_path);
}

bool OpenAccountSession(AccountSession& s, const std::string& data_path, PairUse use, std::string* error) {
  InitSession(s);
  s.data_path = data_path;
  TakeFlagLock(s.os, s.flag, data_path);
  BankFilesFailure failure;
  if (use == PairUse::kChangeOrMake) {
    switch (OpenOrMakeAccountPair(s.st, s.pair, s.flag, data_path, &failure)) {
      case PairOpened::kOpened:
      case PairOpened::kMade:
        return true;
      case PairOpened::kMakeFailed:
        *error = "cannot create " + s.DataName();
        return false;
      case PairOpened::kOpenFailed:
        break;
    }
  } else {
    const PairAccess access = use == PairUse::kRead ? PairAccess::kRead : PairAccess::kChange;
    if (OpenAccountPair(s.st, s.pair, s.flag, data_path, &failure, access)) return true;
  }
  // The file that failed: a data file that is there may be the one that
  // does not open (a named pipe).
  const std::string failed = !failure.file.empty()                ? failure.file
                             : s.os.EntryExists(s.DataName()) ? s.IndexName()
                                                              : s.DataName();
  *error = "cannot open " + failed + ": " + ErrorText(failure.error != 0 ? failure.error : 2);
  return false;
}

void CloseAccountSession(AccountSession& s) {
  CloseBankFiles(s.st, s.pair);
  ReleaseFlagLock(s.os, s.flag);
}

}  // namespace quelm
