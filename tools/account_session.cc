#include "tools/account_session.h"

#include "common/flag_file.h"
#include "purge/generations.h"
#include "tools/tool_platform.h"

namespace quelm {
namespace {

// The task number written into the flag file: no door runs on task 0's
// behalf from the tool, and the contents are never read.
constexpr uint8_t kToolTask = 0;

void InitSession(AccountSession& s) {
  if (s.st.os != nullptr) return;
  InitStore(s.st, s.os, &s.screen);
  s.st.StoreErrorHook = [&s] {
    MarkFailing(s.os);
    CloseBankFiles(s.st, s.pair);
    if (s.holds_flag) {
      s.holds_flag = false;
      FlagFile(s.os, s.data_path, "CLOSE", kToolTask);
    }
    s.os.WriteStderr("qmtool: the account files are damaged; 'qmtool check' tells where\n");
    s.os.Exit(1);
  };
}

}  // namespace

void MessageReportScreen::ShowBox(const StoreErrorBox& box) {
  os_.WriteStderr("qmtool: store error " + box.ErrorLine + "\nqmtool: " + box.StatusLine + "\n");
}

void TakeFlagFile(AccountSession& s, const std::string& data_path) {
  InitSession(s);
  s.data_path = data_path;
  if (s.os.EntryExists(data_path + kFlagFileName)) {
    s.os.WriteStderr("qmtool: a door holds " + data_path + kFlagFileName + "; waiting for it\n");
  }
  FlagFile(s.os, data_path, "OPEN", kToolTask);
  s.holds_flag = true;
}

bool OpenAccountSession(AccountSession& s, const std::string& data_path, bool create, std::string* error) {
  InitSession(s);
  s.data_path = data_path;
  CompleteHalfFinishedMove(s.os, data_path);
  if (OpenBankFiles(s.st, s.pair, s.DataName(), kBankRecordLength, s.IndexName(), kBankKeyLength)) return true;
  const bool data_missing = !s.os.EntryExists(s.DataName());
  if (create && data_missing) {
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
  if (s.holds_flag) {
    s.holds_flag = false;
    FlagFile(s.os, s.data_path, "CLOSE", kToolTask);
  }
}

}  // namespace quelm
