// The door's settings and language texts, all read from the configuration
// file named by QUELM at start-up, and the rules that shape them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/host_user_rec.h"
#include "door/terminal/markup.h"
#include "door/terminal/prompts.h"

namespace quelm {

struct DoorState;

// What a menu entry does.
enum class MenuAction { kNone, kWithdraw, kDeposit, kTransfer, kExit, kHelp };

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
  // "Options", "Transfers": Yes in any letter case adds the Transfer entry;
  // anything else, or nothing, leaves every screen without it.
  bool Transfers = false;

  std::string Language;  // the section of every text below
  MenuDescriptor Menu;   // withdraw, deposit, (transfer,) exit, help
  std::vector<MenuAction> MenuActions;  // what Menu.entries[k - 1] does

  // Labels, shaped by the label rule.
  std::string FieldName, FieldRemain, FieldDeposit, FieldWithdraw, FieldBalance;

  MarkupText FieldMinutes;
  MarkupText PromptPressEnter, PromptDeposit, PromptWithdraw;
  MarkupText HelpWithdraw, HelpDeposit, HelpExit, HelpHelp;
  MarkupText ErrorBadNumber, ErrorExceedLimit, ErrorNoTime;
  MarkupText StatusDeposit, StatusWithdraw;
  // Optional; a default when missing.
  MarkupText StatusIdle, ErrorBalanceFull;
  // Read only with Transfers; each optional, with its default below.
  MarkupText HelpTransfer, PromptTransferTo, PromptTransfer, ErrorNoSuchCaller, ErrorTransferSelf, StatusTransfer;
};

// The menu entry that selection k (1 to Menu.count) names.
MenuAction ActionOf(const DoorSettings& s, int k);
// The text of the entry that does action.
const std::string& EntryText(const DoorSettings& s, MenuAction action);

// 32 blanks and the value, cut to 80 characters, then its last 36 characters
// when longer: short labels line up right-aligned in a field of 36.
std::string LabelText(const std::string& value);

// The text shown to a caller who typed nothing for IdleMinutes.
inline constexpr const char* kDefaultStatusIdle = "No key for a while - leaving Quelm.";
// The text shown for a deposit that only the balance cap refuses.
inline constexpr const char* kDefaultErrorBalanceFull = "Your account is full.";

// The texts of transfers where the language section has none.
inline constexpr const char* kDefaultMenuTransfer = "Transfer";
inline constexpr const char* kDefaultHelpTransfer = "Gives minutes of your account to another caller.";
inline constexpr const char* kDefaultPromptTransferTo = "Transfer to which caller?";
inline constexpr const char* kDefaultPromptTransfer = "Transfer how many minutes (0-%m)?";
inline constexpr const char* kDefaultErrorNoSuchCaller = "No caller of that name has an account.";
inline constexpr const char* kDefaultErrorTransferSelf = "You cannot transfer to yourself.";
inline constexpr const char* kDefaultStatusTransfer = "%m minutes transferred.";

// Reads every setting and text, and the host last-user record of the task,
// writing progress lines to the console; right after the record it settles the
// caller's port and line (section "Ports"). Ends the program on a missing
// environment variable (15), a bad limit or IdleMinutes (5), or through the
// readers (2, 3, 10).
void ReadDoorSettings(DoorState& door);

}  // namespace quelm
