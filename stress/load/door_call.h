// One caller's call on one node: the last-user record written with qmtool,
// the door run with the planned keys, and what the call left behind judged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "stress/load/call_plan.h"
#include "stress/load/programs.h"

namespace quelm::load {

enum class CallEnd {
  kExit,          // Exit chosen: written back when anything was accepted
  kHangUp,        // the planned hang-up: exit code 99, nothing written back
  kLockAtLookup,  // exit code 10: the flag file stayed 10 s before the lookup
  kLockAtWriteBack,  // exit code 10 at the write-back
  kFailed,
};

struct CallOutcome {
  CallEnd end = CallEnd::kFailed;
  double seconds = 0;             // the door's run, start to exit
  std::string screen;             // what the door showed
  std::vector<std::string> faults;  // anything the call did wrong
};

inline constexpr int kMinutesLeft = 60;

// The door's task for a node: nodes are tasks 1, 2, ...
inline int TaskOf(int node) { return node + 1; }

// A flag file held by a program that hangs (the driver holds its advisory
// lock): made before the door starts, or while the caller is in the menu
// (before the keys of the Exit entry, so the door meets it at the
// write-back). Or one left by a door that died (its line, nobody's lock)
// before the door starts: the door heals it.
enum class StuckFlag { kNone, kAtLookup, kAtWriteBack, kDeadDoor };

// at_menu, when given, runs once the lookup is over (or the door has ended
// before it), and the caller's keys are typed after it.
CallOutcome RunCall(const Site& site, int node, const CallerModel& caller, const CallPlan& plan,
                    StuckFlag stuck = StuckFlag::kNone, const std::function<void()>& at_menu = nullptr);

}  // namespace quelm::load
