/*
 * Drives the menu and prompt functions against a fake caller whose keys are queued before the
 * call, then compares the returned answer with the bytes sent to the caller and those shown
 * locally. The record's style bits choose between a full menu, a letters prompt, a title, a
 * hot-key bar or nothing, and together with the prompt flags they decide whether one key or a line
 * is read. The two outputs are checked apart because the local copy keeps its colours for a plain
 * caller. A pending full-menu request lives in the caller's record and is cleared by the first
 * style test that sees it, so the order of calls matters.
 */
#include "door/terminal/prompts.h"

#include <gtest/gtest.h>

#include "door/terminal/fossil_link.h"
#include "door/terminal/tests/fake_caller.h"

namespace quelm {
namespace {

using testing::ExitCodeOf;
using testing::FakeCaller;

// ANSI codes as the door's texts produce them.
const std::string kYellow = "\x1b[0;1;40;33m";
const std::string kLightGrey = "\x1b[0;40;37m";
const std::string kWhite = "\x1b[0;1;40;37m";
const std::string kCyan = "\x1b[0;40;36m";
const std::string kBlackOnGrey = "\x1b[0;47;30m";
// The colour comes before the line erase, so that terminals which erase with the current
// background paint the whole row grey.
const std::string kAnsiTopLine = "\x1b[1;1f" + kBlackOnGrey + "\x1b[2K\x1b[1;1f";
// Blinking covers only "> ": the colour code that follows starts with 0, which ends it.
const std::string kAnsiMore = "\x1b[0;47;31mMORE\x1b[0;47;34m\x1b[5m> \x1b[0;47;31m";
// A plain caller has no cursor positioning, so the bar starts on a new line instead of the top
// row.
const std::string kPlainTopLine = "\r\n\r\n";
const std::string kPlainMore = "MORE> ";

constexpr uint16_t kAnsiFlags = 0x0020;
constexpr uint16_t kPlainFlags = 0x0200;

// "withdraw" is in lower case on purpose: the menus must raise the first letter themselves. The
// title has no colon and the prompt no trailing blank, since the code under test adds both.
MenuDescriptor DoorMenu() {
  MenuDescriptor menu;
  menu.count = 4;
  menu.title = "Main Menu";
  menu.prompt = "Your choice?";
  menu.entries = {"withdraw", "Deposit", "Exit", "Help"};
  return menu;
}

// n must not be negative, as the cast would turn it into a huge length.
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST(MenuStyleTest, FromTheRecordsBits) {
  struct Case {
    uint8_t bits;
    uint8_t style;
  };
  // Bits 2 and 4 decide: both give style 1, only 4 gives 2, only 2 gives 4, neither gives 8. Bits
  // 1 and 8 change nothing. 255 is matched as a whole value, so 254, which has both deciding bits,
  // is still style 1.
  const Case kCases[] = {{6, 1}, {7, 1}, {14, 1}, {15, 1}, {4, 2}, {5, 2},   {2, 4},
                         {3, 4}, {0, 8}, {1, 8},  {8, 8},  {9, 8}, {255, 16}, {254, 1}};
  for (const Case& c : kCases) {
    FakeCaller caller;
    caller.t.menu_style_bits = c.bits;
    EXPECT_EQ(MenuStyle(caller.t), c.style) << int(c.bits);
  }
}

// The request wins even over 255, but for one call only: reading the style clears it, and the
// second call sees the bits again.
TEST(MenuStyleTest, FullMenuRequestGivesOneFullMenu) {
  FakeCaller caller;
  caller.t.menu_style_bits = 255;
  caller.t.full_menu_request = true;
  EXPECT_EQ(MenuStyle(caller.t), 1);
  EXPECT_FALSE(caller.t.full_menu_request);
  EXPECT_EQ(MenuStyle(caller.t), 16);
}

TEST(InputStyleTest, SingleKeyAndTimeFlags) {
  struct Case {
    uint16_t prompt_flags;
    uint8_t bits;
    uint8_t input;
  };
  // In the result 1 means a single key and 2 means time in the prompt. Bits 0 and 8 are the bar
  // style, which forces a single key without the flag, so 0x0010 with bits 8 gives 3. 0xFFEE sets
  // all flags except these two and gives 0.
  const Case kCases[] = {{0x0000, 6, 0}, {0x0001, 6, 1}, {0x0000, 0, 1},  {0x0010, 4, 2},
                         {0x0011, 4, 3}, {0x0010, 8, 3}, {0xFFEE, 6, 0}};
  for (const Case& c : kCases) {
    FakeCaller caller;
    caller.t.prompt_flags = c.prompt_flags;
    caller.t.menu_style_bits = c.bits;
    EXPECT_EQ(InputStyle(caller.t), c.input) << c.prompt_flags << " " << int(c.bits);
  }
}

TEST(InputStyleTest, ConsumesAPendingRequestOnlyWhenItAsksTheMenuStyle) {
  FakeCaller asks;
  asks.t.full_menu_request = true;
  InputStyle(asks.t);
  EXPECT_FALSE(asks.t.full_menu_request);
  FakeCaller single;
  // The single-key flag settles the question before the menu style is asked, so the request
  // survives for the next menu.
  single.t.prompt_flags = 1;
  single.t.full_menu_request = true;
  InputStyle(single.t);
  EXPECT_TRUE(single.t.full_menu_request);
}

TEST(ReadAnswerTest, OneKeyOrUpToTheCarriageReturn) {
  FakeCaller single;
  // Bits 4 avoid the bar style, so the prompt flag alone makes the difference between the two
  // callers here.
  single.t.menu_style_bits = 4;
  single.t.prompt_flags = 1;
  single.Keys("W\r");
  EXPECT_EQ(ReadAnswer(single.t), "W");

  FakeCaller line;
  line.t.menu_style_bits = 4;
  line.Keys("W\r");
  EXPECT_EQ(ReadAnswer(line.t), "W\r");

  // A backspace is a key like any other, echoed and kept; so is a NUL.
  FakeCaller keys;
  // The length is given because the text holds a NUL, at which the string constructor would
  // otherwise stop.
  keys.Keys(std::string("12\b3\0\r", 6));
  EXPECT_EQ(ReadLine(keys.t), std::string("12\b3\0\r", 6));
  EXPECT_EQ(keys.Sent(), std::string("12\b3\0\r", 6));
}

TEST(ReadAnswerTest, KeepsAt255Keys) {
  FakeCaller caller;
  caller.Keys(std::string(300, 'x') + "\r");
  std::string answer = ReadLine(caller.t);
  // Keys past 255 are dropped but reading goes on to the carriage return. An answer this long
  // therefore does not end in "\r", unlike shorter ones.
  EXPECT_EQ(answer, std::string(255, 'x'));
  EXPECT_EQ(caller.Sent().size(), 301u);  // every key is still echoed
}

TEST(MenuPromptTest, FullMenuForAnAnsiCaller) {
  FakeCaller caller;
  caller.t.display_flags = kAnsiFlags;
  caller.t.menu_style_bits = 6;
  caller.Keys("w\r");
  // The answer keeps the letter case that was typed, and the carriage return is part of it.
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "w\r");
  // Widest 8, so fields of 10 and 8 columns: all four on one row.
  const std::string expected = "\r\n\r\n" + kYellow + "Main Menu:" + "\r\n" +              //
                               kYellow + "W" + kLightGrey + "ithdraw" + Blanks(2) +        //
                               kYellow + "D" + kLightGrey + "eposit" + Blanks(3) +         //
                               kYellow + "E" + kLightGrey + "xit" + Blanks(6) +            //
                               kYellow + "H" + kLightGrey + "elp" + Blanks(6) +            //
                               "\r\n" + kWhite + "Your choice?" + kCyan + " ";
  EXPECT_EQ(caller.Sent(), expected + "w\r");
  EXPECT_EQ(caller.os.out, expected + "w\r");
}

TEST(MenuPromptTest, FullMenuForAPlainCaller) {
  FakeCaller caller;
  caller.t.display_flags = kPlainFlags;
  caller.t.menu_style_bits = 7;
  // The widest entry has 8 letters and a field 10 columns, so 20 / 10 = 2 entries fit a row.
  caller.t.screen_width = 20;  // two columns
  caller.Keys("d\r");
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "d\r");
  // The added ")" takes one column of the field: "W)ithdraw" is 9 wide and gets one blank, where
  // the local copy has 8 letters and two.
  EXPECT_EQ(caller.Sent(), "\r\n\r\nMain Menu:\r\n"
                           "W)ithdraw D)eposit  \r\n"
                           "E)xit     H)elp     \r\n"
                           "\r\nYour choice? d\r");
  // The local copy keeps the colours and the full field width.
  EXPECT_EQ(caller.os.out, "\r\n\r\n" + kYellow + "Main Menu:\r\n" +                       //
                                  kYellow + "W" + kLightGrey + "ithdraw" + Blanks(2) +        //
                                  kYellow + "D" + kLightGrey + "eposit" + Blanks(3) + "\r\n" +  //
                                  kYellow + "E" + kLightGrey + "xit" + Blanks(6) +            //
                                  kYellow + "H" + kLightGrey + "elp" + Blanks(6) + "\r\n" +   //
                                  "\r\n" + kWhite + "Your choice?" + kCyan + " d\r");
}

