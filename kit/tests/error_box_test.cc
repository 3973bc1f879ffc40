// The store's error box as the kit draws it: where the frame and the texts
// land on the screen, and what the restore gives back.
#include "kit/error_box.h"

#include <gtest/gtest.h>

#include "kit/tests/kit_test_support.h"

namespace quelm::kit {
namespace {

using screen::ScreenModel;
using screen::kNormalAttr;

TEST(ErrorBoxTest, DoubleFrameFromRow18To23WithTheTextsOnTheirRows) {
  TerminalScreen t(" ");
  Screen& s = *t.screen;
  for (int row = 16; row <= 25; ++row) s.WriteAt(1, row, 0x03, std::string(80, 'x'));
  KitReportScreen report(s);
  StoreErrorBox box;
  box.Title = " Record Store Error ";
  box.ErrorLine = "1003: Check the disk";
  box.StatusLine = "See QMSTORE.ERR for more information";
  box.StatusColumn = 21;
  report.ShowBox(box);

  const ScreenModel& m = s.model();
  struct Expected { int column, row; uint8_t ch; };
  const Expected kFrame[] = {
      {5, 18, 201}, {75, 18, 187}, {5, 23, 200}, {75, 23, 188},  // ╔ ╗ ╚ ╝
      {6, 18, 205}, {74, 23, 205}, {5, 19, 186}, {75, 22, 186},  // ═ ║
  };
  for (const Expected& c : kFrame) {
    EXPECT_EQ(m.At(c.column, c.row).ch, c.ch) << c.column << "," << c.row;
    EXPECT_EQ(m.At(c.column, c.row).attr, 0x0F) << c.column << "," << c.row;
  }
  EXPECT_EQ(m.TextAt(29, 18, 20), " Record Store Error ");
  EXPECT_EQ(m.TextAt(6, 19, 69), std::string(69, ' '));
  EXPECT_EQ(m.TextAt(6, 20, 22), "  1003: Check the disk");
  EXPECT_EQ(m.TextAt(6, 21, 69), std::string(69, ' '));
  EXPECT_EQ(m.TextAt(21, 22, 36), "See QMSTORE.ERR for more information");
  EXPECT_EQ(m.At(8, 20).attr, 0x0F);
  for (int row : {16, 17, 24, 25}) EXPECT_EQ(Row(s, row), std::string(80, 'x')) << row;
  EXPECT_EQ(m.TextAt(1, 18, 4), "xxxx");
  EXPECT_EQ(m.TextAt(76, 23, 5), "xxxxx");

  report.WaitForKey();
  EXPECT_EQ(t.keys->left(), 0u);
  report.Restore();
  EXPECT_EQ(Row(s, 24), "") << "the row below the box is cleared";
  EXPECT_EQ(m.At(1, 24).attr, kNormalAttr);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(m.cursor_row, 24);
  EXPECT_EQ(m.At(5, 23).ch, 200) << "the box stays";
  EXPECT_EQ(Row(s, 25), std::string(80, 'x'));
}

}  // namespace
}  // namespace quelm::kit
