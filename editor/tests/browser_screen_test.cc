// The browser's screens on the screen model: the panel, the command prompt,
// and the message and question boxes with their arithmetic.
#include <gtest/gtest.h>

#include "editor/tests/browser_fixture.h"

namespace quelm::editor {
namespace {

constexpr uint8_t kCyanOnBlack = screen::ColourAttribute(screen::kCyan, screen::kBlack);

// Returns the raw cell byte as unsigned, so frame codes above 127 compare equal to plain numbers
// such as 214.
uint8_t CharAt(const BrowserFixture& f, int column, int row) {
  return f.screen->model().At(column, row).ch;
}

// Fills the browser's fields by hand and draws once, without Browse. The fixture stores accounts
// with a last use of 14 Jun 1993, so seeing 05 Jan 1991 shows that the panel takes its values from
// current and not from the file.
TEST(ShowAccount, PanelOfAnAccountLastUsedOnFifthJanuary1991) {
  BrowserFixture f({{"Adams", 10}, {"John Smith", 120}, {"Wilson", 7}});
  Browser& b = *f.browser;
  b.current.Name = "John Smith";
  b.current.LastUse.Year = 1991;
  b.current.LastUse.Month = 1;
  b.current.LastUse.Day = 5;
  b.current.Balance = 120;
  b.key = "John Smith";
  b.rec_no = 2;
  b.has_current = true;
  ShowAccount(b);

  EXPECT_EQ(f.Trim(f.screen->model().RowText(3)), "                               -=( QMEdit )=-");
  EXPECT_EQ(f.Trim(f.screen->model().RowText(4)), "");
  EXPECT_EQ(f.Trim(f.screen->model().RowText(5)),
            "                       The Quelm User Editor vers 2.00");
  EXPECT_EQ(f.Now(12, 9, 21), "    User : John Smith");
  // The 2 is the rec_no set above; the 3 matches the number of accounts stored.
  EXPECT_EQ(f.Now(12, 10, 14), "  Record : 2/3");
  EXPECT_EQ(f.Now(44, 10, 22), "Last Use : 05 Jan 1991");
  EXPECT_EQ(f.Now(12, 11, 19), " Balance : 120 mins");
  // The total was summed by the fixture when it stored the accounts: 10 + 120 + 7 = 137.
  EXPECT_EQ(f.Now(12, 13, 44), "Total mins stored in all accounts : 137 mins");
  EXPECT_EQ(f.screen->model().At(12, 9).attr, kCyanOnBlack);
  EXPECT_EQ(f.screen->model().At(44, 10).attr, kCyanOnBlack);

  // Frame style 3: single across, double down, columns 10 to 70, rows 7 to 14.
  EXPECT_EQ(CharAt(f, 10, 7), 214);
  EXPECT_EQ(CharAt(f, 70, 7), 183);
  EXPECT_EQ(CharAt(f, 10, 14), 211);
  EXPECT_EQ(CharAt(f, 70, 14), 189);
  EXPECT_EQ(CharAt(f, 40, 7), 196);
  EXPECT_EQ(CharAt(f, 10, 10), 186);
  EXPECT_EQ(f.screen->model().At(10, 7).attr, kCyanOnBlack);
  // Drawing leaves the cursor at the start of row 20, below the frame, which ends at row 14.
  EXPECT_EQ(f.screen->model().cursor_column, 1);
  EXPECT_EQ(f.screen->model().cursor_row, 20);
}

TEST(ShowAccount, LastUseDates) {
  struct Case { uint16_t year, month, day; const char* text; };
  // Day is padded to two digits and year is not padded. A month with no name, here 0 or 13, is
  // printed as a two-digit number instead.
  const Case kCases[] = {
      {1991, 1, 5, "05 Jan 1991"},
      {2024, 12, 31, "31 Dec 2024"},
      {1999, 9, 10, "10 Sep 1999"},
      {0, 0, 0, "00 00 0"},       // a zero date shows its numbers
      {2001, 13, 2, "02 13 2001"},
  };
  for (const Case& c : kCases) {
    StoreDateTime d;
    d.Year = c.year;
    d.Month = c.month;
    d.Day = c.day;
    EXPECT_EQ(LastUseText(d), c.text) << c.text;
  }
}

TEST(ShowAccount, NoCurrentAccountShowsNoneAndRecordZero) {
  BrowserFixture f({});
  ShowAccount(*f.browser);
  EXPECT_EQ(f.PanelUser(), "    User :");
  EXPECT_EQ(f.PanelRecord(), "  Record : 0/0");
  EXPECT_EQ(f.Trim(f.Now(44, 10, 26)), "Last Use :");
  // Without an account the "mins" goes away along with the amount, while the total keeps its unit
  // and shows 0.
  EXPECT_EQ(f.PanelBalance(), " Balance :");
  EXPECT_EQ(f.PanelTotal(), "Total mins stored in all accounts : 0 mins");
}

// In the 14-character case the box is the text plus 6 cells: 31 to 50 is 20. A question box adds
// the prompt and the field before the same 6: 20 + 8 + 6 = 34 cells, 24 to 57, and 25 + 36 + 6 =
// 67 cells, 8 to 74.
TEST(BoxArithmetic, ExamplesAndLimits) {
  BoxColumns m = MessageBoxColumns(14);  // "Name not found"
  EXPECT_EQ(m.left, 31);
  EXPECT_EQ(m.right, 50);
  m = MessageBoxColumns(4);  // short texts keep the box at its least width
  EXPECT_EQ(m.left, 34);
  EXPECT_EQ(m.right, 46);
  BoxColumns a = AskBoxColumns(20, 8);  // "Enter new balance : " in 8 cells
  EXPECT_EQ(a.left, 24);
  EXPECT_EQ(a.right, 57);
  a = AskBoxColumns(15, 1);  // "Search again ? "
  EXPECT_EQ(a.left, 30);
  EXPECT_EQ(a.right, 51);
  a = AskBoxColumns(25, 36);  // "User Name to search for ?"
  EXPECT_EQ(a.left, 8);
  EXPECT_EQ(a.right, 74);
}

TEST(ShowMessage, BoxAtItsPlaceThenTheScreenComesBack) {
  BrowserFixture f({{"Adams", 10}});
  f.Run("");  // the panel of Adams
  const std::string before = f.screen->model().RowText(16) + f.screen->model().RowText(18);
  int beeps = f.display->beeps;
  // Drops the snapshots taken during Run, so that seen[0] below is the box.
  f.keys->seen.clear();
  // Running out of keys sets stopping, so it is cleared before the box has to wait for a key.
  f.browser->stopping = false;
  f.keys->Type("x");
  ShowMessage(*f.browser, "Name not found");

  // The snapshot is taken before the key is handed over, so it shows the box still open. Rows
  // count from 1 but characters from 0: column 31 is index 30.
  ASSERT_EQ(f.keys->seen.size(), 1u);
  const auto& rows = f.keys->seen[0];
  EXPECT_EQ(static_cast<uint8_t>(rows[15][30]), 218);  // column 31
  EXPECT_EQ(static_cast<uint8_t>(rows[15][49]), 191);  // column 50
  EXPECT_EQ(static_cast<uint8_t>(rows[19][30]), 192);
  EXPECT_EQ(static_cast<uint8_t>(rows[19][49]), 217);
  EXPECT_EQ(rows[16].substr(33, 14), "Name not found");  // column 34
  EXPECT_EQ(rows[18].substr(33, 13), "Press Any Key");
  EXPECT_EQ(f.display->beeps, beeps + 1);
  EXPECT_EQ(f.keys->left(), 0u);
  EXPECT_EQ(f.screen->model().RowText(16) + f.screen->model().RowText(18), before);
  EXPECT_EQ(f.screen->open_boxes(), 1);  // only the panel's
}

TEST(AskText, BalanceBoxAndField) {
  BrowserFixture f({{"Adams", 10}});
  f.Run("");
  f.browser->stopping = false;
  f.keys->seen.clear();
  // Editing starts behind the default, so two backspaces remove "10" before 77 is typed.
  f.keys->Type("\b\b77\r");
  AskResult r = AskText(*f.browser, "Enter new balance : ", "10", 8);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.text, "77");

