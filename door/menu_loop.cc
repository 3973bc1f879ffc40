/*
 * Runs the conversation with the caller. Each turn shows the status screen, turns the answer into
 * an entry and the entry into an action; the text a transaction returns is seen on the next turn's
 * screen. LeaveIdleCaller is the other way out, called from inside a prompt through the terminal's
 * on_idle, and it shares EndMenu with the normal end.
 */
#include "door/menu.h"

#include "door/run.h"
#include "door/terminal/fossil_link.h"
#include "door/terminal/prompts.h"
#include "door/transactions.h"

namespace quelm {
namespace {

// Independent of the locale, and bytes outside a-z pass unchanged, negative char values included.
char UpperAz(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The checks at the end of the menu's last turn, and its closing screen.
void EndMenu(DoorState& door) {
  // Must come before FinishRun, which writes back whenever account_changed is still set.
  if (!CarrierPresent(door.term)) DiscardCallChanges(door);
  SendToCaller(door.term, "[cls][cyan on black]");
  WriteLocal(door.term, "[cls][cyan on black]");
}

}  // namespace

int SelectEntry(const MenuDescriptor& menu, const std::string& answer) {
  int choice = 0;
  if (answer.empty()) return choice;
  // The loop runs on after a match: with the entries Deposit, Exit and Done, the answer "d" gives
  // 3, not 1.
  for (int k = 1; k <= menu.count && static_cast<size_t>(k) <= menu.entries.size(); ++k) {
    const std::string& entry = menu.entries[static_cast<size_t>(k - 1)];
    if (!entry.empty() && UpperAz(entry[0]) == UpperAz(answer[0])) choice = k;
  }
  return choice;
}

void RunMenu(DoorState& door) {
  door.status_line.clear();
  uint8_t unrecognised = 0;
  bool end = false;
  while (!end) {
    ShowStatusScreen(door);
    std::string answer = MenuPrompt(door.term, door.settings.Menu);
    switch (ActionOf(door.settings, SelectEntry(door.settings.Menu, answer))) {
      case MenuAction::kWithdraw: door.status_line = Withdraw(door); break;
      case MenuAction::kDeposit: door.status_line = Deposit(door); break;
      case MenuAction::kTransfer: door.status_line = Transfer(door); break;
      case MenuAction::kExit: end = true; break;
      case MenuAction::kHelp: ShowHelpScreen(door); break;
      case MenuAction::kNone: ++unrecognised; break;
    }
    // A good choice in between does not reset the count, so the two misses need not follow each
    // other.
    if (unrecognised >= 2) {
      door.term.full_menu_request = true;
      unrecognised = 0;
    }
    if (!CarrierPresent(door.term)) end = true;
  }
  EndMenu(door);
}

void LeaveIdleCaller(DoorState& door) {
  ShowBothSides(door.term, "[newline]" + door.settings.StatusIdle);
  DoorLog(door, "Caller idle, leaving");
  EndMenu(door);
  FinishRun(door);
}

}  // namespace quelm
