// Box windows: frames, what they save and put back, nesting, growing.
#include <gtest/gtest.h>

#include "kit/tests/kit_test_support.h"

namespace quelm::kit {
namespace {

using screen::ScreenModel;
using screen::kBlack;
using screen::kBlue;
using screen::kCyan;
using screen::kScreenColumns;
using screen::kScreenRows;
using screen::kWhite;

// A screen full of distinct characters and colours, so a wrong restore shows.
void FillPattern(Screen& s) {
  // Builds each row from printable characters 33 to 122, so no cell is ever a blank and a test can
  // tell an untouched cell from one a box has cleared. Cell 1,1 gets '!' + 8, which is ')'. The
  // next row starts seven characters further on, and the row number serves as the attribute, so a
  // restore shifted by a row shows in the colour too.
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column)
      text += static_cast<char>('!' + (row * 7 + column) % 90);
    s.WriteAt(1, row, static_cast<uint8_t>(row), text);
  }
}

// Compares cells only. The cursor is part of the model but is not looked at here, so a test that
// cares about it has to check it separately.
bool SameCells(const ScreenModel& a, const ScreenModel& b) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      if (a.At(column, row) != b.At(column, row)) return false;
  return true;
}

TEST(BoxTest, FrameCharactersOfEachStyleAndAClearedInside) {
  struct Case { int style; uint8_t tl, tr, bl, br, across, down; };
  const Case kCases[] = {
      {1, 218, 191, 192, 217, 196, 179},  // ┌ ┐ └ ┘ ─ │
      {3, 214, 183, 211, 189, 196, 186},  // ╓ ╖ ╙ ╜ ─ ║
      {2, 201, 187, 200, 188, 205, 186},  // ╔ ╗ ╚ ╝ ═ ║
      {4, 213, 184, 212, 190, 205, 179},  // ╒ ╕ ╘ ╛ ═ │
  };
  for (const Case& c : kCases) {
    // A fresh screen for each style, so no frame is drawn over the one before it.
    TerminalScreen t;
    Screen& s = *t.screen;
    FillPattern(s);
    ASSERT_TRUE(s.OpenBox(10, 7, 70, 14, kCyan, kBlack, c.style));
    const ScreenModel& m = s.model();
    EXPECT_EQ(m.At(10, 7).ch, c.tl) << c.style;
    EXPECT_EQ(m.At(70, 7).ch, c.tr) << c.style;
    EXPECT_EQ(m.At(10, 14).ch, c.bl) << c.style;
    EXPECT_EQ(m.At(70, 14).ch, c.br) << c.style;
    EXPECT_EQ(m.At(11, 7).ch, c.across);
    EXPECT_EQ(m.At(69, 14).ch, c.across);
    EXPECT_EQ(m.At(10, 8).ch, c.down);
    EXPECT_EQ(m.At(70, 13).ch, c.down);
    EXPECT_EQ(m.At(10, 7).attr, 0x03);
    // The inside runs from column 11 to 69, which is 59 cells.
    EXPECT_EQ(m.TextAt(11, 8, 59), std::string(59, ' '));
    EXPECT_EQ(m.At(40, 10).attr, 0x03);
    // Works only because the pattern holds no blanks: a box cleared one column too wide would
    // leave a space here.
    EXPECT_NE(m.At(9, 7).ch, ' ') << "the cell left of the box is untouched";
    EXPECT_NE(m.At(71, 14).ch, ' ');
  }
}

TEST(BoxTest, CloseBoxPutsBackTheAreaAndTheCursor) {
  TerminalScreen t;
  Screen& s = *t.screen;
  FillPattern(s);
  s.GotoXY(1, 20);
  // This must be a copy. model() returns a reference to the live model, which would change along
  // with the box and make the comparison pass whatever CloseBox did.
  ScreenModel before = s.model();
  ASSERT_TRUE(s.OpenBox(31, 15, 50, 19, kCyan, kBlack, 1));
  s.WriteAt(34, 16, 0x03, "Name not found");
  // Moves the cursor into the box and writes there, so CloseBox has a changed cursor to put back
  // as well as changed cells. Everything written stays within columns 31 to 50 and rows 15 to 19,
  // the area that was saved.
  s.GotoXY(40, 18);
  s.Write("typed");
  s.CloseBox();
  EXPECT_TRUE(SameCells(s.model(), before));
  EXPECT_EQ(s.model().cursor_column, 1);
  EXPECT_EQ(s.model().cursor_row, 20);
  EXPECT_EQ(s.open_boxes(), 0);
  s.CloseBox();  // nothing open: nothing happens
  EXPECT_TRUE(SameCells(s.model(), before));
}

