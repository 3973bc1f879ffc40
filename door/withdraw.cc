#include "door/transactions.h"

#include "door/terminal/prompts.h"

namespace quelm {

MarkupText Withdraw(DoorState& door) {
  CheckCarrierAtStart(door);
  const DoorSettings& s = door.settings;
  AccountRec& account = door.account;
  HostUserRec& host = door.host;

  int32_t allowance = WithdrawAllowance(s.MaxWithdraw, account.WithdrawnToday, account.Balance);
  MarkupText prompt = CutText(PutPlaceholder(s.PromptWithdraw, std::to_string(allowance)) + " ", kMaxText);
  std::string answer = PromptLine(door.term, prompt);

  std::string text;
  int32_t amount = 0;
  if (!AnswerAmount(answer, false, &text, &amount)) return BadNumberText(door);
  // The balance is tested first: its message wins when both limits are passed.
  if (amount > account.Balance) {
    return CutText("[white on Red]" + s.ErrorNoTime + "[cyan on black]", kMaxText);
  }
  if (amount > allowance) return CutText("[White on Black][blink]" + s.ErrorExceedLimit, kMaxText);

  const uint32_t n = static_cast<uint32_t>(amount);
  account.Balance = static_cast<int32_t>(static_cast<uint32_t>(account.Balance) - n);
  account.WithdrawnToday = static_cast<int16_t>(static_cast<uint16_t>(account.WithdrawnToday + n));
  host.SetCallMinutes(static_cast<uint16_t>(host.CallMinutes() + n));
  host.SetCallEndTime(static_cast<int32_t>(static_cast<uint32_t>(host.CallEndTime()) + n * 60u));

  MarkupText result = CutText("[Cyan on Black]" + PutPlaceholder(s.StatusWithdraw, text), kMaxText);
  DoorLog(door, "Withdrew " + text + " mins from account");
  door.account_changed = true;
  door.call_withdrawn += n;
  account.LastUse = door.lookup_stamp;
  return result;
}

}  // namespace quelm
