// qmtool repair: a new pair from every sound account record of QUELM.DAT.
#include "store/generations.h"
#include "store/repair.h"
#include "store/account_check.h"
#include "tools/account_session.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_command.h"
#include "tools/locations.h"
#include "tools/messages.h"

namespace quelm {
namespace {

const char kRepairHelp[] =
    "Usage: qmtool repair [--data PATH]\n"
    "\n"
    "Salvages damaged account files (after a QMSTORE.ERR, or findings of\n"
    "'qmtool check'): every account record of QUELM.DAT that is in use and\n"
    "sound goes into a new QUELM.DAT and QUELM.NDX; of a name given twice the\n"
    "record last used is kept. The index is not read: accounts it lost come\n"
    "back. The damaged pair is kept as QUELM.BDT and QUELM.BNX (an older pair\n"
    "of those names is replaced); QUELM.ODT and QUELM.ONX stay as they are.\n"
    "The door's flag file Quelm.Flg is held meanwhile. A sound pair comes out\n"
    "the same, compacted.\n"
    "\n"
    "Prints one line with the accounts kept and the records skipped (records\n"
    "in use that are no account record, and older records of a name given\n"
    "twice). Exits with 0 when a sound pair was written, else with 1.\n"
    "\n"
    "Options:\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

// The true marks an option that takes a value. Help needs no entry here, since PrepareDataCommand
// is handed the help text separately.
const std::vector<OptionSpec> kRepairOptions = {{"data", true}};

// Only 1 takes the singular, so 0 gives "0 records" and 1 gives "1 record".
std::string Plural(int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Builds the new pair under temporary names while the session is open, and gives it the real names
// only when it is complete. Each way out after LockAccountFiles closes the session before anything
// is reported. The result is 0 only if the finished pair also passes CheckAccountFiles.
int RunRepairCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  // On false the command is over, with its exit code in code; no session exists yet, so there is
  // nothing to close.
  if (!PrepareDataCommand(os, "repair", args, kRepairOptions, kRepairHelp, 0, &parsed, &where, &code)) return code;
  const std::string& path = where.path;

  AccountSession s(os);
  // Under the lock; a change cut off by a crash is rolled back first, so
  // that the records read are those of the last commit.
  LockAccountFiles(s, path);

  SalvagedAccounts salvaged;
  std::string error;
  if (!SalvageAccounts(os, s.DataName(), &salvaged, &error)) {
    CloseAccountSession(s);
    return Refuse(os, "cannot read " + s.DataName() + ": " + error + "; nothing was changed");
  }

  const std::string temp_data = path + kBankTempDataName;
  const std::string temp_index = path + kBankTempIndexName;
  if (!MakeBankFiles(s.st, s.pair, temp_data, kBankRecordLength, temp_index, kBankKeyLength)) {
    // Reads the failure out of s.st and s.pair, so it has to run before the session is closed.
    const BankFilesFailure failure = FailedBankFile(s.st, s.pair, temp_data, temp_index);
    CloseAccountSession(s);
    return Refuse(os, "cannot create " + failure.file + ": " + ErrorText(failure.error) + "; nothing was changed");
  }
  KeepOwnerOfCurrentPair(os, path, temp_data, temp_index);
  // Storing the records one by one under their names builds the new index along with the data, so
  // nothing of the old index gets in.
  for (const AccountRec& account : salvaged.accounts) {
    std::string key = account.Name;
    StoreByKey(s.st, s.pair, account, key);
  }
  // Flush and close come before the move, so that the files that receive the real names are
  // complete.
  FlushBankFiles(s.st, s.pair);
  CloseBankFiles(s.st, s.pair);

  std::string failed_file;
  // The result is 0 or an error number for ErrorText, with failed_file naming the file concerned.
  // The refusal then names the temporary files, because the salvaged accounts are in them.
  const int moved = ReplaceCurrentPair(os, path, kBankDamagedDataName, kBankDamagedIndexName, &failed_file);
  CloseAccountSession(s);
  if (moved != 0) {
    return Refuse(os, "cannot move " + failed_file + ": " + ErrorText(moved) +
                          "; the new pair is " + temp_data + " and " + temp_index);
  }

  // Reads the pair again by its path and not through the session that wrote it, so the exit code
  // rests on the files as they now stand.
  const CheckReport report = CheckAccountFiles(os, path);
  const std::string counts = Plural(static_cast<int32_t>(salvaged.accounts.size()), "account", "accounts") +
                             " kept, " + Plural(salvaged.skipped, "record", "records") + " skipped";
  // The pair has already been moved, so an unsound one stays in place; its findings are told
  // before the refusal with the counts.
  if (!report.Sound()) {
    for (const CheckFinding& finding : report.findings) Tell(os, finding.text);
    return Refuse(os, counts + ", but the new pair is not sound");
  }
  os.WriteStdout("Repaired " + path + kBankDataName + " and " + kBankIndexName + ": " + counts +
                 "; the damaged pair is kept as " + kBankDamagedDataName + " and " + kBankDamagedIndexName + "\n");
  return 0;
}

}  // namespace quelm
