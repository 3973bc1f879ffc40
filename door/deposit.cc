/*
 * Moves minutes of the running call into the caller's account. The allowance is worked out and
 * offered, the answer is checked against it, and then the account and the host record change
 * together, in memory. The returned text becomes the menu's status line, for a refusal as for a
 * success. Setting account_changed is what makes FinishRun write the deposit back.
 */
#include "door/transactions.h"

#include "door/terminal/prompts.h"

namespace quelm {

MarkupText Deposit(DoorState& door) {
  CheckCarrierAtStart(door);
  const DoorSettings& s = door.settings;
  AccountRec& account = door.account;
  HostUserRec& host = door.host;

  // Read once, before the prompt, so that the offer and the refusal below judge by the same
  // minutes however long the caller takes to answer.
  const int32_t minutes_left = TimeLeft(door);
  uint16_t allowance =
      DepositAllowance(s.MaxDeposit, account.DepositedToday, minutes_left, s.MaxBalance, account.Balance);
  MarkupText prompt = CutText(PutPlaceholder(s.PromptDeposit, std::to_string(allowance)) + " ", kMaxText);
  std::string answer = PromptLine(door.term, prompt);

  std::string text;
  int32_t amount = 0;
  // "65536" is 0 in the 16 bits a deposit is counted in.
  if (!AnswerAmount(answer, true, &text, &amount)) return BadNumberText(door);
  if (amount > allowance) {
    // Within the day's limit and the call's time, only the balance cap (the
    // class's MaxBalance or the 2147483647 limit) says no.
    const bool full = amount <= DepositAllowance(s.MaxDeposit, account.DepositedToday, minutes_left);
    return CutText("[White on Black]" + (full ? s.ErrorBalanceFull : s.ErrorNoTime), kMaxText);
  }

  const uint32_t n = static_cast<uint32_t>(amount);
  account.Balance = static_cast<int32_t>(static_cast<uint32_t>(account.Balance) + n);
  account.DepositedToday = static_cast<int16_t>(static_cast<uint16_t>(account.DepositedToday + n));
  host.SetCallMinutes(static_cast<uint16_t>(host.CallMinutes() - n));
  host.SetDepositTally(static_cast<uint16_t>(host.DepositTally() + n));
  host.SetDepositTallyLong(host.DepositTallyLong() + n);
  // The call's end moves by seconds: a deposit of 30 brings it 1800 nearer, and TimeLeft, which
  // reads this field, follows at once.
  host.SetCallEndTime(static_cast<int32_t>(static_cast<uint32_t>(host.CallEndTime()) - n * 60u));

  DoorLog(door, "Deposited " + text + " mins into account");
  MarkupText result = CutText("[Cyan on Black]" + PutPlaceholder(s.StatusDeposit, text), kMaxText);
  door.account_changed = true;
  door.call_deposited += n;
  account.LastUse = door.lookup_stamp;
  return result;
}

}  // namespace quelm
