/*
 * Turns one node's activity log text into minutes and counts per caller. ReadNodeLog cuts the text
 * at CR LF, checks the fixed head of a line and matches the rest against the known door lines.
 * Deposits and withdrawals gather in one OpenCall, and Close books them to the ledger only when
 * the end line has come; transfers go straight to the ledger. A line that fits no shape is noted
 * in problems, and reading goes on with the next one.
 */
#include "testing/ledger.h"

#include <cstdlib>

namespace quelm::testing {
namespace {

// "E 05 Jan 14:03:07 QLMK " is 23 characters: mark, day, month, time, id.
constexpr size_t kTextAt = 23;

// Checks the mark, the separators and the id, not the digits or the month. The length test comes
// first, since the fixed positions below are valid only in a line of at least kTextAt characters.
bool IsLineHead(const std::string& line) {
  if (line.size() < kTextAt || line.compare(0, 2, "E ") != 0) return false;
  if (line[4] != ' ' || line[8] != ' ' || line[11] != ':' || line[14] != ':' || line[17] != ' ') return false;
  return line.compare(18, 5, "QLMK ") == 0;
}

// "Deposited 15 mins into account": the number between the two words.
bool AmountBetween(const std::string& text, const std::string& head, const std::string& tail,
                   int64_t* amount) {
  // The text must be longer than both words together, which leaves at least one character between
  // them and keeps the length subtracted below from wrapping.
  if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string digits = text.substr(head.size(), text.size() - head.size() - tail.size());
  // strtoll would take a sign or leading blanks, so anything but digits is refused first.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *amount = std::strtoll(digits.c_str(), nullptr, 10);
  return true;
}

// "Transferred 15 mins to Ann Example".
bool TransferLine(const std::string& text, int64_t* amount, std::string* recipient) {
  const std::string head = "Transferred ", middle = " mins to ";
  const size_t at = text.find(middle);
  if (text.compare(0, head.size(), head) != 0 || at == std::string::npos) return false;
  *recipient = text.substr(at + middle.size());
  // The amount's part keeps the middle words as its tail: "Transferred 15 mins to Ann Example"
  // passes "Transferred 15 mins to " on and leaves "Ann Example" as recipient.
  return AmountBetween(text.substr(0, at + middle.size()), head, middle, amount) && !recipient->empty();
}

struct OpenCall {
  bool open = false;
  std::string caller;
  int64_t deposited = 0;
  int64_t withdrawn = 0;
  int transactions = 0;  // deposits and withdrawals, of 0 minutes too
};

// Does nothing without an open call, so the reader can call it at any boundary. An uncommitted
// call counts as dropped only if it moved minutes: a deposit of 0 leaves no trace.
void Close(OpenCall* call, bool committed, Ledger* ledger) {
  if (!call->open) return;
  LedgerEntry& entry = ledger->callers[call->caller];
  if (committed) {
    entry.deposited += call->deposited;
    entry.withdrawn += call->withdrawn;
    ++entry.committed_calls;
  } else if (call->deposited + call->withdrawn > 0) {
    ++entry.dropped_calls;
  }
  *call = OpenCall{};
}

}  // namespace

void ReadNodeLog(const std::string& text, int node, Ledger* ledger) {
  NodeLog& log = ledger->nodes[node];
  OpenCall call;
  const std::string where = "node " + std::to_string(node) + " log: ";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ledger->problems.push_back(where + "last line without CR LF");
      break;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (!IsLineHead(line)) {
      ledger->problems.push_back(where + "not a door line: " + line);
      continue;
    }
    const std::string body = line.substr(kTextAt);
    const std::string entering = " entering Quelm";
    int64_t amount = 0;
    std::string recipient;
    if (body.size() > entering.size() &&
        body.compare(body.size() - entering.size(), entering.size(), entering) == 0) {
      // A new caller while a call is still open means the earlier one never reached its end line,
      // so its minutes are dropped.
      Close(&call, false, ledger);
      call.open = true;
      call.caller = body.substr(0, body.size() - entering.size());
      log.entered.push_back(call.caller);
    } else if (AmountBetween(body, "Deposited ", " mins into account", &amount)) {
      if (!call.open) ledger->problems.push_back(where + "deposit outside a call: " + line);
      call.deposited += amount;
      ++call.transactions;
    } else if (AmountBetween(body, "Withdrew ", " mins from account", &amount)) {
      if (!call.open) ledger->problems.push_back(where + "withdrawal outside a call: " + line);
      call.withdrawn += amount;
      ++call.transactions;
    } else if (TransferLine(body, &amount, &recipient)) {
      if (!call.open) ledger->problems.push_back(where + "transfer outside a call: " + line);
      ledger->callers[call.caller].transferred_out += amount;
      ledger->callers[recipient].transferred_in += amount;
    } else if (body == "Carrier lost - the call's changes are not saved") {
      if (!call.open || call.transactions == 0) {
        ledger->problems.push_back(where + "a lost carrier's line where nothing was moved: " + line);
      }
      ++log.lost_carrier_lines;
    } else if (body.compare(0, 28, "Removed a flag file left by ") == 0) {
      log.removed_flag_files.push_back(body.substr(28));
    } else if (body == "END Quelm 2.00") {
      if (!call.open) ledger->problems.push_back(where + "end outside a call: " + line);
      Close(&call, true, ledger);
      ++log.end_lines;
    } else {
      ledger->problems.push_back(where + "unexpected line: " + line);
    }
  }
  // A log that stops in the middle of a call drops that call too.
  Close(&call, false, ledger);
}

}  // namespace quelm::testing
