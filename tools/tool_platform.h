// The platform qmtool runs on: the system's, with the tool's exit codes.
//
// qmtool promises 0 for success, 1 for findings, refused input or a failure,
// 2 for a usage error, 10 when the account files stayed locked. The shared
// code it calls ends the program with the door's codes (10 for a missing
// setting, the error number for an input/output failure); to a sysop's
// script each of those is a failure: 1.
// A fatal store error ends with 0 after its report, so the tool's store hook
// exits with 1 itself before the store gets there.
#pragma once

#include "platform/linux_platform.h"

namespace quelm {

class ToolPlatform : public LinuxPlatform {
 public:
  // Set on the way out after a failure, so a second fatal store error (which
  // ends with 0 at once) cannot turn it into success.
  bool failing = false;
  // Set when the wait for the flag file ran out: its code 10 is the tool's.
  bool lock_timed_out = false;

  [[noreturn]] void Exit(int code) override {
    if (failing && code == 0) code = 1;
    if (lock_timed_out && code == 10) LinuxPlatform::Exit(10);
    LinuxPlatform::Exit(code == 0 || code == 2 ? code : 1);
  }
};

// Marks the tool's platform as failing; nothing for any other platform.
inline void MarkFailing(Platform& os) {
  if (auto* tool = dynamic_cast<ToolPlatform*>(&os)) tool->failing = true;
}

// The tool ends next because the flag file stayed: code 10 goes through.
inline void MarkLockTimedOut(Platform& os) {
  if (auto* tool = dynamic_cast<ToolPlatform*>(&os)) tool->lock_timed_out = true;
}

}  // namespace quelm
