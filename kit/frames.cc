/*
 * Turns a box style number into its six frame characters, leaving the output untouched for styles
 * without a frame.
 */
#include "kit/frames.h"

namespace quelm::kit {

bool FrameStyleChars(int style, FrameChars* chars) {
  static const FrameChars kStyles[] = {
      {218, 191, 192, 217, 196, 179},
      {201, 187, 200, 188, 205, 186},
      {214, 183, 211, 189, 196, 186},
      {213, 184, 212, 190, 205, 179},
  };
  if (style < 1 || style > 4) return false;
  *chars = kStyles[style - 1];
  return true;
}

}  // namespace quelm::kit
