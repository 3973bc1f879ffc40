#include "door/transactions.h"

#include "common/exit.h"
#include "common/helpers.h"
#include "door/terminal/fossil_link.h"

namespace quelm {

void StartNewDay(AccountRec& account, const StoreDateTime& stamp) {
  const StoreDateTime& last = account.LastUse;
  if (last.Year != stamp.Year || last.Month != stamp.Month || last.Day != stamp.Day) {
    account.DepositedToday = 0;
    account.WithdrawnToday = 0;
  }
}

uint16_t DepositAllowance(int16_t max_deposit, int16_t deposited_today, int32_t minutes_left,
                          std::optional<int32_t> max_balance, int32_t balance) {
  int32_t room = static_cast<int32_t>(max_deposit) - deposited_today;
  // Over the day's limit is no room at all (not 65,000 minutes of it).
  uint16_t allowance = room < 0 ? 0 : static_cast<uint16_t>(room);
  if (allowance > minutes_left) allowance = static_cast<uint16_t>(minutes_left);
  // A deposit never takes the last two minutes of the limit or of the call.
  allowance = allowance <= 2 ? 0 : static_cast<uint16_t>(allowance - 2);
  int64_t below_cap = int64_t{INT32_MAX} - balance;
  if (max_balance && int64_t{*max_balance} - balance < below_cap) below_cap = int64_t{*max_balance} - balance;
  if (below_cap < allowance) allowance = below_cap < 0 ? 0 : static_cast<uint16_t>(below_cap);
  return allowance;
}

int32_t WithdrawAllowance(int16_t max_withdraw, int16_t withdrawn_today, int32_t balance) {
  int32_t allowance = static_cast<int16_t>(static_cast<uint16_t>(max_withdraw - withdrawn_today));
  return allowance >= balance ? balance : allowance;
}

MarkupText PutPlaceholder(const MarkupText& text, const std::string& value) {
  size_t at = text.find("%m");
  if (at == std::string::npos) return text;
  return CutText(text.substr(0, at) + value + text.substr(at + 2), kMaxText);
}

bool AnswerAmount(const std::string& answer, bool zero_for_65536, std::string* trimmed, int32_t* amount) {
  // The leading digit also guarantees that the trimming loop stops before the text is empty.
  if (answer.empty() || answer[0] < '0' || answer[0] > '9') return false;
  std::string text = answer;
  while (text.back() < '0' || text.back() > '9') text.pop_back();
  if (zero_for_65536 && text == "65536") text = "0";
  *trimmed = text;
  return ParseNumber(text, amount);
}

MarkupText BadNumberText(const DoorState& door) {
  return CutText("[White on Red]" + door.settings.ErrorBadNumber + "[cyan on black]", kMaxText);
}

void CheckCarrierAtStart(DoorState& door) {
  if (CarrierPresent(door.term)) return;
  DoorLog(door, "Carrier Lost! Exiting [20]");
  DiscardCallChanges(door);
  ExitProgram(*door.os, 20);
}

}  // namespace quelm
