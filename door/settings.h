// The door's settings and language texts, all read from the configuration
// file named by QUELM at start-up, and the rules that shape them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/host_user_rec.h"
#include "door/terminal/markup.h"
#include "door/terminal/prompts.h"

namespace quelm {

struct DoorState;

struct DoorSettings {
  std::string ConfigFile;  // the value of QUELM

  std::string LogFile;       // task marks expanded
  std::string LastUserPath;  // task marks expanded
  std::string QuelmData;     // prefix of the account files and the flag file

  int16_t MaxDeposit = 0;
  int16_t MaxWithdraw = 0;
  // "MaxBalance", key = the caller's privilege name; optional: no cap when the
  // section, the key or its value is missing.
  std::optional<int32_t> MaxBalance;
  // "Options", "IdleMinutes"; optional, 0 when missing: no time-out.
  int32_t IdleMinutes = 0;

  std::string Language;  // the section of every text below
  MenuDescriptor Menu;   // entries 1..4: withdraw, deposit, exit, help

  // Labels, shaped by the label rule.
  std::string FieldName, FieldRemain, FieldDeposit, FieldWithdraw, FieldBalance;

  MarkupText FieldMinutes;
  MarkupText PromptPressEnter, PromptDeposit, PromptWithdraw;
  MarkupText HelpWithdraw, HelpDeposit, HelpExit, HelpHelp;
  MarkupText ErrorBadNumber, ErrorExceedLimit, ErrorNoTime;
  MarkupText StatusDeposit, StatusWithdraw;
  // Optional; a default when missing.
  MarkupText StatusIdle, ErrorBalanceFull;
};

// Menu entries by their fixed numbers.
inline constexpr int kEntryWithdraw = 1;
inline constexpr int kEntryDeposit = 2;
inline constexpr int kEntryExit = 3;
inline constexpr int kEntryHelp = 4;

// 32 blanks and the value, cut to 80 characters, then its last 36 characters
// when longer: short labels line up right-aligned in a field of 36.
std::string LabelText(const std::string& value);

// The text shown to a caller who typed nothing for IdleMinutes.
inline constexpr const char* kDefaultStatusIdle = "No key for a while - leaving Quelm.";
// The text shown for a deposit that only the balance cap refuses.
inline constexpr const char* kDefaultErrorBalanceFull = "Your account is full.";

// Reads every setting and text, and the host last-user record of the task,
// writing progress lines to the console; right after the record it settles the
// caller's port and line (section "Ports"). Ends the program on a missing
// environment variable (15), a bad limit or IdleMinutes (5), or through the
// readers (2, 3, 10).
void ReadDoorSettings(DoorState& door);

}  // namespace quelm
