// The browser's screens: the panel, the command prompt, the message box and
// the question box, and the wait for a terminal large enough for them.
#include <algorithm>
#include <string>

#include "common/helpers.h"
#include "editor/browser.h"

namespace quelm::editor {
namespace {

constexpr uint8_t kCyanOnBlack = screen::ColourAttribute(screen::kCyan, screen::kBlack);
// Rows 15 to 19 lie between the panel, whose frame ends at row 14, and the menu at row 22, so an
// open box hides neither the account nor the commands.
constexpr int kBoxTop = 15, kBoxBottom = 19;

// Each name carries the blank that parts it from the day; the numeric branch of LastUseText adds
// the same blank itself.
const char* const kMonthNames[12] = {" Jan", " Feb", " Mar", " Apr", " May", " Jun",
                                     " Jul", " Aug", " Sep", " Oct", " Nov", " Dec"};

// Must agree with the switch in Browse: a letter missing here beeps and never gets there, and one
// missing there is accepted and then does nothing.
bool IsCommandLetter(uint8_t upper) {
  switch (upper) {
    case 'D': case 'F': case 'L': case 'N': case 'P': case 'Q': case 'S': case 'T':
      return true;
    default:
      return false;
  }
}

// ASCII only and independent of the locale: 'q' (113) becomes 'Q' (81), and other bytes pass
// unchanged.
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// The error sound (800 Hz for 150 ms, then 600 Hz for 100 ms) is one bell:
// a terminal plays no tones.
void ErrorBeep(Browser& b) { b.screen.Beep(); }

// The end of input is remembered in stopping, so later calls return at once without touching the
// keyboard. Callers test stopping rather than the key.
screen::Key ReadOneKey(Browser& b) {
  if (b.stopping) return screen::Key::Named(screen::KeyName::kInputEnded);
  screen::Key key = b.screen.ReadKey();
  if (key.Is(screen::KeyName::kInputEnded)) b.stopping = true;
  return key;
}

}  // namespace

// Centres the text but never gets narrower than columns 34 to 46. "Name not found" (14 characters)
// gives 31 to 50, with the text in columns 34 to 47.
BoxColumns MessageBoxColumns(int text_length) {
  BoxColumns box;
  box.left = std::min(38 - text_length / 2, 34);
  box.right = std::max(text_length / 2 + 43, 46);
  return box;
}

BoxColumns AskBoxColumns(int prompt_length, int width) {
  BoxColumns box;
  box.left = std::min(38 - (prompt_length + width) / 2, 34);
  // Rounded up, unlike the left side, so that an odd sum keeps a free column before the frame.
  // Prompt 20 and width 11 give columns 23 to 59: the prompt starts at 26, and after one blank the
  // field fills 47 to 57.
  box.right = std::max((prompt_length + width + 1) / 2 + 43, 46);
  return box;
}

std::string LastUseText(const StoreDateTime& date) {
  // A month outside 1 to 12 (a zero date) shows as its number, so a damaged
  // date is visible rather than hidden behind a made-up name.
  std::string month = (date.Month >= 1 && date.Month <= 12)
                          ? kMonthNames[date.Month - 1]
                          : " " + TwoDigits(date.Month);
  return TwoDigits(date.Day) + month + " " + std::to_string(date.Year);
}

void ShowAccount(Browser& b) {
  kit::Screen& s = b.screen;
  s.ClearScreen();
  s.GotoXY(1, 3);
  s.WriteLine("                               -=( QMEdit )=-");
  s.WriteLine("");
  s.WriteLine(std::string("                       The Quelm User Editor vers ") + kEditorVersion);
  s.OpenBox(10, 7, 70, 14, screen::kCyan, screen::kBlack, 3);

  // Between commands the files may be closed, and then the count that GiveFilesBack took just
  // before closing them stands in.
  const int32_t used = IsOpen(b.files.Data) ? CountUsedRecords(b.files) : b.accounts;
  if (b.has_current) {
    s.WriteAt(12, 10, kCyanOnBlack,
              "  Record : " + std::to_string(b.rec_no) + "/" + std::to_string(used));
    s.WriteAt(12, 9, kCyanOnBlack, "    User : " + b.current.Name);
    s.WriteAt(44, 10, kCyanOnBlack, "Last Use : " + LastUseText(b.current.LastUse));
    s.WriteAt(12, 11, kCyanOnBlack, " Balance : " + std::to_string(b.current.Balance) + " mins");
  } else {
    s.WriteAt(12, 10, kCyanOnBlack, "  Record : 0/" + std::to_string(used));
    s.WriteAt(12, 9, kCyanOnBlack, "    User : ");
    s.WriteAt(44, 10, kCyanOnBlack, "Last Use : ");
    s.WriteAt(12, 11, kCyanOnBlack, " Balance : ");
  }
  s.WriteAt(12, 13, kCyanOnBlack,
            "Total mins stored in all accounts : " + std::to_string(b.StoredTotal) + " mins");
  s.GotoXY(1, 20);
}

uint8_t ReadCommand(Browser& b, const std::string& menu) {
  kit::Screen& s = b.screen;
  s.GotoXY(5, 22);
  s.WriteLine(menu);
  s.GotoXY(5, 23);
  s.Write("Select ? ");
  // "Select ? " is 9 characters long and starts at column 5, so the echo lands in column 14.
  const int echo_column = 5 + 9;
  for (;;) {
    screen::Key key = ReadOneKey(b);
    // Tested before the key is used: the 0 is no command, and Browse ends on stopping.
    if (b.stopping) return 0;
    // Cursor and function keys have no character: never a command.
    const bool is_command = key.IsChar() && IsCommandLetter(Upper(key.ch));
    if (!is_command) ErrorBeep(b);
    // The echo stays in the one place after the prompt, so a run of wrong
    // keys cannot wrap the line and scroll the panel away.
    if (key.IsChar() && key.ch >= 32) {
      s.GotoXY(echo_column, 23);
      s.Write(std::string(1, static_cast<char>(key.ch)));
    }
    if (is_command) return key.ch;
  }
}

void ShowMessage(Browser& b, const std::string& text) {
  kit::Screen& s = b.screen;
  ErrorBeep(b);
  BoxColumns box = MessageBoxColumns(static_cast<int>(text.size()));
  s.OpenGrowingBox(box.left, kBoxTop, box.right, kBoxBottom, screen::kCyan, screen::kBlack, 1);
  s.WriteAt(box.left + 3, 16, kCyanOnBlack, text);
  s.WriteAt(34, 18, kCyanOnBlack, "Press Any Key");
  ReadOneKey(b);
  // Brings back what the box covered; CommandTime relies on this and returns after a wrong number
  // without redrawing the panel.
  s.CloseBox();
}

AskResult AskText(Browser& b, const std::string& prompt, const std::string& default_text,
                  int width) {
  kit::Screen& s = b.screen;
  const std::string shown_prompt = prompt.substr(0, 80);
  const std::string shown_default = default_text.substr(0, 80);
  BoxColumns box = AskBoxColumns(static_cast<int>(shown_prompt.size()), width);
  s.OpenGrowingBox(box.left, kBoxTop, box.right, kBoxBottom, screen::kCyan, screen::kBlack, 1);

  AskResult result;
  if (b.stopping) {
    result.text = shown_default;
  } else {
    // The field is edited in the panel's colours; the attribute in force before is put back so
    // that later plain writes keep theirs.
    const uint8_t console_attr = s.text_attr();
    s.SetTextAttr(kCyanOnBlack);
    kit::LineEditResult edit = s.LineEdit(box.left + 3, 17, width, shown_prompt + " ", 0,
                                          shown_default);
    s.SetTextAttr(console_attr);
    // Callers must look at stopping before they use the text, since input that ended halfway
    // through an edit is no answer.
    if (edit.input_ended) b.stopping = true;
    result.text = edit.text;
    result.accepted = edit.accepted;
  }
  s.CloseBox();
  return result;
}

bool WaitForFullTerminal(kit::Screen& s) {
  for (;;) {
    int columns = 0, rows = 0;
    s.ClearScreen();
    // Both measures must suffice: 100 columns by 20 rows still waits.
    if (!s.TerminalSize(&columns, &rows) || (columns >= screen::kScreenColumns && rows >= screen::kScreenRows)) {
      return true;
    }
    // Inside what the terminal shows, so the text wraps where it can be read.
    s.SetWindow(1, 1, std::min(columns, screen::kScreenColumns), std::min(rows, screen::kScreenRows));
    s.WriteLine("QMEdit needs a terminal of " + std::to_string(screen::kScreenColumns) + " columns and " +
                std::to_string(screen::kScreenRows) + " rows");
    s.WriteLine("This one has " + std::to_string(columns) + " columns and " + std::to_string(rows) + " rows.");
    s.Write("Make it larger, or press Q or Esc to quit.");
    screen::Key key;
    // Other keys are ignored here; when the call returns false the outer loop clears the screen
    // and measures again.
    while (s.ReadKeyOrResize(&key)) {
      if (key.Is(screen::KeyName::kInputEnded) || key.Is(screen::KeyName::kEscape) ||
          (key.IsChar() && Upper(key.ch) == 'Q')) {
        return false;
      }
    }
  }
}

// The 13 of an emptied field is kept apart from 'N' because callers differ: CommandDelete acts
// only on 'Y', so 13 keeps the account, while CommandSearch leaves only on 'N', so 13 searches
// again.
uint8_t AskLetter(Browser& b, const std::string& question) {
  for (;;) {
    AskResult answer = AskText(b, question, "N", 1);
    if (b.stopping) return 'N';
    uint8_t c = answer.text.empty() ? 13 : Upper(static_cast<uint8_t>(answer.text[0]));
    if (c == 'Y' || c == 'N' || c == 13) return c;
    // A wrong letter beeps and opens a fresh box, again with "N" in the field.
    ErrorBeep(b);
  }
}

}  // namespace quelm::editor
