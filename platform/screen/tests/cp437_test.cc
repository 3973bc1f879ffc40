/*
 * Compares the code page 437 conversions with expected values written out as literals. One table
 * of 256 glyphs, split by Glyphs, drives the byte by byte test. The other tests use short cases
 * for the places where the functions differ: which bytes below 128 turn into glyphs, which stay
 * control characters, and what becomes of text that has no code page 437 form. The tests share
 * only constant data, so their order does not matter.
 */
#include "platform/screen/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelm::screen {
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
    // No case expects 0, so a call that returns true without storing a byte fails the comparison.
    uint8_t back = 0;
    EXPECT_TRUE(UnicodeToCp437(c.unicode, &back));
    EXPECT_EQ(back, c.byte);
  }
  uint8_t b;
  EXPECT_FALSE(UnicodeToCp437(U'\u4E2D', &b));
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4\xBF caf\x82"), "\u250C\u2500\u2510 caf\u00E9");
  EXPECT_EQ(Cp437ToAscii("\xD6\xC4\xB7\xBA\x82"), "+-+|?");
}

// The whole table, a row of 16 bytes a line: 128 to 255 as the cp437 codecs
// of iconv and Python decode them, 1 to 31 and 127 as the PC shows them (the
// codecs give control characters there), 0 as a blank.
const char* const kTableRows[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 0
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 16
    " !\"#$%&'()*+,-./",  // 32
    "0123456789:;<=>?",  // 48
    "@ABCDEFGHIJKLMNO",  // 64
    "PQRSTUVWXYZ[\\]^_",  // 80
    "`abcdefghijklmno",  // 96
    "pqrstuvwxyz{|}~⌂",  // 112
    "ÇüéâäàåçêëèïîìÄÅ",  // 128
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 144
    "áíóúñÑªº¿⌐¬½¼¡«»",  // 160
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // 176
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // 192
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // 208
    "αßΓπΣσµτΦΘΩδ∞φε∩",  // 224
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // 240
};

// The UTF-8 characters of a row, one a byte.
std::vector<std::string> Glyphs(const std::string& row) {
  std::vector<std::string> glyphs;
  for (char c : row) {
    // UTF-8 continuation bytes have the form 10xxxxxx. The first glyph of the table is E2 98 BA:
    // E2 starts an entry and the other two bytes join it. A row must begin with a whole character,
    // since back() needs an entry to add to.
    if ((static_cast<uint8_t>(c) & 0xC0) == 0x80) {
      glyphs.back() += c;
    } else {
      glyphs.emplace_back(1, c);
    }
  }
  return glyphs;
}

TEST(Cp437Test, EveryByteShowsAsTheCodePagesCharacterAndComesBack) {
  for (int row = 0; row < 16; ++row) {
    const std::vector<std::string> glyphs = Glyphs(kTableRows[row]);
    // Fatal, because the loop below indexes 16 glyphs.
    ASSERT_EQ(glyphs.size(), 16u) << "row " << row * 16;
    for (int i = 0; i < 16; ++i) {
      const int b = row * 16 + i;
      const std::string byte(1, static_cast<char>(b));
      EXPECT_EQ(Cp437TextToUtf8(byte), glyphs[i]) << "byte " << b;
      // Cp437ToUtf8 keeps control characters such as 7 and 27 as they are, so it matches the glyph
      // table only from 32 on.
      if (b >= 32) {
        EXPECT_EQ(Cp437ToUtf8(byte), glyphs[i]) << "byte " << b;
      }
      // Byte 0 shows as a space, and a space comes back as 32, so this byte cannot make the round
      // trip.
      if (b == 0) continue;
      std::string back, unknown;
      EXPECT_TRUE(Utf8ToCp437(glyphs[i], &back, &unknown)) << "byte " << b;
      EXPECT_EQ(back, byte) << "byte " << b;
    }
  }
}

