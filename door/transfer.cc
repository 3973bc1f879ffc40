#include "common/helpers.h"
#include "door/account_files.h"
#include "door/terminal/prompts.h"
#include "door/transactions.h"
#include "store/account_pair.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

// The longest name the recipient's answer may hold: an account's key.
constexpr size_t kLongestRecipient = kBankKeyLength;

// The account of exactly that name, else the one account whose name equals
// it without regard to letter case; false for none or several.
bool FindRecipient(Store& st, BankFiles& pair, const std::string& name, AccountRec* found) {
  std::string key = name;
  if (FindRecord(st, pair, *found, key, true)) return true;
  const std::string upper = UpperText(name);
  int matches = 0;
  AccountRec rec;
  ResetPosition(pair);
  while (NextRecord(st, pair, rec, key)) {
    if (UpperText(rec.Name) != upper) continue;
    if (++matches > 1) return false;
    *found = rec;
  }
  return matches == 1;
}

// What a transfer may give: the withdrawal rule on the minutes the files hold
// for the caller (never the call's own deposits, which a lost carrier takes
// back), cut to the recipient's room below the class's MaxBalance and below
// 2147483647.
int32_t TransferAllowance(const DoorState& door, int32_t held, const AccountRec& recipient) {
  int32_t allowance = WithdrawAllowance(door.settings.MaxWithdraw, door.account.WithdrawnToday, held);
  int64_t room = int64_t{INT32_MAX} - recipient.Balance;
  const std::optional<int32_t>& cap = door.settings.MaxBalance;
  if (cap && int64_t{*cap} - recipient.Balance < room) room = int64_t{*cap} - recipient.Balance;
  if (room < allowance) allowance = room < 0 ? 0 : static_cast<int32_t>(room);
  return allowance;
}

// The caller's balance as the door shows it, without the call's own
// deposits: the minutes the files held at the lookup, less what the call
// withdrew and gave.
int32_t HeldMinutes(const DoorState& door) {
  return door.account.Balance - static_cast<int32_t>(door.call_deposited);
}

enum class Given { kDone, kNoRecipient, kShort, kOverLimit, kNoFiles };

// Both accounts changed in one commit under the lock, from what the files
// hold now: the recipient may have gone, the caller's balance been lowered,
// the recipient's room filled meanwhile.
Given GiveMinutes(DoorState& door, const std::string& recipient_name, int32_t amount) {
  Store& st = *door.st;
  TakeFlagFile(door);
  BankFilesFailure failure;
  if (!OpenAccountPair(st, door.bank, door.flag, door.settings.QuelmData, &failure)) {
    CloseBankFiles(st, door.bank);
    ReleaseFlagFile(door);
    return Given::kNoFiles;
  }
  AccountRec giver, recipient;
  std::string key = door.host.caller_name;
  const bool has_account = FindRecord(st, door.bank, giver, key, true);
  key = recipient_name;
  // The call's withdrawals are the write-back's to take from the balance.
  const int32_t held = has_account ? giver.Balance - static_cast<int32_t>(door.call_withdrawn) : 0;
  Given given = Given::kDone;
  if (!FindRecord(st, door.bank, recipient, key, true)) {
    given = Given::kNoRecipient;
  } else if (held < amount) {
    given = Given::kShort;
  } else if (amount > TransferAllowance(door, held, recipient)) {
    given = Given::kOverLimit;
  } else {
    StartNewDay(giver, door.lookup_stamp);
    giver.Balance -= amount;
    giver.WithdrawnToday = static_cast<int16_t>(static_cast<uint16_t>(giver.WithdrawnToday + amount));
    giver.LastUse = door.lookup_stamp;
    recipient.Balance += amount;
    key = giver.Name;
    RewriteByKey(st, door.bank, giver, key);
    key = recipient.Name;
    RewriteByKey(st, door.bank, recipient, key);
  }
  CloseBankFiles(st, door.bank);
  ReleaseFlagFile(door);
  return given;
}

MarkupText Refusal(const std::string& colours, const MarkupText& text) {
  return CutText(colours + text + "[cyan on black]", kMaxText);
}

}  // namespace

MarkupText Transfer(DoorState& door) {
  CheckCarrierAtStart(door);
  const DoorSettings& s = door.settings;
  Store& st = *door.st;

  std::string name = PromptLine(door.term, CutText(s.PromptTransferTo + " ", kMaxText));
  if (!name.empty() && name.back() == '\r') name.pop_back();
  if (name.size() > kLongestRecipient) name.resize(kLongestRecipient);

  AccountRec recipient;
  bool found = false;
  if (!name.empty()) {
    TakeFlagFile(door);
    BankFilesFailure failure;
    if (OpenAccountPair(st, door.bank, door.flag, s.QuelmData, &failure)) {
      found = FindRecipient(st, door.bank, name, &recipient);
    }
    CloseBankFiles(st, door.bank);
    ReleaseFlagFile(door);
    EndOnStopSignal(door);
  }
  if (name == door.host.caller_name || (found && recipient.Name == door.host.caller_name)) {
    return Refusal("[White on Red]", s.ErrorTransferSelf);
  }
  if (!found) return Refusal("[White on Red]", s.ErrorNoSuchCaller);

  const int32_t held = HeldMinutes(door);
  const int32_t allowance = TransferAllowance(door, held, recipient);
  const std::string answer =
      PromptLine(door.term, CutText(PutPlaceholder(s.PromptTransfer, std::to_string(allowance)) + " ", kMaxText));
  std::string text;
  int32_t amount = 0;
  if (!AnswerAmount(answer, false, &text, &amount)) return BadNumberText(door);
  if (amount > held) return Refusal("[white on Red]", s.ErrorNoTime);
  if (amount > allowance) return CutText("[White on Black][blink]" + s.ErrorExceedLimit, kMaxText);

  if (amount > 0) {
    switch (GiveMinutes(door, recipient.Name, amount)) {
      case Given::kDone: break;
      case Given::kNoRecipient:
      case Given::kNoFiles: return Refusal("[White on Red]", s.ErrorNoSuchCaller);
      case Given::kShort: return Refusal("[white on Red]", s.ErrorNoTime);
      case Given::kOverLimit: return CutText("[White on Black][blink]" + s.ErrorExceedLimit, kMaxText);
    }
  }
  door.account.Balance -= amount;
  door.account.WithdrawnToday = static_cast<int16_t>(static_cast<uint16_t>(door.account.WithdrawnToday + amount));
  DoorLog(door, "Transferred " + text + " mins to " + recipient.Name);
  EndOnStopSignal(door);
  return CutText("[Cyan on Black]" + PutPlaceholder(s.StatusTransfer, text), kMaxText);
}

}  // namespace quelm
