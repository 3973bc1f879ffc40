// qmtool: the sysop's command-line tool for the account files and the
// host's last-user record.
#include <string>
#include <vector>

#include "common/usage.h"
#include "tools/caller_record.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/tool_seam.h"

namespace quelm {
namespace {

// Picks a command by the first argument and hands it the rest. Help and version requests are dealt
// with before the table is searched, and an unknown or absent command is a usage error. A
// command's return value passes unchanged through Main to the process exit, so the exit codes in
// the help text are kept by the commands themselves.
const char kHelp[] =
    "Usage: qmtool COMMAND [options]\n"
    "\n"
    "The sysop's tool for Quelm's account files (QUELM.DAT, QUELM.NDX) and the\n"
    "host's last-user record.\n"
    "\n"
    "Commands:\n"
    "  list [--csv]    every account in name order, as a table with the totals,\n"
    "                  or as CSV\n"
    "  report          the bank at a glance: totals, accounts by balance and by\n"
    "                  last use, what the next purge erases, the largest balances,\n"
    "                  the calls and minutes per day from logs; --svg draws it\n"
    "  check           an integrity check of the account files\n"
    "  export FILE     writes every account to a CSV file (\"-\": standard output)\n"
    "  import FILE     adds or overwrites accounts by name from a CSV file; a file\n"
    "                  with any bad line changes nothing\n"
    "  repair          salvages damaged account files: every sound account record\n"
    "                  into a new pair, the damaged one kept as QUELM.BDT, .BNX\n"
    "  set NAME MINUTES  sets the balance of one account\n"
    "  delete NAME     erases one account\n"
    "  caller          writes a last-user record for a caller, to try the door\n"
    "  lastuser        shows a last-user record's fields as the door reads them\n"
    "  config [FILE]   checks the configuration file as each program reads it\n"
    "\n"
    "The account files are in the directory given by --data PATH, else in the\n"
    "setting QuelmData of section [Paths] of the configuration file named by the\n"
    "environment variable QUELM. 'qmtool COMMAND --help' tells more;\n"
    "'qmtool --version' gives the name and version.\n"
    "\n"
    "Every command that opens the account files holds the door's flag file\n"
    "Quelm.Flg while it does, and waits up to 60 seconds while a door has it.\n"
    "\n"
    "Exit codes: 0 success, 1 findings, refused input or a failure, 2 a usage\n"
    "error, 10 the account files stayed in use for 60 seconds. Messages go to\n"
    "standard error.\n";

// One row of the command table. The function gets the arguments after the command word and returns
// the exit code.
struct Command {
  const char* name;
  int (*run)(Platform& os, const std::vector<std::string>& args);
};

// Searched from the top for an exact match, so case counts and short forms are not taken. The help
// text above is separate: a new command needs a row here and a line there.
const Command kCommands[] = {
    {"list", RunListCommand},     {"check", RunCheckCommand},   {"export", RunExportCommand},
    {"import", RunImportCommand}, {"set", RunSetCommand},         {"delete", RunDeleteCommand},
    {"caller", RunCallerCommand}, {"lastuser", RunLastUserCommand}, {"config", RunConfigCommand},
    {"repair", RunRepairCommand}, {"report", RunReportCommand},
};

int Main(Platform& os, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(os, "", "no command given");
  const std::string& word = args[0];
  // Looks at the first word only. In "qmtool list --help" that word is "list", so the command
  // answers with its own help.
  if (AsksForHelp({word}) || word == "help") {
    os.WriteStdout(kHelp);
    return 0;
  }
  AnswerVersion(os, {word}, "qmtool");
  for (const Command& command : kCommands) {
    // For "import a.csv --bytes" the command gets "a.csv" and "--bytes". The range is valid
    // because an empty args was turned away above.
    if (word == command.name) return command.run(os, std::vector<std::string>(args.begin() + 1, args.end()));
  }
  return UsageError(os, "", "unknown command '" + word + "'");
}

}  // namespace
}  // namespace quelm

// The seam is set before any command runs. The platform is given its address, so it must live as
// long as the platform may use it; here it is still in scope when Exit is called.
int main(int argc, char** argv) {
  quelm::Platform& os = quelm::SystemPlatform();
  quelm::ToolSeam seam;
  os.UseSeam(&seam);
  const int code = quelm::Main(os, std::vector<std::string>(argv + 1, argv + argc));
  os.Exit(code);
}
