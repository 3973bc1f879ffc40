// The 80 by 25 text screen as the programs see it: a code page 437 character
// and an attribute per cell, and the cursor. Columns and rows count from 1,
// as on the PC screen. Writes outside the screen are dropped, so callers may
// draw near an edge without checking.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/screen/attributes.h"

namespace quelm::screen {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kNormalAttr;
  bool operator==(const Cell& o) const { return ch == o.ch && attr == o.attr; }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

struct Rect {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
};

class ScreenModel {
 public:
  static bool OnScreen(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
  }

  Cell At(int column, int row) const;  // a blank cell off the screen
  void Put(int column, int row, uint8_t ch, uint8_t attr);
  void Fill(const Rect& area, uint8_t ch, uint8_t attr);

  // The characters of a row (80 bytes), or of part of it.
  std::string RowText(int row) const;
  std::string TextAt(int column, int row, int length) const;

  int cursor_column = 1;
  int cursor_row = 1;

 private:
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
};

// The area clipped to the screen; false when nothing of it is on the screen.
bool ClipToScreen(const Rect& area, Rect* clipped);

}  // namespace quelm::screen
