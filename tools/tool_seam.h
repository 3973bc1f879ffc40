// qmtool's seam: its console lines are messages, and it ends with the
// tool's exit codes.
//
// qmtool promises 0 for success, 1 for findings, refused input or a failure,
// 2 for a usage error, 10 when the account files stayed locked. The shared
// code it calls ends the program with the door's codes (10 for a missing
// setting, the error number for an input/output failure); to a sysop's
// script each of those is a failure: 1. The wait for the flag file keeps its
// 10 (Platform::KeepExitCode).
#pragma once

#include "common/exit.h"
#include "platform/platform.h"

namespace quelm {

class ToolSeam : public ProgramSeam {
 public:
  // The shared code writes its console lines (a store report, a flag file
  // that stays) to the console: for a tool they are messages, stamped as
  // every console line in a log is.
  int Console(Platform& os, const std::string& bytes) override {
    return PutConsoleOnStderr(os, {"qmtool", 0}, bytes);
  }
  void KeepExitCode(int code) override { kept_code_ = code; }
  int Ending(Platform&, int code) override {
    if (code == kept_code_ || code == 0 || code == 2) return code;
    return 1;
  }

 private:
  int kept_code_ = -1;
};

}  // namespace quelm
