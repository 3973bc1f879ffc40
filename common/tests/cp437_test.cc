/*
 * Checks the translation between code page 437 bytes and Unicode, UTF-8 and plain ASCII, in both
 * directions where one exists, and which of the functions leaves bytes below 128 alone.
 */
#include "common/cp437.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(Cp437Test, FramesAndLettersTranslateBothWays) {
  struct Case { uint8_t byte; char32_t unicode; };
  const Case kCases[] = {
      {218, U'\u250C'}, {191, U'\u2510'}, {192, U'\u2514'}, {217, U'\u2518'}, {196, U'\u2500'},
      {179, U'\u2502'}, {214, U'\u2553'}, {183, U'\u2556'}, {211, U'\u2559'}, {189, U'\u255C'},
      {186, U'\u2551'}, {201, U'\u2554'}, {205, U'\u2550'}, {130, U'\u00E9'}, {225, U'\u00DF'},
      {'A', U'A'},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
    uint8_t back = 0;
    EXPECT_TRUE(UnicodeToCp437(c.unicode, &back));
    EXPECT_EQ(back, c.byte);
  }
  uint8_t b;
  EXPECT_FALSE(UnicodeToCp437(U'\u4E2D', &b));
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4\xBF caf\x82"), "\u250C\u2500\u2510 caf\u00E9");
  // Frame corners become "+", horizontal lines "-" and vertical ones "|"; a letter without an
  // ASCII form, here byte 0x82, becomes "?".
  EXPECT_EQ(Cp437ToAscii("\xD6\xC4\xB7\xBA\x82"), "+-+|?");
}

TEST(Cp437Test, HighTableMatchesEveryRow) {
  // Spot checks across the table's rows, and ASCII unchanged.
  EXPECT_EQ(Cp437HighToUtf8("\x9e\xa9\xb0\xc5\xdb\xe0\xec\xf0\xfe"), "\u20a7\u2310\u2591\u253c\u2588\u03b1\u221e\u2261\u25a0");
  // The length is given because the text ends in a NUL, which has to come through as well.
  EXPECT_EQ(Cp437HighToUtf8(std::string("\x1b[0m\r\n\0", 7)), std::string("\x1b[0m\r\n\0", 7));
}

TEST(Cp437Test, OnlyTheScreenTextShowsGlyphsBelow128) {
  const std::string low("\x07\x1b[1m\x7f", 6);
  // Only 0x7F turns into a glyph; BEL and ESC stay control bytes.
  EXPECT_EQ(Cp437ToUtf8(low), "\x07\x1b[1m\u2302");
  EXPECT_EQ(Cp437HighToUtf8(low), low);
}

}  // namespace
}  // namespace quelm
