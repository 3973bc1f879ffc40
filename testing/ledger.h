// The activity logs read back: every door line of a node's log belongs to the
// caller whose "entering Quelm" line came last before it. A call's
// transactions count only when the call reached "END Quelm 2.00", which the
// door writes after its write-back; a call that ended otherwise (a hang-up,
// a flag file that stayed) wrote nothing back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quelm::testing {

struct LedgerEntry {
  int64_t deposited = 0;  // committed minutes
  int64_t withdrawn = 0;
  // Transfers are stored at once: they count whatever the call's end.
  int64_t transferred_in = 0;
  int64_t transferred_out = 0;
  int committed_calls = 0;
  int dropped_calls = 0;  // entered, moved minutes, never reached the end line
};

struct NodeLog {
  std::vector<std::string> entered;  // callers in the order they entered
  int end_lines = 0;
  // "Carrier lost - the call's changes are not saved": calls whose moved
  // minutes a lost carrier discarded.
  int lost_carrier_lines = 0;
  // "Removed a flag file left by ..." lines: stale flag files this node healed.
  std::vector<std::string> removed_flag_files;
};

struct Ledger {
  std::map<std::string, LedgerEntry> callers;
  std::map<int, NodeLog> nodes;
  std::vector<std::string> problems;  // lines that are not door lines of this shape
};

// Reads one node's log text into the ledger.
void ReadNodeLog(const std::string& text, int node, Ledger* ledger);

}  // namespace quelm::testing
