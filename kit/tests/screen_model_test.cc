/*
 * Checks how direct writes, colour attributes and area scrolling act on the cells of the screen
 * model. The tests that touch cells write through a Screen on a fake terminal and read the result
 * back from its model. The colour test needs no screen, as it only calls the attribute helpers.
 */
#include "platform/screen/screen_model.h"

#include <gtest/gtest.h>

#include "kit/tests/kit_test_support.h"

namespace quelm::kit {
namespace {

using screen::BackgroundOf;
using screen::ColourAttribute;
using screen::ForegroundOf;
using screen::kBlack;
using screen::kBlue;
using screen::kCyan;
using screen::kWhite;

TEST(ScreenModelTest, WritesAreClippedAtTheScreensEdges) {
  TerminalScreen t;
  Screen& s = *t.screen;
  // A to E fill columns 76 to 80, and FGH is dropped.
  s.WriteAt(76, 1, 0x1E, "ABCDEFGH");
  EXPECT_EQ(s.model().TextAt(76, 1, 5), "ABCDE");
  EXPECT_EQ(s.model().At(80, 1).attr, 0x1E);
  EXPECT_EQ(Row(s, 2), "") << "nothing wraps onto the next row";

  s.WriteAt(1, 25, 0x07, "bottom");
  s.WriteAt(1, 26, 0x07, "below");
  s.WriteAt(0, 3, 0x07, "Xleft");
  // These three characters would sit at columns -10 to -8, so none of them reaches the screen.
  s.WriteAt(-10, 4, 0x07, "far");
  EXPECT_EQ(Row(s, 25), "bottom");
  EXPECT_EQ(Row(s, 3), "left") << "the part left of column 1 is dropped";
  EXPECT_EQ(Row(s, 4), "");
  EXPECT_EQ(s.model().cursor_column, 1) << "direct writes leave the cursor";
  EXPECT_EQ(s.model().cursor_row, 1);
}

TEST(ScreenModelTest, ColourAttributeIsBackgroundTimesSixteenPlusForeground) {
  EXPECT_EQ(ColourAttribute(kCyan, kBlack), 3);
  // Blue is 1 and white is 15, so 1 * 16 + 15 = 31, or 0x1F.
  EXPECT_EQ(ColourAttribute(kWhite, kBlue), 0x1F);
  EXPECT_EQ(ForegroundOf(0x1F), 15);
  EXPECT_EQ(BackgroundOf(0x1F), 1);
}

TEST(ScreenModelTest, ScrollUpMovesTheAreaOnlyAndBlanksItsBottomRow) {
  TerminalScreen t;
  Screen& s = *t.screen;
  for (int row = 10; row <= 13; ++row) s.WriteAt(1, row, 0x03, "row" + std::to_string(row) + "xxxxxxxx");
  // Columns 4 to 8 hold the two digits and three of the eight x's. Only those move, so row 13
  // keeps "row" and its last five x's around the blanks.
  s.ScrollUp(4, 10, 8, 13);  // the area is columns 4..8 only
  EXPECT_EQ(Row(s, 9), "");
  EXPECT_EQ(Row(s, 10), "row11xxxxxxxx");
  EXPECT_EQ(Row(s, 11), "row12xxxxxxxx");
  EXPECT_EQ(Row(s, 12), "row13xxxxxxxx");
  EXPECT_EQ(Row(s, 13), "row     xxxxx");
  EXPECT_EQ(s.model().At(4, 13).attr, s.text_attr());
  EXPECT_EQ(s.model().At(4, 12).attr, 0x03) << "moved cells keep their colour";
}

}  // namespace
}  // namespace quelm::kit