TEST(MenuPromptTest, NarrowScreenStillHasOneColumn) {
  FakeCaller caller;
  caller.t.display_flags = kPlainFlags;
  caller.t.menu_style_bits = 6;
  // 5 / 10 would give no columns at all; the menu must fall back to one entry a row.
  caller.t.screen_width = 5;
  caller.Keys("\r");
  MenuPrompt(caller.t, DoorMenu());
  EXPECT_NE(caller.Sent().find("W)ithdraw \r\nD)eposit  \r\nE)xit     \r\nH)elp     \r\n"), std::string::npos)
      << caller.Sent();
}

TEST(MenuPromptTest, LettersPromptWithTimeLeft) {
  FakeCaller ansi;
  ansi.t.display_flags = kAnsiFlags;
  ansi.t.menu_style_bits = 4;
  ansi.t.prompt_flags = 0x0011;  // single key, time in prompts
  // No carriage return is queued: a read that ignored the single-key flag would run out of keys.
  ansi.Keys("h");
  EXPECT_EQ(MenuPrompt(ansi.t, DoorMenu()), "h");
  const std::string letters = kLightGrey + "W D E H" + kYellow + "]: " + kLightGrey;
  EXPECT_EQ(ansi.Sent(), "\r\n\r\n" + kYellow + "Main Menu [45]: [" + letters + "h");
  // The local copy has two blanks before the bracket.
  EXPECT_EQ(ansi.os.out, "\r\n\r\n" + kYellow + "Main Menu [45]:  [" + letters + "h");

  FakeCaller plain;
  plain.t.display_flags = kPlainFlags;
  // Bits 5 choose the same letters prompt as 4. Without prompt flags the time is left out and the
  // answer is a whole line.
  plain.t.menu_style_bits = 5;
  plain.Keys("W\r");
  EXPECT_EQ(MenuPrompt(plain.t, DoorMenu()), "W\r");
  EXPECT_EQ(plain.Sent(), "\r\n\r\nMain Menu: [W D E H]: W\r");
}

