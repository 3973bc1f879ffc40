/*
 * Ends the program and writes its console and error lines. A failed console write leads from
 * WriteConsoleLine to FailInputOutput, which reports on standard error and not on the console, so
 * the failure cannot call itself again.
 */
#include "common/exit.h"

#include <cerrno>

#include "common/clock.h"

namespace quelm {

void ExitProgram(Platform& os, int code, const std::vector<std::string>& console_lines) {
  // If one of these lines cannot be written, the program ends there with the write's error number,
  // and code is not used.
  for (const std::string& line : console_lines) WriteConsoleLine(os, line);
  os.Exit(code);
}

void WriteConsoleLine(Platform& os, const std::string& text) {
  int error = os.WriteConsole(text + "\n");
  if (error != 0) FailInputOutput(os, "the console", error);
}

std::string ConsoleLinePrefix(Platform& os, const ConsoleSource& source) {
  return UtcDateTimeText(os.UtcSeconds()) + " " + source.program + "[" + std::to_string(os.ProcessId()) +
         "] task " + std::to_string(source.task) + ": ";
}

int PutConsoleOnStderr(Platform& os, const ConsoleSource& source, const std::string& bytes) {
  if (bytes.empty() || os.StderrIsTerminal()) return os.PutStderr(bytes);
  // Built once, so the lines of one call share the same time.
  const std::string prefix = ConsoleLinePrefix(os, source);
  std::string stamped;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // end lies just past the LF, so each piece keeps its own. "a\nb" becomes two stamped pieces,
    // the last still without LF.
    end = end == std::string::npos ? bytes.size() : end + 1;
    stamped += prefix;
    stamped.append(bytes, start, end - start);
    start = end;
  }
  return os.PutStderr(stamped);
}

void FailInputOutput(Platform& os, const std::string& what_file, int error, int exit_code) {
  // Changed before the message is built, so the number shown is the one the program exits with.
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
