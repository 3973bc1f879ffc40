// Console output at the cursor: lines, wrapping and scrolling in the window.
#include <gtest/gtest.h>

#include "kit/tests/kit_test_support.h"

namespace quelm::kit {
namespace {

// The text starts at column 5, but the newline returns to column 1, the window's left edge, not to
// where the line began. "Select ? " and "x" then fill columns 1 to 10, leaving the cursor at 11.
TEST(ConsoleTest, LinesStartAtTheWindowsLeftEdgeAndUseTheTextAttribute) {
  TerminalScreen t;
  Screen& s = *t.screen;
  s.SetTextAttr(0x03);
  s.GotoXY(5, 22);
  s.WriteLine("menu");
  s.Write("Select ? ");
  s.Write("x");
  EXPECT_EQ(Row(s, 22), "    menu");
  EXPECT_EQ(Row(s, 23), "Select ? x");
  EXPECT_EQ(s.model().At(5, 22).attr, 0x03);
  EXPECT_EQ(s.model().cursor_column, 11);
  EXPECT_EQ(s.model().cursor_row, 23);
}

TEST(ConsoleTest, WrapsAtTheWindowsRightEdgeAndScrollsOnlyTheWindow) {
  TerminalScreen t;
  Screen& s = *t.screen;
  s.WriteAt(1, 4, 0x07, "outside above");
  s.WriteAt(1, 8, 0x07, "outside below");
  s.SetWindow(11, 5, 20, 7);  // 10 columns, 3 rows
  s.Write("0123456789ABCDE");
  EXPECT_EQ(s.model().TextAt(11, 5, 10), "0123456789");
  EXPECT_EQ(s.model().TextAt(11, 6, 10), "ABCDE     ");
  // The first newline moves to row 7, the window's last. The second has no row left, so the window
  // scrolls by one and "line4" goes onto the emptied row.
  s.Write("\nline3\nline4");
  EXPECT_EQ(s.model().TextAt(11, 5, 10), "ABCDE     ") << "the first row scrolled out";
  EXPECT_EQ(s.model().TextAt(11, 6, 10), "line3     ");
  EXPECT_EQ(s.model().TextAt(11, 7, 10), "line4     ");
  EXPECT_EQ(Row(s, 4), "outside above");
  EXPECT_EQ(Row(s, 8), "outside below");
  EXPECT_EQ(s.model().At(10, 5).ch, ' ');
}

// Filling column 80 must not move to the next row by itself. If it did, the newline that follows
// would move down once more and "next" would land on row 3.
TEST(ConsoleTest, AFullLineThatEndsTakesOneRow) {
  TerminalScreen t;
  Screen& s = *t.screen;
  s.WriteLine(std::string(80, '='));
  s.WriteLine("next");
  EXPECT_EQ(Row(s, 1), std::string(80, '='));
  EXPECT_EQ(Row(s, 2), "next");
}

TEST(ConsoleTest, TheBottomOfTheScreenScrollsTheWholeScreen) {
  TerminalScreen t;
  Screen& s = *t.screen;
  for (int i = 1; i <= 26; ++i) s.WriteLine("line " + std::to_string(i));
  EXPECT_EQ(Row(s, 1), "line 3");
  EXPECT_EQ(Row(s, 24), "line 26");
  EXPECT_EQ(Row(s, 25), "");
  EXPECT_EQ(s.model().cursor_row, 25);
}

TEST(ConsoleTest, CarriageReturnAndClearToEndOfLineRewriteALineInPlace) {
  TerminalScreen t;
  Screen& s = *t.screen;
  s.Write("Processing ALEXANDRA");
  s.Write("\rProcessing BOB");
  // The shorter name covers only "ALE", so "XANDRA" would remain in columns 15 to 20 without this.
  s.ClearToEndOfLine();
  EXPECT_EQ(Row(s, 1), "Processing BOB");
  // The cursor stayed at column 15 after the clearing. Two steps back put it at 13, on the O, and
  // the steps themselves erase nothing.
  s.Write("\b\bX");
  EXPECT_EQ(Row(s, 1), "Processing BXB");
}

TEST(ConsoleTest, BellBeepsAndIsNotShown) {
  TerminalScreen t;
  Screen& s = *t.screen;
  s.Write("\a\a\aERROR");
  EXPECT_EQ(t.display->beeps, 3);
  EXPECT_EQ(Row(s, 1), "ERROR");
}

TEST(ConsoleTest, ClearScreenFillsWithTheTextAttributeAndHomesTheCursor) {
  TerminalScreen t;
  Screen& s = *t.screen;
  s.GotoXY(40, 12);
  s.Write("text");
  s.SetTextAttr(0x17);
  s.ClearScreen();
  EXPECT_EQ(Row(s, 12), "");
  // A corner cell that no text touched, so its colour can only come from the clearing.
  EXPECT_EQ(s.model().At(80, 25).attr, 0x17);
  EXPECT_EQ(s.model().cursor_column, 1);
  EXPECT_EQ(s.model().cursor_row, 1);
}

}  // namespace
}  // namespace quelm::kit
