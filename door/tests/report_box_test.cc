// The store's error box as the door draws it on the local screen in ANSI:
// the bytes played into a screen model, then the frame and the texts read
// from the cells where a sysop sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/run.h"
#include "platform/screen/screen_model.h"
#include "testing/error_box_cells.h"
#include "testing/fake_platform.h"

namespace quelm {
namespace {

using screen::Rect;
using screen::ScreenModel;
using screen::kNormalAttr;
using screen::kScreenRows;
using screen::kScreenColumns;

// A PC's ANSI driver as far as the box uses it: the cursor (ESC [ row ; column
// H), colours (ESC [ ... m), erase to the end of the row (ESC [ K); the bell
// and other controls show nothing.
void PlayAnsi(const std::string& bytes, ScreenModel* m) {
  uint8_t attr = kNormalAttr;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = bytes.find_first_of("HmK", i + 2);
      ASSERT_NE(end, std::string::npos) << bytes.substr(i);
      std::vector<int> numbers{0};
      for (size_t k = i + 2; k < end; ++k) {
        if (bytes[k] == ';') {
          numbers.push_back(0);
        } else {
          numbers.back() = numbers.back() * 10 + (bytes[k] - '0');
        }
      }
      if (bytes[end] == 'H') {
        m->cursor_row = numbers[0];
        m->cursor_column = numbers.size() > 1 ? numbers[1] : 1;
      } else if (bytes[end] == 'm') {
        // ANSI numbers its colours red first, the PC blue first.
        const int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int n : numbers) {
          if (n == 0) attr = kNormalAttr;
          if (n == 1) attr |= 0x08;
          if (n >= 30 && n <= 37) attr = static_cast<uint8_t>((attr & 0xF8) | kPcColour[n - 30]);
          if (n >= 40 && n <= 47) attr = static_cast<uint8_t>((attr & 0x8F) | kPcColour[n - 40] << 4);
        }
      } else {
        m->Fill(Rect{m->cursor_column, m->cursor_row, kScreenColumns, m->cursor_row}, ' ', attr);
      }
      i = end;
    } else if (b >= 32) {
      m->Put(m->cursor_column++, m->cursor_row, b, attr);
    }
  }
}

TEST(DoorReportBoxTest, DoubleFrameFromRow18To23WithTheTextsOnTheirRows) {
  testing::FakePlatform os(testing::Output::kStdoutKept);
  DoorState door;
  door.os = &os;
  door.term.os = &os;
  door.term.port = kLocalModePort;
  AnsiReportScreen report(door);

  ScreenModel m;
  const std::string row(80, 'x');
  for (int r = 1; r <= kScreenRows; ++r) m.Fill(Rect{1, r, 80, r}, 'x', 0x03);
  report.ShowBox(testing::SampleStoreErrorBox());
  PlayAnsi(os.out, &m);

  testing::ExpectSampleStoreErrorBoxCells(m);
  for (int r : {16, 17, 24, 25}) EXPECT_EQ(m.RowText(r), row) << r;

  os.out.clear();
  report.Restore();
  PlayAnsi(os.out, &m);
  EXPECT_EQ(m.RowText(24), std::string(80, ' ')) << "the row below the box is cleared";
  EXPECT_EQ(m.At(1, 24).attr, kNormalAttr);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(m.cursor_row, 24);
  EXPECT_EQ(m.At(5, 23).ch, 200) << "the box stays";
  EXPECT_EQ(m.RowText(25), row);
}

}  // namespace
}  // namespace quelm
