// qmtool list and qmtool export: every account in key order.
#include <cstdio>
#include <memory>

#include "tools/account_csv.h"
#include "tools/account_session.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_command.h"
#include "tools/locations.h"
#include "tools/messages.h"
#include "tools/names.h"
#include "tools/output_buffer.h"

namespace quelm {
namespace {

const char kListHelp[] =
    "Usage: qmtool list [--csv] [--bytes] [--data PATH]\n"
    "\n"
    "Shows every account in name order (byte order: upper case before lower\n"
    "case): record number, name, last use, minutes deposited and withdrawn on\n"
    "the day of the last use, and balance. The table ends with the totals: the\n"
    "number of accounts and the minutes in all balances. Names are shown in\n"
    "UTF-8 where the locale is UTF-8, as the door and the editor show them.\n"
    "\n"
    "Options:\n"
    "  --csv          CSV with a header line instead of a table (record,name,\n"
    "                 last_use,deposited_today,withdrawn_today,balance)\n"
    "  --bytes        CSV names as the bytes of the account files (code page\n"
    "                 437), not UTF-8\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

const char kExportHelp[] =
    "Usage: qmtool export FILE [--bytes] [--data PATH]\n"
    "\n"
    "Writes every account in name order to FILE as CSV, replacing the file;\n"
    "\"-\" writes to standard output. The header line is\n"
    "  name,last_use,deposited_today,withdrawn_today,balance\n"
    "and last_use is YYYY-MM-DD HH:MM:SS.hh. 'qmtool import' reads it back.\n"
    "Where the locale is UTF-8 names are written in UTF-8, every byte of the\n"
    "account files as the character it shows as, so an import in a UTF-8\n"
    "locale gives back each byte.\n"
    "\n"
    "Options:\n"
    "  --bytes        names as the bytes of the account files (code page 437)\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

const std::vector<OptionSpec> kListOptions = {{"csv", false}, {"bytes", false}, {"data", true}};
const std::vector<OptionSpec> kExportOptions = {{"bytes", false}, {"data", true}};

// The name goes through NameCell and not through snprintf, whose widths count bytes: a UTF-8 name
// would then push the later columns out of line. The other widths must match the heading in
// RunListCommand.
std::string TableLine(Platform& os, int32_t record_no, const AccountRec& rec) {
  char left[16], right[64];
  snprintf(left, sizeof left, "%7d  ", record_no);
  snprintf(right, sizeof right, "  %-10s  %6d  %6d  %11d\n", FormatLastUseDate(rec.LastUse).c_str(),
           rec.DepositedToday, rec.WithdrawnToday, rec.Balance);
  return left + NameCell(os, rec.Name, 36) + right;
}

struct Totals {
  int32_t accounts = 0;
  int64_t minutes = 0;  // 64 bits: the sum of many balances does not wrap
};

// Walks the accounts into out, which holds them: the output goes out after
// the flag file is given back. csv_record: the record number as the first
// CSV field.
Totals ListAccounts(AccountSession& s, OutputBuffer& out, bool table, bool csv_record, bool utf8_names) {
  AccountRec rec;
  std::string key;
  // Puts the walk at its start; NextRecord goes on from the position kept in the pair.
  ResetPosition(s.pair);
  Totals totals;
  // A listing that silently lacks accounts the index lost is no listing.
  FullWalkCheck walk(s.pair);
  while (NextRecord(s.st, s.pair, rec, key)) {
    // The walk check gets every account, whether it is printed as a table line or as CSV, and uses
    // the record number NextRecord left in s.st.
    walk.Account(s.st, s.pair, key, s.st.CurrentRecNo);
    ++totals.accounts;
    totals.minutes += rec.Balance;
    if (table) {
      // The result of Add is not looked at here: out holds everything, so a write error can first
      // appear at the caller's Flush.
      out.Add(TableLine(s.os, s.st.CurrentRecNo, rec));
    } else {
      // For record 17 the line starts with "17,". An export leaves the number out, because the
      // header that import expects has no such column.
      out.Add((csv_record ? std::to_string(s.st.CurrentRecNo) + "," : std::string()) +
              FormatAccountCsv(rec, utf8_names) + "\n");
    }
  }
  // Comes after the loop, when every account the walk found has been handed to Account.
  walk.End(s.st, s.pair);
  return totals;
}
}  // namespace

// Gathers the whole listing while the account files are open, closes them, and then writes. The
// exit code is 1 when the files cannot be opened or the output cannot be written.
int RunListCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  if (!PrepareDataCommand(os, "list", args, kListOptions, kListHelp, 0, &parsed, &where, &code)) return code;
  AccountSession s(os);
  std::string error;
  if (!OpenAccountSession(s, where.path, PairUse::kRead, &error)) {
    // Closed after a failed open too, as in the other commands that use a session.
    CloseAccountSession(s);
    return Refuse(os, error);
  }
  const bool csv = parsed.flags.count("csv") != 0;
  OutputBuffer out(os, nullptr, true);
  if (csv) {
    // The extra column has to match the record number that ListAccounts puts first when csv_record
    // is true.
    out.Add(std::string("record,") + kAccountCsvHeader + "\n");
  } else {
    char head[160];
    // Same widths as TableLine: 7, 36, 10, 6, 6 and 11 with two blanks between them, 87 characters
    // with the line end.
    snprintf(head, sizeof head, "%7s  %-36s  %-10s  %6s  %6s  %11s\n", "record", "name", "last use", "dep.",
             "wdr.", "balance");
    out.Add(head);
  }
  // --bytes has an effect on CSV only: table names go through ShownName, which asks for the locale
  // itself.
  const Totals totals = ListAccounts(s, out, !csv, true, Utf8Names(os, parsed.Has("bytes")));
  // Must stay ahead of Flush, which may block for as long as the reader of standard output takes.
  CloseAccountSession(s);
  const int result = out.Flush();
  if (result != 0) return Refuse(os, "cannot write the list: " + ErrorText(result));
  // The totals are left out of CSV, where every line after the header is an account. They bypass
  // out, so they have to come after its Flush.
  if (!csv) {
    const int32_t count = totals.accounts;
    os.WriteStdout(std::to_string(count) + (count == 1 ? " account, " : " accounts, ") +
                   std::to_string(totals.minutes) + (totals.minutes == 1 ? " minute" : " minutes") +
                   " in all balances\n");
  }
  return 0;
}

int RunExportCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  if (!PrepareDataCommand(os, "export", args, kExportOptions, kExportHelp, 1, &parsed, &where, &code)) return code;
  const std::string target = parsed.positional[0];
  AccountSession s(os);
  std::string error;
  // The account files are opened before the target is created, so a failure here leaves an
  // existing target file as it was.
  if (!OpenAccountSession(s, where.path, PairUse::kRead, &error)) {
    CloseAccountSession(s);
    return Refuse(os, error);
  }

  std::unique_ptr<File> file;
  // Stays null for "-", which makes OutputBuffer write to standard output and skips Sync and Close
  // below.
  if (target != "-") {
    int result = os.OpenFile(target, OpenMode::kCreate, &file);
    if (result != 0) {
      CloseAccountSession(s);
      return Refuse(os, "cannot create " + target + ": " + ErrorText(result));
    }
  }
  OutputBuffer out(os, file.get(), true);
  out.Add(std::string(kAccountCsvHeader) + "\n");
  const int32_t count = ListAccounts(s, out, false, false, Utf8Names(os, parsed.Has("bytes"))).accounts;
  CloseAccountSession(s);
  int result = out.Flush();
  // Each step runs only when the one before it succeeded, so result keeps the first error. Sync
  // and Close are checked as well because a file system may report a failed write as late as that.
  if (result == 0 && file) result = file->Sync();
  if (result == 0 && file) result = file->Close();
  if (result != 0) return Refuse(os, "cannot write " + target + ": " + ErrorText(result));
  // Goes to standard error, apart from any data. With "-" there is no such message.
  if (target != "-") {
    os.WriteStderr("qmtool: exported " + std::to_string(count) + (count == 1 ? " account" : " accounts") +
                   " to " + target + "\n");
  }
  return 0;
}

}  // namespace quelm
