#include "door/menu.h"

#include <vector>

#include "door/terminal/fossil_link.h"
#include "door/terminal/prompts.h"

namespace quelm {
namespace {

// One line of a screen: the door's markup, and at its end a text from the
// host record. The caller gets the whole line as markup; the local screen
// gets the outside text with its tags shown plain and its control characters
// never obeyed.
struct ScreenLine {
  ScreenLine(const char* markup) : markup(markup) {}
  ScreenLine(MarkupText markup, std::string outside = "") : markup(std::move(markup)), outside(std::move(outside)) {}
  MarkupText markup;
  std::string outside;
};

// Each line rendered on its own, as a length-prefixed text holds one; all of
// them in one write to the local screen first, then in one send to the caller.
void ShowLines(DoorState& door, const std::vector<ScreenLine>& lines) {
  CallerTerminal& t = door.term;
  const DisplayMode caller_mode = CallerDisplayMode(t.display_flags);
  std::string local;
  std::string caller;
  for (const ScreenLine& line : lines) {
    const MarkupText whole = CutText(line.markup + line.outside, kMaxText);
    const MarkupText own = CutText(line.markup, kMaxText);
    local += LocalScreenBytes(t, RenderMarkup(own, kAnsiMode));
    if (!line.outside.empty()) {
      local += LocalScreenBytesOfOutsideText(t, RenderMarkup(whole.substr(own.size()), kPlainMode));
    }
    caller += RenderMarkup(whole, caller_mode);
  }
  WriteLocalScreen(t, local);
  SendText(t, caller);
}

}  // namespace

void ShowStatusScreen(DoorState& door) {
  const DoorSettings& s = door.settings;
  const std::string left = CutText(std::to_string(TimeLeft(door)), 5);
  const std::string deposited = std::to_string(door.account.DepositedToday);
  const std::string withdrawn = std::to_string(door.account.WithdrawnToday);
  const std::string balance = CutText(std::to_string(door.account.Balance), 10);
  ShowLines(door, {
      "[cls][newline][newline]",
      "[NewLine]                             [Yellow on Black]--=( [white on black][blink]Q[white on black]uelm "
      "[Yellow on Black])=-",
      std::string("[NewLine]                        [lightblue on black]Quelm vers ") + kDoorVersion,
      "[Newline]",
      "[Newline]",
      {"[NewLine][yellow on black]" + s.FieldName + "[cyan on black]: " + "[white on black]",
       door.host.caller_name},
      "[NewLine][yellow on black]" + s.FieldRemain + "[cyan on black]:" + " [white on black]" + left +
          " [yellow on black]" + s.FieldMinutes,
      "[Newline]",
      "[NewLine][green on black]" + s.FieldDeposit + "[cyan on black]:" + " [white on black]" + deposited +
          " [green on black]" + s.FieldMinutes,
      "[NewLine][green on black]" + s.FieldWithdraw + "[cyan on black]:" + " [white on black]" + withdrawn +
          " [green on black]" + s.FieldMinutes,
      "[NewLine][yellow on black]" + s.FieldBalance + "[cyan on black]:" + " [white on black]" + balance +
          " [yellow on black]" + s.FieldMinutes,
      "[NewLine][NewLine]" + door.status_line,
  });
}

void ShowHelpScreen(DoorState& door) {
  const DoorSettings& s = door.settings;
  auto entry = [&](MenuAction action) { return EntryText(s, action); };
  std::vector<ScreenLine> lines = {
      std::string("[cls][home][newline][yellow on blue][clreol]Quelm ") + kDoorVersion + " Help[yellow on black]",
      "[newline][newline][yellow on black]" + entry(MenuAction::kWithdraw),
      "[newline][cyan on black]" + s.HelpWithdraw,
      "[NewLine][newline][yellow on black]" + entry(MenuAction::kDeposit),
      "[Newline][cyan on black]" + s.HelpDeposit,
  };
  if (s.Transfers) {
    lines.push_back("[NewLine][NewLine][yellow on black]" + entry(MenuAction::kTransfer));
    lines.push_back("[Newline][cyan on black]" + s.HelpTransfer);
  }
  lines.push_back("[NewLine][NewLine][yellow on black]" + entry(MenuAction::kExit));
  lines.push_back("[Newline][cyan on black]" + s.HelpExit);
  lines.push_back("[newline][newline][yellow on black]" + entry(MenuAction::kHelp));
  lines.push_back("[newline][cyan on black]" + s.HelpHelp + "[newline][newline]");
  ShowLines(door, lines);
  PromptLine(door.term, s.PromptPressEnter);
}

}  // namespace quelm
