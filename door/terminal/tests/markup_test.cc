/*
 * Checks RenderMarkup, which turns bracketed tags into bytes for a plain, ANSI or AVATAR caller,
 * and CallerDisplayMode, which picks one of these modes from the caller's flags. A table runs the
 * same texts through the three modes, and a loop then builds the sixteen colour names as
 * foreground and as background. Separate tests fix the exact clear-screen bytes and the limit of
 * 255 characters, which holds for the text read as well as for the output. The functions are
 * called with plain values, so the tests share only constants and can run in any order.
 */
#include "door/terminal/markup.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

const std::string E = "\x1b";
// Two escape characters stand together after the home sequence. They belong to the expected bytes,
// so do not tidy them away.
const std::string AnsiCls = "\x1b[H\x1b\x1b[0;30;36m\x1b[2J\x1b[J";

// Builds strings from numbers because AVATAR codes can hold a zero, which would end a C string:
// black on black is 22, 1, 0. The cast keeps the low byte of values above 127, such as 14 * 16 =
// 224.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// One input with its expected output in the order plain, ANSI, AVATAR.
struct Case {
  std::string text;
  std::string plain, ansi, avatar;
};

TEST(RenderMarkupTest, EveryTagInEveryMode) {
  // "[[" gives one literal bracket, but "]" outside a tag needs no doubling, so "[[45]" becomes
  // "[45]". In "[yellow on black]]: " the first "]" closes the tag and the second is text. White
  // on red is 4 * 16 + 15 = 79 in AVATAR; yellow as a background keeps its full index 14 there,
  // while ANSI sends only 43.
  const Case kCases[] = {
      {"", "", "", ""},
      {"a[[b", "a[b", "a[b", "a[b"},
      {"[[45]", "[45]", "[45]", "[45]"},
      {"x]y", "x]y", "x]y", "x]y"},
      // Keywords, any letter case.
      {"[newline]", "\r\n", "\r\n", "\r\n"},
      {"[NewLine]", "\r\n", "\r\n", "\r\n"},
      {"[home]", "\r\n", E + "[1;1f", Bytes({22, 8, 1, 1})},
      {"[clreol]", "", E + "[2K", Bytes({22, 7, 22, 7})},
      {"[Blink]", "", E + "[5m", Bytes({22, 2})},
      {"[cls]", "\f", AnsiCls, "\f"},
      {"[CLS]", "\f", AnsiCls, "\f"},
      {"[Foo]", "", "", ""},
      {"[]", "", "", ""},
      // Colours: bold for bright foregrounds; AVATAR attribute background * 16 + foreground.
      {"[Yellow on Black]", "", E + "[0;1;40;33m", Bytes({22, 1, 14})},
      {"[cyan on black]", "", E + "[0;40;36m", Bytes({22, 1, 3})},
      {"[White on Red]", "", E + "[0;1;41;37m", Bytes({22, 1, 4 * 16 + 15})},
      {"[Black on LightGrey]", "", E + "[0;47;30m", Bytes({22, 1, 7 * 16})},
      {"[yellow on blue]", "", E + "[0;1;44;33m", Bytes({22, 1, 30})},
      {"[lightblue on black]", "", E + "[0;1;40;34m", Bytes({22, 1, 9})},
      {"[GREY ON BLUE]", "", E + "[0;1;44;30m", Bytes({22, 1, 1 * 16 + 8})},
      {"[Brown on Black]", "", E + "[0;40;33m", Bytes({22, 1, 6})},
      {"[Red on LightGrey][Blink]", "", E + "[0;47;31m" + E + "[5m", Bytes({22, 1, 7 * 16 + 4, 22, 2})},
      // A bright background is sent as its dark half.
      {"[Black on Yellow]", "", E + "[0;43;30m", Bytes({22, 1, 14 * 16})},
      {"[White on LightBlue]", "", E + "[0;1;44;37m", Bytes({22, 1, 9 * 16 + 15})},
      // Unknown colours and names without " ON " give nothing.
      {"[Gray on Black]", "", "", ""},
      {"[DarkGrey on Black]", "", "", ""},
      {"[Yellow  on Black]", "", "", ""},
      {"[Yellow onBlack]", "", "", ""},
      {"[Yellow on Black on Red]", "", "", ""},
      {"[yellow on black]]: [Lightgrey on black]", "]: ", E + "[0;1;40;33m]: " + E + "[0;40;37m",
       Bytes({22, 1, 14}) + "]: " + Bytes({22, 1, 7})},
      {"[cls][home][yellow on blue][clreol]", "\f\r\n", AnsiCls + E + "[1;1f" + E + "[0;1;44;33m" + E + "[2K",
       "\f" + Bytes({22, 8, 1, 1, 22, 1, 30, 22, 7, 22, 7})},
      // An unclosed "[" leaves the rest as it stands.
      {"ab[cd", "ab[cd", "ab[cd", "ab[cd"},
      {"ab[", "ab[", "ab[", "ab["},
      {"[cls]x [[y [z", "\fx [y [z", AnsiCls + "x [y [z", "\fx [y [z"},
      // Bytes above 127 and control characters pass unchanged.
      {"\xc9\xcd\xbb\a", "\xc9\xcd\xbb\a", "\xc9\xcd\xbb\a", "\xc9\xcd\xbb\a"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(RenderMarkup(c.text, kPlainMode), c.plain) << c.text;
    EXPECT_EQ(RenderMarkup(c.text, kAnsiMode), c.ansi) << c.text;
    EXPECT_EQ(RenderMarkup(c.text, kAvatarMode), c.avatar) << c.text;
  }
}

TEST(RenderMarkupTest, AnsiClearScreenIsTheDoorsTwentyOneBytes) {
  // Spelled out in numbers instead of reusing AnsiCls, so that a slip in that constant cannot hide
  // here.
  const std::string expected = Bytes({0x1B, 0x5B, 0x48, 0x1B, 0x1B, 0x5B, 0x30, 0x3B, 0x33, 0x30, 0x3B,
                                      0x33, 0x36, 0x6D, 0x1B, 0x5B, 0x32, 0x4A, 0x1B, 0x5B, 0x4A});
  EXPECT_EQ(RenderMarkup("[cls]", kAnsiMode), expected);
  EXPECT_EQ(expected.size(), 21u);
}

TEST(RenderMarkupTest, EveryColourByItsIndex) {
  // PC order for AVATAR, ANSI order for ANSI.
  const char* const kPc[16] = {"Black", "Blue",      "Green",      "Cyan",      "Red",      "Magenta",
                               "Brown", "LightGrey", "Grey",       "LightBlue", "LightGreen", "LightCyan",
                               "LightRed", "LightMagenta", "Yellow", "White"};
  // PC and ANSI numbering swap red and blue: blue is 1 and 4, red 4 and 1, cyan 3 and 6, brown 6
  // and 3. The bright half repeats the dark numbers and differs only by the bold code.
  const int kAnsiNumber[16] = {0, 4, 2, 6, 1, 5, 3, 7, 0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 16; ++i) {
    std::string fore = std::string("[") + kPc[i] + " on Black]";
    EXPECT_EQ(RenderMarkup(fore, kAvatarMode), Bytes({22, 1, i})) << fore;
    // Index 9, light blue, therefore gives ESC [0;1;40;34m as a foreground; as a background it
    // gives 44 without bold, the same as blue.
    std::string bold = i >= 8 ? "1;" : "";
    EXPECT_EQ(RenderMarkup(fore, kAnsiMode), E + "[0;" + bold + "40;" + std::to_string(30 + kAnsiNumber[i]) + "m")
        << fore;
    std::string back = std::string("[Black on ") + kPc[i] + "]";
    EXPECT_EQ(RenderMarkup(back, kAvatarMode), Bytes({22, 1, i * 16})) << back;
    EXPECT_EQ(RenderMarkup(back, kAnsiMode), E + "[0;" + std::to_string(40 + kAnsiNumber[i]) + ";30m") << back;
  }
}

TEST(RenderMarkupTest, CutAt255) {
  // 51 clear screens fill a 255-character text and render to 1071 bytes.
  std::string text;
  for (int i = 0; i < 51; ++i) text += "[cls]";
  std::string ansi = RenderMarkup(text, kAnsiMode);
  std::string expected;
  // 13 copies are just enough: 12 * 21 = 252, and the 3 bytes left are the home sequence of the
  // thirteenth.
  for (int i = 0; i < 13; ++i) expected += AnsiCls;
  EXPECT_EQ(ansi, expected.substr(0, 255));
  // 51 form feeds show that the whole 255-character input was read, so the ANSI result was cut by
  // the output limit.
  EXPECT_EQ(RenderMarkup(text, kAvatarMode), std::string(51, '\f'));
  // Plain: the 255 characters of input that fit, and nothing past 255.
  EXPECT_EQ(RenderMarkup(std::string(300, 'y'), kPlainMode), std::string(255, 'y'));
  // Only the first 255 characters of a text are read: a tag cut there is open.
  std::string cut = std::string(250, 'z') + "[newline]";
  // 250 characters leave room for five of the tag, "[newl", which has no closing bracket and so
  // stays text.
  EXPECT_EQ(RenderMarkup(cut, kPlainMode), std::string(250, 'z') + "[newl");
}

TEST(CallerDisplayModeTest, PlainWinsThenAvatarThenAnsi) {
  struct FlagCase {
    uint16_t flags;
    DisplayMode mode;
  };
  // 0x0200 is plain, 0x0100 AVATAR and 0x0020 ANSI; no flag at all also means plain. 0xFDDF has
  // all bits but plain and ANSI, which shows that the other bits do not disturb the choice.
  const FlagCase kCases[] = {{0x0000, 1}, {0x0020, 2}, {0x0100, 3}, {0x0120, 3},
                             {0x0200, 1}, {0x0320, 1}, {0x0220, 1}, {0xFDDF, 3}};
  for (const FlagCase& c : kCases) EXPECT_EQ(CallerDisplayMode(c.flags), c.mode) << c.flags;
}

}  // namespace
}  // namespace quelm
