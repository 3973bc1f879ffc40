/*
 * Looks for a help or version word among the arguments; when one is found, prints the answer and
 * ends the program, otherwise returns so that the program carries on.
 */
#include "common/usage.h"

#include "common/exit.h"

namespace quelm {

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "-?") return true;
  }
  return false;
}

void AnswerHelp(Platform& os, const std::vector<std::string>& args, const std::string& usage) {
  if (!AsksForHelp(args)) return;
  int error = os.WriteStdout(usage);
  // Checked before the exit, so that text lost to a full disk does not end with code 0.
  if (error != 0) FailInputOutput(os, "standard output", error);
  ExitProgram(os, 0);
}

bool AsksForVersion(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--version") return true;
  }
  return false;
}

void AnswerVersion(Platform& os, const std::vector<std::string>& args, const std::string& program) {
  if (!AsksForVersion(args)) return;
  int error = os.WriteStdout(program + " " + kQuelmVersion + "\n");
  if (error != 0) FailInputOutput(os, "standard output", error);
  ExitProgram(os, 0);
}

}  // namespace quelm
