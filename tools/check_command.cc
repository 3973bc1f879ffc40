// qmtool check: the integrity check, one line per finding.
#include "common/helpers.h"
#include "store/account_check.h"
#include "store/bank_files.h"
#include "store/journal.h"
#include "tools/account_session.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_command.h"
#include "tools/locations.h"
#include "tools/messages.h"
#include "tools/output_buffer.h"

namespace quelm {
namespace {

const char kCheckHelp[] =
    "Usage: qmtool check [--data PATH]\n"
    "\n"
    "Checks the account files QUELM.DAT and QUELM.NDX without changing them:\n"
    "the headers and file sizes; the free chains (every link inside the file,\n"
    "no loop, the count as FreeCount says); the B-tree (keys in order, 26 to 52\n"
    "items in every page below the root, all leaves on one level, all children\n"
    "of inner pages, no page reached twice, every page in the tree or free);\n"
    "and that every key names a record in use and every record in use is\n"
    "named by exactly one key, whose record is the account of that name. A\n"
    "key that differs from its record's name in letter case only is shown as\n"
    "a note. A change or a rebuild cut off by a crash is first rolled\n"
    "back or completed, under the door's flag file, as every program does;\n"
    "what is still left of one after that is reported, and so are the files\n"
    "QMtemp.DAT, QMtemp.NDX and QMtemp.JNL of a rebuild or a repair that\n"
    "stopped before it put them in place.\n"
    "\n"
    "Prints one line per finding and exits with 1 when there is any, else\n"
    "prints a summary and exits with 0.\n"
    "\n"
    "Options:\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

const std::vector<OptionSpec> kCheckOptions = {{"data", true}};

// The new pair of a rebuild or a repair that stopped before its move, and
// its journal. QMtemp.NDX alone is the account check's own finding (a move
// cut off between its renames, or a stale index). Looked at under the flag
// file, so no rebuild is under way.
void FindTempLeftovers(Platform& os, const std::string& data_path, CheckReport* report) {
  const std::string temp_data = std::string(kBankTempDataName);
  std::vector<std::string> left;
  for (const std::string& name : {temp_data, std::string(kBankTempIndexName), JournalName(temp_data),
                                  SetAsideJournalName(temp_data)}) {
    if (FileExists(os, data_path + name)) left.push_back(name);
  }
  if (left.empty() || (left.size() == 1 && left[0] == kBankTempIndexName)) return;
  std::string names;
  for (size_t i = 0; i < left.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
  }
  report->findings.push_back(
      {Damage::kUnfinishedChange,
       names + (left.size() == 1 ? " is" : " are") +
           " left over from a rebuild or a repair that stopped before its move; " +
           (left.size() == 1 ? "it is" : "they are") +
           " not the account files, and the next rebuild (qmedit, qmpurge) or repair replaces " +
           (left.size() == 1 ? "it" : "them")});
}

}  // namespace

int RunCheckCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  if (!PrepareDataCommand(os, "check", args, kCheckOptions, kCheckHelp, 0, &parsed, &where, &code)) return code;

  // Read under the flag file, as every program reads them; a change cut off
  // by a crash is rolled back first.
  AccountSession s(os);
  LockAccountFiles(s, where.path);
  CheckReport report = CheckAccountFiles(os, where.path);
  FindTempLeftovers(os, where.path, &report);
  CloseAccountSession(s);
  OutputBuffer out(os, nullptr);
  for (const CheckFinding& finding : report.findings) out.Add(finding.text + "\n");
  for (const std::string& note : report.notes) out.Add("note: " + note + "\n");
  if (report.Sound()) {
    out.Add(std::string("QUELM.DAT and QUELM.NDX are sound: ") + std::to_string(report.accounts) +
            (report.accounts == 1 ? " account\n" : " accounts\n"));
  }
  out.Flush();
  if (report.Sound()) return 0;
  return Refuse(os, std::to_string(report.findings.size()) +
                        (report.findings.size() == 1 ? " finding in " : " findings in ") + where.path);
}

}  // namespace quelm