TEST(Cp437Test, HighTableMatchesEveryRow) {
  // Spot checks across the table's rows, and ASCII unchanged.
  EXPECT_EQ(Cp437HighToUtf8("\x9e\xa9\xb0\xc5\xdb\xe0\xec\xf0\xfe"), "\u20a7\u2310\u2591\u253c\u2588\u03b1\u221e\u2261\u25a0");
  // The explicit length keeps the final NUL in the string; built from the pointer alone, it would
  // stop before it.
  EXPECT_EQ(Cp437HighToUtf8(std::string("\x1b[0m\r\n\0", 7)), std::string("\x1b[0m\r\n\0", 7));
}

TEST(Cp437Test, OnlyTheScreenTextShowsGlyphsBelow128) {
  const std::string low("\x07\x1b[1m\x7f", 6);
  EXPECT_EQ(Cp437ToUtf8(low), "\x07\x1b[1m\u2302");
  EXPECT_EQ(Cp437HighToUtf8(low), low);
}

TEST(Cp437Test, WithoutControlsNoByteIsAControl) {
  struct Case {
    std::string text;
    const char* utf8;
    std::string other;
  };
  // The second column is the result for UTF-8 output, the third for other output. Without UTF-8,
  // bytes 0x80 to 0x9F must go as well, because an 8-bit terminal can take them as controls: 0x9B
  // alone stands for ESC and a bracket. 0xE1 and 0xFF lie above that range and pass unchanged. CR,
  // LF and backspace stay in both, but a tab does not.
  const Case kCases[] = {
      {"\x1b]0;title\x07", "\u2190]0;title\u2022", "?]0;title?"},           // window title
      {"\x1b]52;c;eA==\x1b\\", "\u2190]52;c;eA==\u2190\\", "?]52;c;eA==?\\"},  // clipboard write
      {"\x1b[2J\x1b[6n", "\u2190[2J\u2190[6n", "?[2J?[6n"},                   // clear, status report
      {"\x9b" "2J\x90q\x9f", "\u00a2" "2J\u00c9q\u0192", "?2J?q?"},          // 8-bit controls
      {std::string("\0\t\x7f", 3), " \u25cb\u2302", "???"},
      {"a\r\n\b", "a\r\n\b", "a\r\n\b"},                                    // kept as they are
      {"M\x81ller \xe1\xff", "M\u00fcller \u00df\u00a0", "M?ller \xe1\xff"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Cp437WithoutControls(c.text, true), c.utf8) << c.text;
    EXPECT_EQ(Cp437WithoutControls(c.text, false), c.other) << c.text;
  }
}

// Names go out to a UTF-8 file and come back byte for byte, control
// characters and every letter above 127 included.
TEST(Cp437Test, EveryByteOfANameSurvivesUtf8AndBack) {
  std::string all;
  // Starts at 1 because a NUL would come back as a space.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp437TextToUtf8(all);
  std::string back, unknown;
  ASSERT_TRUE(Utf8ToCp437(utf8, &back, &unknown)) << unknown;
  EXPECT_EQ(back, all);
  EXPECT_EQ(Cp437TextToUtf8("J\x81rgen\x07"), "J\u00FCrgen\u2022");
}

TEST(Cp437Test, Utf8ToCp437TakesStrayBytesAsTheyAreAndRefusesUnknownLetters) {
  struct Case { std::string in; bool ok; std::string out; std::string unknown; };
  // Bytes that do not form valid UTF-8 are kept one by one, so the overlong C0 AF stays two bytes
  // and is not read as a slash. A valid character outside the code page refuses the whole text,
  // and unknown then holds just that character.
  const Case kCases[] = {
      {"J\u00FCrgen", true, "J\x81rgen", ""},
      {"J\x81rgen", true, "J\x81rgen", ""},           // a code page 437 file
      {"\xC3", true, "\xC3", ""},                     // cut sequence
      {"\xC0\xAF", true, "\xC0\xAF", ""},             // overlong form
      {"Zo\u00EB \u4E2D", false, "", "\u4E2D"},
      {"\u263A\u2302", true, "\x01\x7F", ""},
  };
  for (const Case& c : kCases) {
    std::string out, unknown;
    EXPECT_EQ(Utf8ToCp437(c.in, &out, &unknown), c.ok) << c.in;
    // Only the output that belongs to the result is compared; what a refusal leaves in out is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    } else {
      EXPECT_EQ(unknown, c.unknown) << c.in;
    }
  }
}

}  // namespace
}  // namespace quelm::screen
