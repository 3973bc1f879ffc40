/*
 * Ends the program after telling the user why. A console line that cannot be written leads to
 * FailInputOutput, which uses standard error instead, so a broken console cannot lead back here.
 */
#include "common/exit.h"

#include <cerrno>

namespace quelm {

void ExitProgram(Platform& os, int code, const std::vector<std::string>& console_lines) {
  // A failed write ends the program with its own error number, and code is not used.
  for (const std::string& line : console_lines) WriteConsoleLine(os, line);
  os.Exit(code);
}

void WriteConsoleLine(Platform& os, const std::string& text) {
  int error = os.WriteConsole(text + "\n");
  if (error != 0) FailInputOutput(os, "the console", error);
}

void FailInputOutput(Platform& os, const std::string& what_file, int error, int exit_code) {
  if (exit_code == 0) exit_code = EIO;
  // Standard error may be gone too; there is nothing left to tell then.
  os.WriteStderr("Input/output error on " + what_file + ": " + ErrorText(error) + " - Exiting [" +
                 std::to_string(exit_code) + "]\n");
  os.Exit(exit_code);
}

void FailInputOutput(Platform& os, const std::string& what_file, int error) {
  FailInputOutput(os, what_file, error, error);
}

}  // namespace quelm
