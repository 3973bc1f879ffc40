// A host last-user record made up for a caller, so the door can be tried
// without a BBS: the fields the door reads are set as given, every other
// byte is zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host_user_rec.h"
#include "platform/platform.h"

namespace quelm {

struct CallerOptions {
  std::string name;  // at most 35 bytes
  uint8_t task = 1;
  uint8_t privilege = 80;  // Normal
  uint8_t language = 0;
  uint16_t display_flags = kDisplayAnsi;
  uint8_t menu_style_bits = 6;  // full menu
  uint16_t prompt_flags = 0;
  uint8_t screen_width = 80;
  uint16_t line_speed = 0;  // 0: a local call
  uint8_t port = 0;
  int32_t minutes = 60;  // minutes left in the call
};

HostUserRec MakeCallerRecord(const CallerOptions& caller, int32_t call_end_time);

// qmtool caller [options]: the exit code.
int RunCallerCommand(Platform& os, const std::vector<std::string>& args);

extern const char kCallerHelp[];

}  // namespace quelm
