/*
 * Puts "qmtool: " before a message and writes it to standard error; UsageError and Refuse also
 * return the exit code, so a command can report and return in one statement.
 */
#include "tools/messages.h"

namespace quelm {

int UsageError(Platform& os, const std::string& command, const std::string& message) {
  const std::string help = command.empty() ? "qmtool --help" : "qmtool " + command + " --help";
  os.WriteStderr("qmtool: " + message + "\nTry '" + help + "' for more information.\n");
  return 2;
}

int Refuse(Platform& os, const std::string& message) {
  Tell(os, message);
  return 1;
}

void Tell(Platform& os, const std::string& message) { os.WriteStderr("qmtool: " + message + "\n"); }

}  // namespace quelm