TEST(BoxTest, NestedBoxesCloseInOrder) {
  TerminalScreen t;
  Screen& s = *t.screen;
  FillPattern(s);
  ScreenModel under_all = s.model();
  ASSERT_TRUE(s.OpenBox(10, 7, 70, 14, kCyan, kBlack, 3));
  s.WriteAt(12, 9, 0x03, "    User : AMY");
  ScreenModel under_second = s.model();
  // The two boxes share rows 12 to 14, so the area saved here holds part of the first box. That is
  // why boxes must close in the reverse of the order they opened: each saved area is right only
  // for the screen as it was when its box was drawn.
  ASSERT_TRUE(s.OpenBox(24, 12, 57, 19, kCyan, kBlack, 1));  // overlaps the first
  ScreenModel under_third = s.model();
  ASSERT_TRUE(s.OpenGrowingBox(5, 2, 20, 24, kWhite, kBlue, 2));
  EXPECT_EQ(s.open_boxes(), 3);
  s.CloseBox();
  EXPECT_TRUE(SameCells(s.model(), under_third));
  s.CloseBox();
  EXPECT_TRUE(SameCells(s.model(), under_second));
  // Index 9 is column 10, the left side of the style 3 frame (186, 0xBA). One blank inside cell
  // follows at column 11, then the text written from column 12.
  EXPECT_EQ(Row(s, 9).substr(9, 16), "\xBA     User : AMY");
  s.CloseBox();
  EXPECT_TRUE(SameCells(s.model(), under_all));
}

TEST(BoxTest, ABoxAcrossTheEdgeIsClippedAndStillRestored) {
  TerminalScreen t;
  Screen& s = *t.screen;
  FillPattern(s);
  ScreenModel before = s.model();
  ASSERT_TRUE(s.OpenBox(70, 20, 90, 30, kCyan, kBlack, 1));
  EXPECT_EQ(s.model().At(70, 20).ch, 218);
  // Column 80, row 25 is an inside cell, because the right side at column 90 and the bottom at row
  // 30 fall off the screen. The frame is cut off at the edge, not moved in to fit.
  EXPECT_EQ(s.model().At(80, 25).ch, ' ');
  s.CloseBox();
  EXPECT_TRUE(SameCells(s.model(), before));
  // A refused box saves nothing, so it must not be paired with a CloseBox: that call would close
  // whichever box was opened before it.
  EXPECT_FALSE(s.OpenBox(81, 1, 90, 5, kCyan, kBlack, 1)) << "nothing of it is on the screen";
  EXPECT_FALSE(s.OpenBox(20, 5, 10, 9, kCyan, kBlack, 1)) << "left past right";
  EXPECT_EQ(s.open_boxes(), 0);
}

TEST(BoxTest, ClosingRestoresTheConsoleWindow) {
  TerminalScreen t;
  Screen& s = *t.screen;
  ASSERT_TRUE(s.OpenBox(5, 18, 75, 23, kWhite, kBlack, 2));
  s.SetWindow(7, 19, 73, 22);
  s.CloseBox();
  // The newline after the text scrolls what the console window covers. With the whole screen
  // restored, the text moves from row 25 to row 24.
  s.GotoXY(1, 25);
  s.WriteLine("full width again");
  EXPECT_EQ(Row(s, 24), "full width again") << "the screen scrolled, not a window";
}

TEST(BoxTest, GrowingBoxTakesAFewShortSleepsAndEndsAsThePlainBox) {
  TerminalScreen grown;
  ASSERT_TRUE(grown.screen->OpenGrowingBox(5, 9, 75, 20, kCyan, kBlack, 3));
  // The fake platform adds up the sleeps, so the bounds hold for the whole growth and not for one
  // step.
  EXPECT_GT(grown.platform.slept_ms, 0);
  EXPECT_LT(grown.platform.slept_ms, 100);
  EXPECT_GE(grown.display->shown_now, 3) << "each step is shown";
  TerminalScreen drawn;
  drawn.screen->OpenBox(5, 9, 75, 20, kCyan, kBlack, 3);
  // The smaller frames drawn on the way lie inside the final box, so any piece of them left behind
  // would show as a difference from the box drawn at once.
  EXPECT_TRUE(SameCells(grown.screen->model(), drawn.screen->model()));
}

TEST(BoxTest, TitledBoxCentresItsTitleInTheTopLine) {
  TerminalScreen t;
  Screen& s = *t.screen;
  ASSERT_TRUE(s.OpenTitledBox(5, 18, 75, 23, 0x0F, 2, "Record Store Error",
                              {"", "1003: Check the disk"}));
  // The title is written with one blank on each side, so its 18 characters take 20 cells of the
  // top line.
  EXPECT_EQ(s.model().TextAt(29, 18, 20), " Record Store Error ");
  // The empty first line uses up row 19, the second row of the box, so this text lands on row 20,
  // at left + 2 = 7.
  EXPECT_EQ(s.model().TextAt(7, 20, 20), "1003: Check the disk");
  EXPECT_EQ(s.model().At(5, 18).ch, 201);
}

}  // namespace
}  // namespace quelm::kit
