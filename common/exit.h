// The one way out of a program, and the handling of input/output failures
// that no caller checks itself (a console write, the log, the host file's
// write-back, a rename or delete): a clear line on standard error naming the
// file and the system's reason, then the exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelm {

// Writes each line to the console (LF ends each) and ends the program.
[[noreturn]] void ExitProgram(Platform& os, int code, const std::vector<std::string>& console_lines = {});

// One console line. A failed console write ends the program as an
// input/output failure with the error number as exit code.
void WriteConsoleLine(Platform& os, const std::string& text);

// The program whose console lines go to standard error, and its task (0 for
// the sysop's programs, and for the door until its command line is read).
struct ConsoleSource {
  std::string program;
  int task = 0;
};

// "2027-01-05 04:31:27 quelm[12345] task 1: " on the platform's UTC clock:
// what ties a line in a shared error log to its call.
std::string ConsoleLinePrefix(Platform& os, const ConsoleSource& source);

// Console bytes (whole lines) for standard error. When standard error is not
// a terminal, each line begins with ConsoleLinePrefix; on a terminal the
// sysop watches them as they come, and they go as they are.
int PutConsoleOnStderr(Platform& os, const ConsoleSource& source, const std::string& bytes);

// Ends the program after an input/output failure on what_file (a path, or a
// description such as "the console"). error is the errno value; exit_code is
// the program's code for it (105 for the log, otherwise the error number).
// An exit code of 0 would report success, so it becomes EIO.
[[noreturn]] void FailInputOutput(Platform& os, const std::string& what_file, int error, int exit_code);

// The usual case: the error number is the exit code.
[[noreturn]] void FailInputOutput(Platform& os, const std::string& what_file, int error);

}  // namespace quelm
