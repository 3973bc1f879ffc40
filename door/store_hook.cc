/*
 * Lets go of the account files when the store fails, and draws the store's fatal report in ANSI.
 * Each screen method first asks LocalScreen: when the standard streams are the caller's line, it
 * turns to plain_ or, for the key wait, returns at once.
 */
#include "door/run.h"

#include "door/terminal/fossil_link.h"

namespace quelm {
namespace {

constexpr char kEsc = 27;

std::string At(int row, int column) {
  return std::string(1, kEsc) + "[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Code page 437 frame characters.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD', kVertical = '\xBA';

}  // namespace

void DoorStoreErrorHook(DoorState& door) {
  // Files first: once the flag is released, another task may go to them.
  CloseBankFiles(*door.st, door.bank);
  ReleaseFlagFile(door);
}

void AnsiReportScreen::Tone(int hertz, int milliseconds) {
  if (!door_.term.LocalScreen()) return plain_.Tone(hertz, milliseconds);
  LocalWrite(door_.term, "\a");
}

void AnsiReportScreen::ShowBox(const StoreErrorBox& box) {
  if (!door_.term.LocalScreen()) return plain_.ShowBox(box);
  // Both edges count: Left 10 and Right 69 give 60, with 58 between the corners. Right must exceed
  // Left, or width - 2 goes negative before the size_t cast.
  const int width = box.Right - box.Left + 1;
  std::string out = std::string(1, kEsc) + "[0;1;40;37m";
  out += At(box.Top, box.Left) + kTopLeft + std::string(static_cast<size_t>(width - 2), kHorizontal) + kTopRight;
  for (int row = box.Top + 1; row < box.Bottom; ++row) {
    out += At(row, box.Left) + kVertical + std::string(static_cast<size_t>(width - 2), ' ') + kVertical;
  }
  out += At(box.Bottom, box.Left) + kBottomLeft + std::string(static_cast<size_t>(width - 2), kHorizontal) +
         kBottomRight;
  // The texts follow the frame because they overwrite parts of it.
  out += At(box.Top, box.TitleColumn) + box.Title;
  out += At(box.ErrorRow, box.ErrorColumn) + box.ErrorLine;
  out += At(box.StatusRow, box.StatusColumn) + box.StatusLine;
  LocalWrite(door_.term, out);
}

void AnsiReportScreen::WaitForKey() {
  // On the standard streams the keyboard is the caller's: nobody local waits.
  if (!door_.term.LocalScreen()) return;
  uint8_t key = 0;
  door_.os->ReadKeyboardByte(&key);
}

void AnsiReportScreen::Restore() {
  if (!door_.term.LocalScreen()) return plain_.Restore();
  // Colours are reset before the erase, so the cleared line takes the default background.
  LocalWrite(door_.term, At(24, 1) + kEsc + "[0m" + kEsc + "[K");
}

}  // namespace quelm