  const auto& rows = f.keys->seen[0];
  EXPECT_EQ(static_cast<uint8_t>(rows[15][23]), 218);  // column 24
  EXPECT_EQ(static_cast<uint8_t>(rows[15][56]), 191);  // column 57
  EXPECT_EQ(static_cast<uint8_t>(rows[19][56]), 217);
  // The prompt is 20 characters; the last three compared are a blank and the default "10".
  EXPECT_EQ(rows[17].substr(26, 23), "Enter new balance :  10");  // column 27
  EXPECT_EQ(f.PanelUser(), "    User : Adams");  // the box is gone, the panel back
  EXPECT_EQ(f.Trim(f.Now(20, 17, 40)), "");
}

TEST(AskText, EscapeGivesTheDefaultBack) {
  BrowserFixture f({});
  // The typed 99 is discarded: Escape returns the default text, and only accepted tells it from an
  // Enter on the unchanged field.
  f.keys->Type("99\x1b");
  AskResult r = AskText(*f.browser, "Enter new balance : ", "10", 8);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.text, "10");
}

TEST(ReadCommand, WrongKeysBeepAndEchoCommandLettersReturn) {
  BrowserFixture f({});
  f.keys->Add(screen::Key::Char('x'));
  f.keys->Add(screen::Key::Named(screen::KeyName::kUp));
  f.keys->Add(screen::Key::F(4));
  f.keys->Add(screen::Key::Named(screen::KeyName::kEnter));
  f.keys->Add(screen::Key::Char('t'));
  // The four wrong keys are consumed inside this one call. The letter comes back in the case it
  // was typed, so callers must handle both 't' and 'T'.
  EXPECT_EQ(ReadCommand(*f.browser, kCommandMenu), 't');
  EXPECT_EQ(f.display->beeps, 4);
  EXPECT_EQ(f.Trim(f.screen->model().RowText(22)), std::string("    ") + kCommandMenu);
  // Read 1 is the second key, so its snapshot shows the echo left by the first.
  EXPECT_EQ(f.SeenAt(1, 5, 23, 10), "Select ? x");
  EXPECT_EQ(f.Now(5, 23, 10), "Select ? t");

  f.keys->Type("Q");
  EXPECT_EQ(ReadCommand(*f.browser, kCommandMenu), 'Q');
  EXPECT_EQ(ReadCommand(*f.browser, kCommandMenu), 0);  // no key will come
  EXPECT_TRUE(f.browser->stopping);
}