TEST(MenuPromptTest, TitlePrompt) {
  FakeCaller caller;
  caller.t.display_flags = kAnsiFlags;
  caller.t.menu_style_bits = 2;
  caller.t.prompt_flags = 0x0010;
  // Seven digits become "12345" in the prompt: the end is cut off, not the start.
  caller.t.minutes_left = [] { return 1234567; };  // cut to five characters
  caller.Keys("e\r");
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "e\r");
  EXPECT_EQ(caller.Sent(), "\r\n\r\n" + kYellow + "Main Menu [12345]:" + kCyan + " e\r");
  EXPECT_EQ(caller.os.out, caller.Sent());
}

TEST(MenuPromptTest, NoMenuShowsNothingAndReadsTheAnswer) {
  FakeCaller caller;
  // 255 is style 16, so only the echo of the answer reaches the caller.
  caller.t.menu_style_bits = 255;
  caller.Keys("x\r");
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "x\r");
  EXPECT_EQ(caller.Sent(), "x\r");
}

TEST(MenuPromptTest, LocalModeShowsEverythingOnTheLocalScreenOnly) {
  FakeCaller caller(/*local=*/true);
  // No display flags are set, yet colours are expected: the local screen does not depend on the
  // caller's flags.
  caller.t.menu_style_bits = 4;
  caller.Keys("W\r");
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "W\r");
  EXPECT_EQ(caller.os.out, "\r\n\r\n" + kYellow + "Main Menu:  [" + kLightGrey + "W D E H" + kYellow + "]: " +
                                  kLightGrey + "W\r");
}

