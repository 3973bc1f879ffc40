#include "stress/load/call_plan.h"

#include <algorithm>

namespace quelm::load {
namespace {

const char kDeposited[] = " minutes deposited. Thank you!";
const char kWithdrew[] = " minutes withdrawn. Enjoy your call!";
const char kNoTime[] = "You do not have that many minutes.";
const char kBadNumber[] = "That is not a number of minutes.";

int64_t Pick(std::mt19937& rng, int64_t low, int64_t high) {
  return std::uniform_int_distribution<int64_t>(low, high)(rng);
}

// The answer as typed: mostly the bare number, sometimes with leading zeros
// or words after it, which the door trims (the log and the status line then
// show the trimmed text, not the value).
std::string Answer(int64_t amount, std::mt19937& rng, std::string* shown) {
  std::string number = std::to_string(amount);
  switch (Pick(rng, 0, 9)) {
    case 0:
      number = "00" + number;
      *shown = number;
      return number + "\r";
    case 1:
      *shown = number;
      return number + " mins\r";
    default:
      *shown = number;
      return number + "\r";
  }
}

}  // namespace

CallPlan PlanCall(const CallerModel& caller, int minutes_left, int daily_limit, std::mt19937& rng) {
  CallPlan plan;
  int64_t balance = caller.balance;
  int64_t deposited_today = caller.deposited_today;
  int64_t withdrawn_today = caller.withdrawn_today;
  int64_t time_left = minutes_left;
  const int turns = static_cast<int>(Pick(rng, 1, 3));
  for (int turn = 0; turn < turns; ++turn) {
    int64_t allowance = std::min<int64_t>(daily_limit - deposited_today, time_left);
    allowance = allowance <= 2 ? 0 : allowance - 2;
    // A minute of the call may pass before the door computes the allowance.
    const int64_t safe_deposit = std::min<int64_t>(allowance - 2, 20);
    const int64_t safe_withdraw = std::min<int64_t>({balance, daily_limit - withdrawn_today, 25});
    const int64_t roll = Pick(rng, 0, 99);
    std::string shown;
    if (roll < 45 && safe_deposit >= 0) {
      const int64_t amount = Pick(rng, 0, safe_deposit);
      plan.keys += "d\r" + Answer(amount, rng, &shown);
      plan.expected_texts.push_back(shown + kDeposited);
      balance += amount;
      deposited_today += amount;
      time_left -= amount;
      plan.deposited += amount;
      ++plan.accepted;
    } else if (roll < 75 && safe_withdraw >= 0) {
      const int64_t amount = Pick(rng, 0, safe_withdraw);
      plan.keys += "w\r" + Answer(amount, rng, &shown);
      plan.expected_texts.push_back(shown + kWithdrew);
      balance -= amount;
      withdrawn_today += amount;
      time_left += amount;
      plan.withdrawn += amount;
      ++plan.accepted;
    } else if (roll < 83) {
      // More than the allowance: the allowance the door computes is never
      // more than this one.
      plan.keys += "d\r" + std::to_string(allowance + Pick(rng, 1, 9)) + "\r";
      plan.expected_texts.push_back(kNoTime);
      ++plan.refused;
    } else if (roll < 91) {
      plan.keys += "w\r" + std::to_string(balance + Pick(rng, 1, 9)) + "\r";
      plan.expected_texts.push_back(kNoTime);
      ++plan.refused;
    } else if (roll < 96) {
      static const char* const kBad[] = {"x\r", "\r", " 5\r", "-3\r", "1x5\r", "$10\r"};
      plan.keys += std::string(Pick(rng, 0, 1) == 0 ? "d\r" : "w\r") + kBad[Pick(rng, 0, 5)];
      plan.expected_texts.push_back(kBadNumber);
      ++plan.refused;
    } else {
      plan.keys += "h\r\r";
    }
  }
  // A few callers hang up after moving minutes: the door must drop them.
  plan.hang_up = plan.accepted > 0 && Pick(rng, 0, 99) < 3;
  if (!plan.hang_up) plan.keys += "e\r";
  return plan;
}

void ApplyCall(const CallPlan& plan, CallerModel* caller) {
  if (plan.hang_up || plan.accepted == 0) return;
  caller->has_account = true;
  caller->balance += plan.deposited - plan.withdrawn;
  caller->deposited_today += plan.deposited;
  caller->withdrawn_today += plan.withdrawn;
}

}  // namespace quelm::load