TEST(AskLetter, AnswersAndTheQuestionAgain) {
  struct Case { const char* typed; uint8_t answer; int beeps; };
  // Unlike ReadCommand, the answer comes back in upper case. In the seventh case x and q are each
  // refused with a beep and asked again, then y gives 'Y' after 2 beeps. Escape and running out of
  // keys both give 'N', so neither confirms a deletion.
  const Case kCases[] = {
      {"\r", 'N', 0},          // Enter on the untouched default N
      {"y\r", 'Y', 0},
      {"Y\r", 'Y', 0},
      {"n\r", 'N', 0},
      {"\x1b", 'N', 0},
      {"\b\r", 13, 0},         // an emptied field is a carriage return
      {"x\rq\ry\r", 'Y', 2},
      {"", 'N', 0},            // no key will come
  };
  for (const Case& c : kCases) {
    // A new fixture for each case starts the beep count at 0.
    BrowserFixture f({});
    f.keys->Type(c.typed);
    EXPECT_EQ(AskLetter(*f.browser, "Delete this record! ?"), c.answer) << c.typed;
    EXPECT_EQ(f.display->beeps, c.beeps) << c.typed;
    // No panel was drawn here, so a closed question leaves 0 boxes, not the 1 seen after
    // ShowMessage.
    EXPECT_EQ(f.screen->open_boxes(), 0) << c.typed;
  }
}

}  // namespace
}  // namespace quelm::editor