// keys and bars run in parallel: keys[i] is typed while bars[i] is shown, so both need the same
// length, and the last key is the answer.
struct BarCase {
  uint8_t width;
  std::string keys;
  std::vector<std::string> bars;  // the bars shown, in plain text
  char answer;
};

TEST(HotKeyBarTest, PagesForScreenWidths) {
  // A blank turns to the next bar and wraps from the last to the first; with a single bar it
  // redraws it. Entries carry two blanks, so two words take 10 + 9 = 19 columns and three take 25.
  // Three do not fit a width of 40 even though MORE needs only 6 more, but they do at 44: the
  // pager holds back further columns.
  const BarCase kCases[] = {
      {80, " d", {"Withdraw  Deposit  Exit  Help  ", "Withdraw  Deposit  Exit  Help  "}, 'd'},
      {40,
       "  x",
       {"Withdraw  Deposit  " + kPlainMore, "Exit  Help  ", "Withdraw  Deposit  " + kPlainMore},
       'x'},
      {44, "  w", {"Withdraw  Deposit  Exit  " + kPlainMore, "Help  ", "Withdraw  Deposit  Exit  " + kPlainMore}, 'w'},
      // Too narrow for two words: one entry a bar, never none.
      {10,
       "    q",
       {"Withdraw  " + kPlainMore, "Deposit  " + kPlainMore, "Exit  " + kPlainMore, "Help  ",
        "Withdraw  " + kPlainMore},
       'q'},
  };
  for (const BarCase& c : kCases) {
    FakeCaller caller;
    caller.t.display_flags = kPlainFlags;
    caller.t.menu_style_bits = 0;
    caller.t.screen_width = c.width;
    caller.Keys(c.keys);
    EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), std::string(1, c.answer)) << int(c.width);
    std::string expected;
    // The key's echo follows its bar directly, before the next bar starts.
    for (size_t i = 0; i < c.bars.size(); ++i) expected += kPlainTopLine + c.bars[i] + c.keys[i];
    EXPECT_EQ(caller.Sent(), expected) << int(c.width);
  }
}

