// The BBS directory of the load test: a configuration whose daily limits are
// far above what the test moves (so a limit never decides an answer), one
// activity log per node through the task marks, and the purge's own log.
#pragma once

#include <string>

namespace quelm::load {

inline constexpr int kDailyLimit = 30000;  // MaxDeposit and MaxWithdraw of class Sysop

std::string LoadConfiguration();

// Name of node n's activity log in the BBS directory (nodes count from 0).
std::string NodeLogName(int node);
inline constexpr char kPurgeLogName[] = "PURGE.LOG";

}  // namespace quelm::load
