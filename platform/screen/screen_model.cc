/*
 * Stores the cells row first and counted from 0, while callers count from 1, so each access
 * subtracts one after its bounds check.
 */
#include "platform/screen/screen_model.h"

#include <algorithm>

namespace quelm::screen {

Cell ScreenModel::At(int column, int row) const {
  if (!OnScreen(column, row)) return Cell{};
  return cells_[row - 1][column - 1];
}

void ScreenModel::Put(int column, int row, uint8_t ch, uint8_t attr) {
  if (!OnScreen(column, row)) return;
  cells_[row - 1][column - 1] = Cell{ch, attr};
}

void ScreenModel::Fill(const Rect& area, uint8_t ch, uint8_t attr) {
  Rect r;
  // The loops below index cells_ unchecked and rely on this clip: columns 70 to 90 become 70 to
  // 80.
  if (!ClipToScreen(area, &r)) return;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int column = r.left; column <= r.right; ++column) cells_[row - 1][column - 1] = Cell{ch, attr};
}

std::string ScreenModel::RowText(int row) const { return TextAt(1, row, kScreenColumns); }

std::string ScreenModel::TextAt(int column, int row, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(At(column + i, row).ch);
  return text;
}

bool ClipToScreen(const Rect& area, Rect* clipped) {
  clipped->left = std::max(area.left, 1);
  clipped->top = std::max(area.top, 1);
  clipped->right = std::min(area.right, kScreenColumns);
  clipped->bottom = std::min(area.bottom, kScreenRows);
  // Columns 85 to 90 clip to left 85 and right 80; crossed edges mean nothing is visible, though
  // clipped has been written.
  return clipped->left <= clipped->right && clipped->top <= clipped->bottom;
}

}  // namespace quelm::screen
