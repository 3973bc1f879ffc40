// qmtool config: the configuration file checked as the programs read it.
#include "common/config.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/config_check.h"
#include "tools/messages.h"
#include "tools/output_buffer.h"

namespace quelm {
namespace {

// Turns the result of CheckConfigFile into printed lines and an exit code. RunConfigCommand parses
// the arguments, settles which file to read, has it checked, prints each finding and ends with 0
// or through Refuse. The checks themselves are in CheckConfigFile, so a rule changed there must be
// changed in this help text too.
const char kConfigHelp[] =
    "Usage: qmtool config [FILE]\n"
    "\n"
    "Reads the configuration file (default: the file named by QUELM) as the\n"
    "door, qmedit, qmpurge and qmtool read it, and reports the traps of its\n"
    "rules, one line each with its line number:\n"
    "  - blanks around \"=\": they belong to the key and the value, so\n"
    "    \"Normal = 45\" is no key Normal;\n"
    "  - a key that is missing in its section and is read from a later one\n"
    "    (the reader goes on past the next header);\n"
    "  - a header that is not read as one (\"[Paths] \", \" [Paths]\");\n"
    "  - a header that no program reads (\"[Port]\"), with the nearest one read\n"
    "    (\"[Ports]?\") and what the door does without it; a section's second\n"
    "    header;\n"
    "  - QuelmData or LastUserPath without a final \"/\", or naming no directory,\n"
    "    and a LogFile in a directory that does not exist;\n"
    "  - the limits of every privilege class in [MaxDeposit] and [MaxWithdraw],\n"
    "    the classes without a name included, and DaysInactive: numbers;\n"
    "  - every language of [Language] (Lang00 at least) and all its texts;\n"
    "  - a caller's line in [Ports] that is neither stdio nor a device there;\n"
    "  - every key a program needs and does not find.\n"
    "A missing section or key is told with the programs and callers it stops\n"
    "and their exit codes.\n"
    "Exits with 1 when there is any finding, else with 0. Nothing is written.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n";

}  // namespace

int RunConfigCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  std::string error;
  // The empty list says that the command has no options of its own; help comes back in
  // parsed.help.
  if (!ParseArguments(args, {}, &parsed, &error)) return UsageError(os, "config", error);
  // Answered before the arguments are counted and a file is looked for, so help needs no QUELM.
  if (parsed.help) {
    os.WriteStdout(kConfigHelp);
    return 0;
  }
  if (parsed.positional.size() > 1) {
    return UsageError(os, "config", "unexpected argument '" + parsed.positional[1] + "'");
  }
  std::string file;
  // A FILE on the command line wins, and the environment is then not asked.
  if (!parsed.positional.empty()) {
    file = parsed.positional[0];
  } else if (!ConfigFileFromEnvironment(os, &file)) {
    return UsageError(os, "config", "give a FILE, or set QUELM to the configuration file");
  }
  const ConfigReport report = CheckConfigFile(os, file);
  OutputBuffer out(os, nullptr);
  for (const ConfigFinding& f : report.findings) {
    out.Add(file + ":" + (f.line > 0 ? std::to_string(f.line) + ":" : std::string()) + " " + f.text + "\n");
  }
  if (report.findings.empty()) {
    out.Add(file + ": no findings; every program finds what it reads (" + std::to_string(report.languages) +
            (report.languages == 1 ? " language)\n" : " languages)\n"));
  }
  // Flushed before Refuse is called, so that the findings are handed on ahead of the closing
  // count.
  out.Flush();
  if (report.findings.empty()) return 0;
  return Refuse(os, std::to_string(report.findings.size()) +
                        (report.findings.size() == 1 ? " finding in " : " findings in ") + file);
}

}  // namespace quelm
