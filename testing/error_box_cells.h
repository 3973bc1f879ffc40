// The store's error box as a sysop sees it, read from the cells of a screen
// model: the door (in ANSI) and the kit draw the same box, so their tests
// share the box they show and the cells it must land on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/screen/screen_model.h"
#include "store/store.h"

namespace quelm::testing {

inline StoreErrorBox SampleStoreErrorBox() {
  StoreErrorBox box;
  box.Title = " Record Store Error ";
  box.ErrorLine = "1003: Check the disk";
  box.StatusLine = "See QMSTORE.ERR for more information";
  box.StatusColumn = 21;
  return box;
}

// The double frame from column 5 to 75 and row 18 to 23, bright white, with
// the sample box's texts on their rows and the screen 'x' beside it.
inline void ExpectSampleStoreErrorBoxCells(const screen::ScreenModel& m) {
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
  EXPECT_EQ(m.TextAt(1, 18, 4), "xxxx");
  EXPECT_EQ(m.TextAt(76, 23, 5), "xxxxx");
}

}  // namespace quelm::testing
