// The caller's answers to the door's prompts: the fuzzer's bytes are the keys
// of a local caller, fed through the door's menu loop (menu prompt in every
// style, the choice of entry, help, deposit and withdraw with their amounts).
//
// Input: 17 bytes of the caller's setup (below), then the keys. The end of
// the keys is the caller hanging up (exit code 99); choosing Exit ends the
// loop. Checked: no other way out, and the books balance: every minute the
// account gains the call loses, and the daily limits, the balance and the time
// left hold.
#include <string>

#include "common/clock.h"
#include "common/coding.h"
#include "door/door_state.h"
#include "door/menu.h"
#include "door/transactions.h"
#include "fuzz/fuzz_check.h"
#include "testing/memory_platform.h"

namespace {

int16_t I16(const uint8_t* p) { return quelm::DecodeFixedInt16(p); }

void FillSettings(quelm::DoorSettings& s, uint8_t variant) {
  s.ConfigFile = "QUELM.CFG";
  s.LogFile = "QUELM.LOG";
  s.LastUserPath = "";
  s.QuelmData = "";
  s.Language = "English";
  s.Menu.count = 4;
  s.Menu.title = "Time Bank";
  s.Menu.prompt = "Select: ";
  s.Menu.entries = {"Withdraw time", "Deposit time", "Exit to BBS", "Help"};
  s.FieldName = quelm::LabelText("Name");
  s.FieldRemain = quelm::LabelText("Time remaining");
  s.FieldDeposit = quelm::LabelText("Deposited today");
  s.FieldWithdraw = quelm::LabelText("Withdrawn today");
  s.FieldBalance = quelm::LabelText("Balance");
  s.FieldMinutes = "mins";
  s.PromptPressEnter = "[white on black]Press Enter";
  // Some language texts lack their placeholder, or hold markup of their own.
  const bool odd = variant & 1;
  s.PromptDeposit = odd ? "Deposit how much? [" : "[yellow on black]Deposit how many minutes (max %m)?";
  s.PromptWithdraw = odd ? "%m%m[[" : "[yellow on black]Withdraw how many minutes (max %m)?";
  s.StatusDeposit = odd ? "Deposited" : "%m minutes deposited";
  s.StatusWithdraw = odd ? "[%m" : "%m minutes withdrawn";
  s.HelpWithdraw = "Moves minutes from your account into this call.";
  s.HelpDeposit = "Moves spare minutes of this call into your account.";
  s.HelpExit = "Back to the BBS.";
  s.HelpHelp = "This screen.";
  s.ErrorBadNumber = "That is no number.";
  s.ErrorExceedLimit = "That is over your daily limit.";
  s.ErrorNoTime = "Not enough time for that.";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kSetup = 17;
  if (size < kSetup) return 0;
  // Setup: menu style bits, prompt flags, display flags (2), screen width,
  // MaxDeposit (2), MaxWithdraw (2), DepositedToday (2), WithdrawnToday (2),
  // Balance (2, times 16 for large ones), minutes left, text variant.
  quelm::testing::MemoryPlatform os;
  os.env["TZ"] = "GMT0";
  os.clock.year = 2024;
  os.clock.month = 3;
  os.clock.day = 9;
  os.clock.hour = 12;

  quelm::Store st;
  quelm::InitStore(st, os);
  quelm::DoorState door;
  door.os = &os;
  door.st = &st;
  door.task = 1;
  FillSettings(door.settings, data[16]);
  door.settings.MaxDeposit = I16(data + 5);
  door.settings.MaxWithdraw = I16(data + 7);

  door.host.SetMenuStyleBits(data[0]);
  door.host.SetPromptFlags(data[1]);
  door.host.SetDisplayFlags(quelm::DecodeFixed16(data + 2));
  door.host.SetScreenWidth(data[4]);
  const std::string name = "Fuzz Caller";
  door.host.SetUserName(name);
  os.utc_seconds = quelm::DateToSeconds(2024, 3, 9, 12, 0, 0);
  const int32_t minutes = data[15];
  door.host.SetCallEndTime(quelm::CallEndTimeFromNow(os, minutes));
  door.host.SetCallMinutes(static_cast<uint16_t>(minutes));
  quelm::DeriveHostUserValues(&door.host);

  door.account.Name = name;
  door.account.DepositedToday = I16(data + 9);
  door.account.WithdrawnToday = I16(data + 11);
  door.account.Balance = I16(data + 13) * ((data[0] & 0x80) ? 16 : 1);

  door.term.os = &os;
  door.term.port = quelm::kLocalModePort;
  door.term.display_flags = door.host.DisplayFlags();
  door.term.menu_style_bits = door.host.MenuStyleBits();
  door.term.prompt_flags = door.host.PromptFlags();
  door.term.screen_width = door.host.ScreenWidth();
  door.term.minutes_left = [&door] { return quelm::TimeLeft(door); };
  for (size_t i = kSetup; i < size; ++i) os.keyboard.push_back(static_cast<char>(data[i]));

  const quelm::HostUserRec host_before = door.host;
  const quelm::AccountRec before = door.account;
  int exit_code = -1;
  try {
    quelm::RunMenu(door);
  } catch (const quelm::testing::ProgramExit& e) {
    exit_code = e.code;
  }
  FUZZ_CHECK(exit_code == -1 || exit_code == 99, "the menu loop ended with code " + std::to_string(exit_code));
  const quelm::AccountRec& after = door.account;
  const quelm::HostUserRec& host = door.host;

  // What the account gained, the call lost, in minutes and in seconds.
  const uint32_t gained = static_cast<uint32_t>(after.Balance) - static_cast<uint32_t>(before.Balance);
  const uint32_t end_moved = static_cast<uint32_t>(host.CallEndTime()) - static_cast<uint32_t>(host_before.CallEndTime());
  FUZZ_CHECK(end_moved == 0u - gained * 60u, "balance and call end disagree");
  FUZZ_CHECK(static_cast<uint16_t>(host.CallMinutes() - host_before.CallMinutes()) == static_cast<uint16_t>(0u - gained),
             "balance and call minutes disagree");
  const uint16_t deposited = static_cast<uint16_t>(after.DepositedToday - before.DepositedToday);
  const uint16_t withdrawn = static_cast<uint16_t>(after.WithdrawnToday - before.WithdrawnToday);
  FUZZ_CHECK(static_cast<uint16_t>(deposited - withdrawn) == static_cast<uint16_t>(gained),
             "day's counters disagree with the balance");
  FUZZ_CHECK(static_cast<uint16_t>(host.DepositTally() - host_before.DepositTally()) == deposited,
             "deposit tally disagrees");
  const bool changed = deposited != 0 || withdrawn != 0;
  if (changed) FUZZ_CHECK(door.account_changed, "minutes moved without the account marked changed");

  // The limits: a caller inside them stays inside them.
  const int32_t max_deposit = door.settings.MaxDeposit;
  const int32_t max_withdraw = door.settings.MaxWithdraw;
  if (before.DepositedToday >= 0 && before.DepositedToday <= max_deposit) {
    FUZZ_CHECK(after.DepositedToday <= max_deposit && after.DepositedToday >= before.DepositedToday,
               "deposits passed the daily limit");
  }
  if (before.WithdrawnToday >= 0 && before.WithdrawnToday <= max_withdraw) {
    FUZZ_CHECK(after.WithdrawnToday <= max_withdraw && after.WithdrawnToday >= before.WithdrawnToday,
               "withdrawals passed the daily limit");
  }
  if (before.Balance >= 0) FUZZ_CHECK(after.Balance >= 0, "withdrawals overdrew the account");
  // Deposits never take the last two minutes of the call (withdrawals add to it).
  const uint32_t deposited_minutes = static_cast<uint32_t>(deposited);
  if (before.DepositedToday >= 0 && before.DepositedToday <= max_deposit && deposited_minutes > 0 &&
      withdrawn == 0) {
    FUZZ_CHECK(static_cast<int32_t>(deposited_minutes) <= minutes - 2, "deposits took the call's last minutes");
  }
  return 0;
}
