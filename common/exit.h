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

// Ends the program after an input/output failure on what_file (a path, or a
// description such as "the console"). error is the errno value; exit_code is
// the program's code for it (105 for the log, otherwise the error number).
// An exit code of 0 would report success, so it becomes EIO.
[[noreturn]] void FailInputOutput(Platform& os, const std::string& what_file, int error, int exit_code);

// The usual case: the error number is the exit code.
[[noreturn]] void FailInputOutput(Platform& os, const std::string& what_file, int error);

}  // namespace quelm
