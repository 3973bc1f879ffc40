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
#include "tools/output_buffer.h"

namespace quelm {
namespace {

const char kListHelp[] =
    "Usage: qmtool list [--csv] [--data PATH]\n"
    "\n"
    "Shows every account in name order (byte order: upper case before lower\n"
    "case): record number, name, last use, minutes deposited and withdrawn on\n"
    "the day of the last use, and balance.\n"
    "\n"
    "Options:\n"
    "  --csv          CSV with a header line instead of a table (record,name,\n"
    "                 last_use,deposited_today,withdrawn_today,balance)\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

const char kExportHelp[] =
    "Usage: qmtool export FILE [--data PATH]\n"
    "\n"
    "Writes every account in name order to FILE as CSV, replacing the file;\n"
    "\"-\" writes to standard output. The header line is\n"
    "  name,last_use,deposited_today,withdrawn_today,balance\n"
    "and last_use is YYYY-MM-DD HH:MM:SS.hh. 'qmtool import' reads it back.\n"
    "\n"
    "Options:\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

const std::vector<OptionSpec> kListOptions = {{"csv", false}, {"data", true}};
const std::vector<OptionSpec> kExportOptions = {{"data", true}};

// What a table cell shows of a name: bytes below 32 as "?".
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

std::string TableLine(int32_t record_no, const AccountRec& rec) {
  char line[160];
  snprintf(line, sizeof line, "%7d  %-36s  %-10s  %6d  %6d  %11d\n", record_no, Printable(rec.Name).c_str(),
           FormatLastUseDate(rec.LastUse).c_str(), rec.DepositedToday, rec.WithdrawnToday, rec.Balance);
  return line;
}

// Walks the accounts into out; csv_record: the record number as the first CSV field.
int WriteAccounts(AccountSession& s, OutputBuffer& out, bool table, bool csv_record, int32_t* count) {
  AccountRec rec;
  std::string key;
  ResetPosition(s.pair);
  int error = 0;
  *count = 0;
  while (error == 0 && NextRecord(s.st, s.pair, rec, key)) {
    ++*count;
    if (table) {
      error = out.Add(TableLine(s.st.CurrentRecNo, rec));
    } else {
      error = out.Add((csv_record ? std::to_string(s.st.CurrentRecNo) + "," : std::string()) +
                      FormatAccountCsv(rec) + "\n");
    }
  }
  return error == 0 ? out.Flush() : error;
}
}  // namespace

int RunListCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  if (!PrepareDataCommand(os, "list", args, kListOptions, kListHelp, 0, &parsed, &where, &code)) return code;
  AccountSession s(os);
  std::string error;
  if (!OpenAccountSession(s, where.path, false, &error)) return Refuse(os, error);
  const bool csv = parsed.flags.count("csv") != 0;
  OutputBuffer out(os, nullptr);
  if (csv) {
    out.Add(std::string("record,") + kAccountCsvHeader + "\n");
  } else {
    char head[160];
    snprintf(head, sizeof head, "%7s  %-36s  %-10s  %6s  %6s  %11s\n", "record", "name", "last use", "dep.",
             "wdr.", "balance");
    out.Add(head);
  }
  int32_t count = 0;
  int result = WriteAccounts(s, out, !csv, true, &count);
  CloseAccountSession(s);
  if (result != 0) return Refuse(os, "cannot write the list: " + ErrorText(result));
  if (!csv) os.WriteStdout(std::to_string(count) + (count == 1 ? " account\n" : " accounts\n"));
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
  if (!OpenAccountSession(s, where.path, false, &error)) return Refuse(os, error);

  std::unique_ptr<File> file;
  if (target != "-") {
    int result = os.OpenFile(target, OpenMode::kCreate, &file);
    if (result != 0) {
      CloseAccountSession(s);
      return Refuse(os, "cannot create " + target + ": " + ErrorText(result));
    }
  }
  OutputBuffer out(os, file.get());
  out.Add(std::string(kAccountCsvHeader) + "\n");
  int32_t count = 0;
  int result = WriteAccounts(s, out, false, false, &count);
  CloseAccountSession(s);
  if (result == 0 && file) result = file->Sync();
  if (result == 0 && file) result = file->Close();
  if (result != 0) return Refuse(os, "cannot write " + target + ": " + ErrorText(result));
  if (target != "-") {
    os.WriteStderr("qmtool: exported " + std::to_string(count) + (count == 1 ? " account" : " accounts") +
                   " to " + target + "\n");
  }
  return 0;
}

}  // namespace quelm