TEST(HotKeyBarTest, AnsiBarWithMoreAndTime) {
  FakeCaller caller;
  caller.t.display_flags = kAnsiFlags;
  caller.t.menu_style_bits = 1;
  caller.t.screen_width = 40;
  caller.t.prompt_flags = 0x0010;
  int minutes = 45;
  // The first bar shows 44, not 45, because the prompt has already asked for the time once before
  // drawing it. An added or dropped call to minutes_left shifts the numbers expected below.
  caller.t.minutes_left = [&minutes] { return minutes--; };  // taken afresh for each bar
  caller.Keys(" W");
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "W");
  const std::string expected = kAnsiTopLine + kBlackOnGrey + "Withdraw  Deposit  " + kAnsiMore + "[44] " + " " +
                               kAnsiTopLine + kBlackOnGrey + "Exit  Help  [43] " + "W";
  EXPECT_EQ(caller.Sent(), expected);
  EXPECT_EQ(caller.os.out, expected);
}

TEST(HotKeyBarTest, ThreeEntersAskForTheFullMenu) {
  FakeCaller caller;
  caller.t.display_flags = kPlainFlags;
  caller.t.menu_style_bits = 8;
  // The first two Enters only redraw the bar. The third returns "\r" and sets the request, leaving
  // h queued for the next menu.
  caller.Keys("\r\r\rh");
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "\r");
  EXPECT_TRUE(caller.t.full_menu_request);
  const std::string bar = kPlainTopLine + "Withdraw  Deposit  Exit  Help  ";
  EXPECT_EQ(caller.Sent(), bar + "\r" + bar + "\r" + bar + "\r");

  // The next menu is the full one, answered with one key as in the bar style.
  caller.line->sent.clear();
  EXPECT_EQ(MenuPrompt(caller.t, DoorMenu()), "h");
  // 18 bytes are two line ends (4), "Main Menu:" (10), one line end (2) and "W)" (2), enough to
  // tell the full menu from the bar.
  EXPECT_EQ(caller.Sent().substr(0, 18), "\r\n\r\nMain Menu:\r\nW)");
  // The menu style must be read before the input style. It clears the request, so the input style
  // sees the bar bits again and takes one key; in the other order it would use up the request and
  // wait for a line.
  EXPECT_FALSE(caller.t.full_menu_request);
}

TEST(PromptLineTest, TopLineInBarStyleElseANewLine) {
  FakeCaller bar;
  bar.t.display_flags = kAnsiFlags;
  bar.t.menu_style_bits = 0;
  bar.Keys("12\r");
  // Bar style moves the prompt to the top line but does not shorten the answer: PromptLine reads
  // up to the carriage return even where a menu would take one key.
  EXPECT_EQ(PromptLine(bar.t, "[White on Black]How many?"), "12\r");
  EXPECT_EQ(bar.Sent(), kAnsiTopLine + kWhite + "How many?12\r");
  EXPECT_EQ(bar.os.out, bar.Sent());

  FakeCaller line;
  line.t.display_flags = kPlainFlags;
  line.t.menu_style_bits = 6;
  line.Keys("7\r");
  EXPECT_EQ(PromptLine(line.t, "How many? "), "7\r");
  EXPECT_EQ(line.Sent(), "\r\nHow many? 7\r");

  // A pending full-menu request is used up by the prompt's own style test.
  FakeCaller pending;
  // Bits 0 would mean the top line, but the pending request makes this call see the full-menu
  // style, hence the plain new line.
  pending.t.menu_style_bits = 0;
  pending.t.full_menu_request = true;
  pending.Keys("\r");
  PromptLine(pending.t, "Press Enter");
  EXPECT_FALSE(pending.t.full_menu_request);
  EXPECT_EQ(pending.Sent(), "\r\nPress Enter\r");
}

TEST(PromptLineTest, CallerWhoHangsUpEndsTheRun) {
  FakeCaller caller;
  // No carriage return follows, so the fake caller running out of keys stands for the hang-up.
  caller.Keys("1");
  EXPECT_EQ(ExitCodeOf([&] { PromptLine(caller.t, "How many? "); }), 99);
  EXPECT_EQ(caller.os.console, "Carrier Lost - Exiting[99]\n");
}

}  // namespace
}  // namespace quelm
