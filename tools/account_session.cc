#include "tools/account_session.h"

#include "purge/generations.h"
#include "tools/tool_platform.h"

namespace quelm {
namespace {

void InitSession(AccountSession& s) {
  if (s.st.os != nullptr) return;
  InitStore(s.st, s.os, &s.screen);
  s.st.StoreErrorHook = [&s] {
    MarkFailing(s.os);
    CloseBankFiles(s.st, s.pair);
    ReleaseFlagLock(s.os, s.flag);
    s.os.WriteStderr("qmtool: the account files are damaged; 'qmtool check' tells where\n");
    s.os.Exit(1);
  };
  s.flag.user.program = "qmtool";
  s.flag.user.task = 0;
  s.flag.user.sysop = true;
  s.flag.user.before_timeout = [&s] { MarkLockTimedOut(s.os); };
}

}  // namespace

void MessageReportScreen::ShowBox(const StoreErrorBox& box) {
  os_.WriteStderr("qmtool: store error " + box.ErrorLine + "\nqmtool: " + box.StatusLine + "\n");
}

void LockAccountFiles(AccountSession& s, const std::string& data_path) {
  InitSession(s);
  s.data_path = data_path;
  TakeFlagLock(s.os, s.flag, data_path);
  CompleteHalfFinishedMove(s.os, data_path);
  RecoverBankFiles(s.st, s.pair, s.DataName(), kBankRecordLength, s.IndexName(), kBankKeyLength);
}

bool OpenAccountSession(AccountSession& s, const std::string& data_path, PairUse use, std::string* error) {
  InitSession(s);
  s.data_path = data_path;
  TakeFlagLock(s.os, s.flag, data_path);
  CompleteHalfFinishedMove(s.os, data_path);
  const bool opened =
      use == PairUse::kRead
          ? OpenBankFilesReadOnly(s.st, s.pair, s.DataName(), kBankRecordLength, s.IndexName(), kBankKeyLength)
          : OpenBankFiles(s.st, s.pair, s.DataName(), kBankRecordLength, s.IndexName(), kBankKeyLength);
  if (opened) return true;
  const bool data_missing = !s.os.EntryExists(s.DataName());
  if (use == PairUse::kChangeOrMake && data_missing) {
    if (MakeBankFiles(s.st, s.pair, s.DataName(), kBankRecordLength, s.IndexName(), kBankKeyLength)) return true;
    *error = "cannot create " + s.DataName();
    return false;
  }
  const std::string missing = data_missing ? s.DataName() : s.IndexName();
  *error = "cannot open " + missing + ": " + ErrorText(s.st.StoreError != 0 ? s.st.StoreError : 2);
  CloseBankFiles(s.st, s.pair);
  return false;
}

void CloseAccountSession(AccountSession& s) {
  CloseBankFiles(s.st, s.pair);
  ReleaseFlagLock(s.os, s.flag);
}

}  // namespace quelm
