// Plain mode: no terminal, so console lines and box messages come out as
// plain lines on standard output, in order, and nothing waits.
#include <gtest/gtest.h>

#include "kit/tests/kit_test_support.h"

namespace quelm::kit {
namespace {

using screen::KeyName;
using screen::kBlack;
using screen::kCyan;

TEST(PlainModeTest, ConsoleLinesAndBoxMessagesComeOutInOrder) {
  PlainScreen p;
  Screen& s = p.screen;
  EXPECT_TRUE(s.plain());
  s.ClearScreen();
  s.WriteLine("");
  s.WriteLine("                                -=( QMPurge )=-");
  s.Write("Processing Configuration File ");
  ASSERT_TRUE(s.OpenGrowingBox(5, 9, 75, 20, kCyan, kBlack, 3));
  s.WriteAt(7, 10, 0x03, "Processing User: AMY");
  s.WriteAt(7, 11, 0x03, "          ");  // a blank write is no message
  s.ScrollUp(7, 10, 73, 19);
  s.WriteAt(7, 19, 0x03, "All Done!");
  s.GotoXY(1, 22);
  s.Write("\a\a\aERROR - Environment variable not set.");
  s.End();
  EXPECT_EQ(p.platform.out,
            "\n"
            "                                -=( QMPurge )=-\n"
            "Processing Configuration File \n"
            "Processing User: AMY\n"
            "All Done!\n"
            "\a\a\aERROR - Environment variable not set.\n");
  EXPECT_EQ(p.platform.slept_ms, 0) << "the growing box does not wait";
  EXPECT_EQ(s.model().TextAt(7, 19, 9), "All Done!") << "the model is kept as on a terminal";
  EXPECT_EQ(s.model().TextAt(7, 10, 9), std::string(9, ' ')) << "scrolled away";
}

// The model wraps a line longer than the screen, as a console does; cron's
// mail gets it whole, so a full path in a message stays on one line.
TEST(PlainModeTest, ALongConsoleLineComesOutWhole) {
  PlainScreen p;
  Screen& s = p.screen;
  const std::string long_line = "  /var/bbs/" + std::string(150, 'x') + "/quelm.ini: No such file or directory";
  s.WriteLine("first");
  s.WriteLine(long_line);
  s.WriteLine("next");
  s.End();
  EXPECT_EQ(p.platform.out, "first\n" + long_line + "\nnext\n");
  EXPECT_EQ(s.model().TextAt(1, 2, 80), long_line.substr(0, 80));
  EXPECT_EQ(s.model().TextAt(1, 3, 80), long_line.substr(80, 80));
  EXPECT_EQ(s.model().TextAt(1, 5, 4), "next");
}

TEST(PlainModeTest, ALineRewrittenInPlaceComesOutOnceAsItEnds) {
  PlainScreen p;
  Screen& s = p.screen;
  s.GotoXY(1, 5);
  for (const char* name : {"ALEXANDRA", "BOB", "CAL"}) {
    s.GotoXY(1, 5);
    s.Write(std::string("Copying ") + name);
    s.ClearToEndOfLine();
  }
  s.Write("\rCopied 3 accounts");
  s.WriteLine("");
  s.WriteLine("next");
  EXPECT_EQ(p.platform.out, "Copied 3 accounts\nnext\n");
}

TEST(PlainModeTest, KeysEndAtOnceAndTheLineEditKeepsItsText) {
  PlainScreen p;
  Screen& s = p.screen;
  EXPECT_TRUE(s.ReadKey().Is(KeyName::kInputEnded));
  EXPECT_FALSE(s.KeyWaiting());
  LineEditResult r = s.LineEdit(27, 17, 8, "Enter new balance : ", 0, "120");
  EXPECT_EQ(r.text, "120");
  EXPECT_FALSE(r.accepted);
  EXPECT_TRUE(r.input_ended);
  EXPECT_EQ(p.platform.out, "Enter new balance : 120\n");
}

TEST(PlainModeTest, CodePage437BecomesUtf8OnAUtf8Locale) {
  PlainScreen p;
  p.platform.utf8 = true;
  p.screen.WriteAt(1, 1, 0x07, "Ren\x82");
  p.platform.utf8 = false;
  p.screen.WriteAt(1, 2, 0x07, "Ren\x82");
  EXPECT_EQ(p.platform.out, "Ren\u00E9\nRen\x82\n");
}

}  // namespace
}  // namespace quelm::kit
