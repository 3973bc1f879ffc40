// The store's error box as the kit draws it: where the frame and the texts
// land on the screen, and what the restore gives back.
#include "kit/error_box.h"

#include <gtest/gtest.h>

#include "kit/tests/kit_test_support.h"
#include "testing/error_box_cells.h"

namespace quelm::kit {
namespace {

using screen::ScreenModel;
using screen::kNormalAttr;

TEST(ErrorBoxTest, DoubleFrameFromRow18To23WithTheTextsOnTheirRows) {
  TerminalScreen t(" ");
  Screen& s = *t.screen;
  for (int row = 16; row <= 25; ++row) s.WriteAt(1, row, 0x03, std::string(80, 'x'));
  KitReportScreen report(s);
  report.ShowBox(testing::SampleStoreErrorBox());

  const ScreenModel& m = s.model();
  testing::ExpectSampleStoreErrorBoxCells(m);
  for (int row : {16, 17, 24, 25}) EXPECT_EQ(Row(s, row), std::string(80, 'x')) << row;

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
