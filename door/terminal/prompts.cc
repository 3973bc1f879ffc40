/*
 * Shows menus and prompts to the caller and on the local screen and collects the typed keys.
 * MenuStyle turns the caller's settings into a style; MenuPrompt draws that style and reads the
 * answer, leaving the hot-key bar to HotKeyBar and the full list to ShowEntryList. The calls share
 * the full-menu request in the terminal: three Enters on the bar set it, and the next MenuStyle
 * call clears it, even one made through InputStyle. MenuPrompt therefore takes the style before it
 * asks for the input style.
 */
#include "door/terminal/prompts.h"

#include <algorithm>

#include "door/terminal/fossil_link.h"

namespace quelm {
namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr size_t kMaxTitle = 80;
constexpr int kMaxPad = 18;

std::string Pad(int n) { return n <= 0 ? "" : std::string(static_cast<size_t>(std::min(n, kMaxPad)), ' '); }

char UpperAz(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The hot-key bar shows an entry by its first word.
std::string BarWord(const std::string& entry) {
  // "List players" gives "List". An entry that starts with a blank is kept whole, as its first
  // word would be empty.
  size_t blank = entry.find(' ');
  if (blank == std::string::npos || blank == 0) return entry;
  return entry.substr(0, blank);
}

// Needs columns of at least 1 and a count within the entries; MenuPrompt sees to both. A cell is
// as wide as the longest entry plus two. With a longest entry of 10 the width is 12: "Quit" takes
// 4 and 8 blanks, but in plain text "Q)uit" takes 5, so one blank less is added.
void ShowEntryList(CallerTerminal& t, const MenuDescriptor& m, size_t widest, int columns) {
  const int width = static_cast<int>(widest) + 2;
  const DisplayMode mode = CallerDisplayMode(t.display_flags);
  for (int k = 1; k <= m.count; ++k) {
    const std::string& entry = m.entries[static_cast<size_t>(k - 1)];
    const int length = static_cast<int>(entry.size());
    std::string first = entry.substr(0, 1);
    std::string rest = entry.size() > 1 ? entry.substr(1) : "";
    std::string caller;
    std::string local;
    if (mode == kPlainMode) {
      caller = RenderMarkup(first + ")" + rest, kPlainMode) + Pad(width - length - 1);
      local = RenderMarkup("[Yellow on Black]" + first + "[Lightgrey on black]" + rest, kAnsiMode) +
              Pad(width - length);
    } else {
      MarkupText text = "[Yellow on Black]" + first + "[Lightgrey on Black]" + rest;
      caller = RenderMarkup(text, mode) + Pad(width - length);
      local = RenderMarkup(text, kAnsiMode) + Pad(width - length);
    }
    if (k % columns == 0) {
      caller += "\r\n";
      local += "\r\n";
    }
    SendText(t, caller);
    LocalWrite(t, local);
  }
}

}  // namespace

void ShowBothSides(CallerTerminal& t, const MarkupText& text) {
  SendToCaller(t, text);
  WriteLocal(t, text);
}

std::string TimeText(CallerTerminal& t) {
  int32_t minutes = t.minutes_left ? t.minutes_left() : 0;
  return CutText(std::to_string(minutes), 5);
}

uint8_t MenuStyle(CallerTerminal& t) {
  if (t.full_menu_request) {
    t.full_menu_request = false;
    return kFullMenu;
  }
  uint8_t b = t.menu_style_bits;
  if (b == 255) return kNoMenu;
  // Both bits together must be tested first, as 6 would otherwise match the letters test. 4 alone
  // gives the letters, 2 alone the title, neither the bar.
  if ((b & 6) == 6) return kFullMenu;
  if (b & 4) return kLettersPrompt;
  if (b & 2) return kTitlePrompt;
  return kHotKeyBar;
}

uint8_t InputStyle(CallerTerminal& t) {
  uint8_t style = 0;
  // MenuStyle is asked only when the flag is clear, and it consumes a pending
  // full-menu request like any other call.
  if ((t.prompt_flags & 0x0001) || MenuStyle(t) == kHotKeyBar) style |= kSingleKey;
  if (t.prompt_flags & 0x0010) style |= kTimeInPrompts;
  return style;
}

// Returns at least one key, which HotKeyBar relies on when it takes the first. The input style is
// looked up again after each key.
std::string ReadAnswer(CallerTerminal& t) {
  std::string answer;
  for (;;) {
    uint8_t key = ReadCallerKey(t);
    if (answer.size() < kMaxText) answer += static_cast<char>(key);
    if (InputStyle(t) & kSingleKey) return answer;
    if (key == kCarriageReturn) return answer;
  }
}

std::string ReadLine(CallerTerminal& t) {
  std::string answer;
  for (;;) {
    uint8_t key = ReadCallerKey(t);
    if (answer.size() < kMaxText) answer += static_cast<char>(key);
    if (key == kCarriageReturn) return answer;
  }
}

std::string PromptLine(CallerTerminal& t, const MarkupText& prompt) {
  if (MenuStyle(t) == kHotKeyBar) {
    ShowBothSides(t, "[home][black on lightgrey][clreol][home]");
    ShowBothSides(t, prompt);
    // ReadLine, not ReadAnswer: the bar style implies single-key input, which would end the line
    // after one key.
    return ReadLine(t);
  }
  ShowBothSides(t, "[newline]" + prompt);
  if (!CarrierPresent(t)) return "";
  return ReadLine(t);
}

uint8_t HotKeyBar(CallerTerminal& t, const MenuDescriptor& menu) {
  const int count = std::min<int>(menu.count, static_cast<int>(menu.entries.size()));
  // The 15 columns held back take "MORE> " (6) and a time of up to "[12345] " (8). At 80 columns
  // the words must stay below 65.
  const int limit = static_cast<int>(t.screen_width) - 15;
  int start = 1;
  int enters = 0;
  for (;;) {
    ShowBothSides(t, "[home][Black on LightGrey][clreol][home]");
    std::string bar;
    for (int k = start;; ++k) {
      // Past the last entry, start becomes count + 1, which means no further page: MORE is left
      // out and a space goes back to entry 1.
      if (k > count) {
        start = k;
        break;
      }
      std::string candidate = bar + BarWord(menu.entries[static_cast<size_t>(k - 1)]) + "  ";
      // A bar always holds its first entry, however narrow the screen.
      if (static_cast<int>(candidate.size()) >= limit && !bar.empty()) {
        start = k;
        break;
      }
      bar = candidate;
    }
    if (start <= count) bar += "[Red on Lightgrey]MORE[Blue on LightGrey][Blink]> [Red on LightGrey]";
    std::string time = TimeText(t);
    if (InputStyle(t) & kTimeInPrompts) bar += "[[" + time + "] ";
    ShowBothSides(t, "[Black on LightGrey]" + bar);
    uint8_t key = static_cast<uint8_t>(ReadAnswer(t)[0]);
    // Enter goes back to the first page; a space in between does not reset the count of Enters.
    if (key == kCarriageReturn) {
      start = 1;
      if (++enters >= 3) {
        t.full_menu_request = true;
        return key;
      }
    } else if (key == ' ') {
      if (start > count) start = 1;
    } else {
      return key;
    }
  }
}

std::string MenuPrompt(CallerTerminal& t, const MenuDescriptor& menu) {
  MenuDescriptor m = menu;
  // The loops below index the entries by count, so a count larger than the list is cut to it.
  m.count = static_cast<uint8_t>(std::min<size_t>(m.count, m.entries.size()));
  const uint8_t style = MenuStyle(t);
  const std::string time = TimeText(t);
  size_t widest = 0;
  for (int k = 0; k < m.count; ++k) {
    std::string& entry = m.entries[static_cast<size_t>(k)];
    if (!entry.empty()) entry[0] = UpperAz(entry[0]);
    widest = std::max(widest, entry.size());
  }
  // A screen narrower than one entry still gets one column.
  const int columns = std::max(1, static_cast<int>(t.screen_width) / static_cast<int>(widest + 2));

  if (style == kFullMenu || style == kLettersPrompt || style == kTitlePrompt) {
    // "[[" renders as one bracket, so "Main [[45]" shows as "Main [45]". The bar adds its own
    // time.
    if (InputStyle(t) & kTimeInPrompts) m.title = CutText(m.title + " [[" + time + "]", kMaxTitle);
  }
  switch (style) {
    case kLettersPrompt: {
      SendToCaller(t, "[NewLine][NewLine][Yellow on Black]" + m.title + ": [[");
      WriteLocal(t, "[NewLine][NewLine][Yellow on Black]" + m.title + ":  [[");
      std::string letters;
      for (int k = 0; k < m.count; ++k) {
        if (k > 0) letters += ' ';
        letters += m.entries[static_cast<size_t>(k)].substr(0, 1);
      }
      // The first "]" closes the colour tag and the second is shown: entries Quit and Help give
      // "[Q H]: ".
      ShowBothSides(t, "[lightgrey on black]" + letters + "[yellow on black]]: [Lightgrey on black]");
      return ReadAnswer(t);
    }
    case kTitlePrompt:
      ShowBothSides(t, "[NewLine][NewLine][Yellow on Black]" + m.title + ":[Cyan on Black] ");
      return ReadAnswer(t);
    case kHotKeyBar:
      return std::string(1, static_cast<char>(HotKeyBar(t, m)));
    case kFullMenu:
      ShowBothSides(t, "[NewLine][NewLine][Yellow on Black]" + m.title + ":");
      SendText(t, "\r\n");
      LocalWrite(t, "\r\n");
      ShowEntryList(t, m, widest, columns);
      SendToCaller(t, "[NewLine][White on Black]" + m.prompt + "[Cyan on Black] ");
      WriteLocal(t, "[NewLine][White on Black]" + m.prompt + "[cyan on black] ");
      return ReadAnswer(t);
    default:
      // No menu: nothing is shown, and the answer is read as in the others.
      return ReadAnswer(t);
  }
}

}  // namespace quelm
