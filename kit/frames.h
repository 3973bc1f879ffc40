// Frame styles of the box windows, as code page 437 characters.
//   0  no frame (the frame's cells are cleared with the inside)
//   1  single line:                     218 191 192 217, 196 across, 179 down
//   2  double line:                     201 187 200 188, 205 across, 186 down
//   3  single across, double down:      214 183 211 189, 196 across, 186 down
//   4  double across, single down:      213 184 212 190, 205 across, 179 down
#pragma once

#include <cstdint>

namespace quelm::kit {

struct FrameChars {
  uint8_t top_left, top_right, bottom_left, bottom_right, across, down;
};

// False for style 0 and for styles the kit does not know (drawn as 0).
bool FrameStyleChars(int style, FrameChars* chars);

}  // namespace quelm::kit
