// Colours of the PC text screen and the attribute byte made from them: the
// background in the high nibble, the foreground in the low one.
#pragma once

#include <cstdint>

namespace quelm::screen {

enum Colour : int {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6,
  kLightGray = 7, kDarkGray = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11,
  kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15,
};

// The screen's normal colour: light gray on black.
constexpr uint8_t kNormalAttr = 0x07;

constexpr uint8_t ColourAttribute(int foreground, int background) {
  return static_cast<uint8_t>(background * 16 + foreground);
}
constexpr int ForegroundOf(uint8_t attr) { return attr & 0x0F; }
constexpr int BackgroundOf(uint8_t attr) { return (attr >> 4) & 0x07; }

}  // namespace quelm::screen
