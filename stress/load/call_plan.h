// One call of a caller to the door, planned from what the driver knows of
// the caller's account: the keys typed on the local keyboard and what the
// door must make of them. Amounts stay clear of every boundary that depends
// on the clock (the time left may lose a minute while a door waits for the
// flag file), so the outcome of each answer is certain.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quelm::load {

// What the driver knows of one caller's account; the door's daily counters
// are followed too, so a limit could never be met by surprise.
struct CallerModel {
  std::string name;
  bool has_account = false;
  int64_t balance = 0;
  int64_t deposited_today = 0;
  int64_t withdrawn_today = 0;
  int last_node = -1;
};

struct CallPlan {
  std::string keys;
  int64_t deposited = 0;  // minutes moved when the call ends through Exit
  int64_t withdrawn = 0;
  int accepted = 0;       // transactions the door takes (a 0-minute one included)
  int refused = 0;        // answers the door turns down, changing nothing
  bool hang_up = false;   // the keyboard ends before Exit: nothing is written back
  std::vector<std::string> expected_texts;  // status texts the local screen must show
};

// minutes_left: the time left written into the caller's last-user record;
// daily_limit: MaxDeposit and MaxWithdraw of the caller's class.
CallPlan PlanCall(const CallerModel& caller, int minutes_left, int daily_limit, std::mt19937& rng);

// The caller's account after a call that ended through Exit.
void ApplyCall(const CallPlan& plan, CallerModel* caller);

}  // namespace quelm::load
