// The door's transactions and the rules they share. Deposits and
// withdrawals change the in-memory account and host record, which the
// write-back stores; a transfer is stored at once. Each returns the new
// status line of the menu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/door_state.h"
#include "door/terminal/markup.h"

namespace quelm {

// Moves minutes of the call into the account.
MarkupText Deposit(DoorState& door);
// Moves minutes of the account into the call.
MarkupText Withdraw(DoorState& door);
// Gives minutes of the account to another caller's account, committed at
// once: a lost carrier afterwards keeps it.
MarkupText Transfer(DoorState& door);

// The day's counters of an account last used on another day than stamp's
// start again at 0.
void StartNewDay(AccountRec& account, const StoreDateTime& stamp);

// MaxDeposit - DepositedToday (0 when below 0), at most the time left, then
// 2 taken off (0 when 2 or less); with a MaxBalance for the class, then at
// most MaxBalance - Balance (0 when below 0); never past a balance of
// 2147483647.
uint16_t DepositAllowance(int16_t max_deposit, int16_t deposited_today, int32_t minutes_left,
                          std::optional<int32_t> max_balance = std::nullopt, int32_t balance = 0);

// MaxWithdraw - WithdrawnToday as a 16-bit signed number (it may be
// negative), at most the balance.
int32_t WithdrawAllowance(int16_t max_withdraw, int16_t withdrawn_today, int32_t balance);

// The first "%m" of text replaced by value, cut to 255 characters. A text
// without "%m" is returned unchanged.
MarkupText PutPlaceholder(const MarkupText& text, const std::string& value);

// The amount in an answer: false when it does not start with a digit or does
// not convert. *trimmed is the answer cut back to its last digit.
bool AnswerAmount(const std::string& answer, bool zero_for_65536, std::string* trimmed, int32_t* amount);

// The status line of an answer that is no number.
MarkupText BadNumberText(const DoorState& door);

// Exit code 20 when the carrier is gone as a transaction starts.
void CheckCarrierAtStart(DoorState& door);

}  // namespace quelm
