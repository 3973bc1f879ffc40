// End to end over a pseudo-terminal: the demo program on the kit draws with
// curses, reads decoded keys, and leaves the terminal as it found it on every
// way out, with its last message readable after the end.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/program_runner.h"

namespace {

using quelm::testing::BuiltProgram;
using quelm::testing::ProgramOptions;
using quelm::testing::ProgramUnderTest;

ProgramOptions Demo(bool terminal = true) {
  ProgramOptions options;
  options.path = BuiltProgram("kit_demo");
  options.terminal = terminal;
  options.env = {{"TERM", "xterm"}, {"LC_ALL", terminal ? "C.UTF-8" : "C"}};
  return options;
}

// What came after curses let the terminal go (xterm's leaving of the
// alternate screen), or empty when it never did.
std::string AfterEnd(const ProgramUnderTest& demo) {
  size_t at = demo.screen().rfind("\x1b[?1049l");
  return at == std::string::npos ? "" : demo.screen().substr(at);
}

TEST(TerminalTest, EnterEndsWithTheEditedTextAndTheTerminalRestored) {
  ProgramUnderTest demo;
  ASSERT_TRUE(demo.Start(Demo())) << demo.error();
  ASSERT_TRUE(demo.WaitForScreen("Text : ")) << demo.screen();
  EXPECT_FALSE(demo.ScreenIsCooked()) << "curses holds the keyboard";
  EXPECT_NE(demo.screen().find("\u250C"), std::string::npos) << "frames drawn as box drawing";
  demo.TypeKeys("xy\r");
  EXPECT_EQ(demo.WaitExit(), 7) << demo.screen();
  EXPECT_TRUE(demo.ScreenIsCooked());
  EXPECT_NE(AfterEnd(demo).find("Demo ends - [demoxy]"), std::string::npos) << demo.screen();
  EXPECT_NE(AfterEnd(demo).find("-=( kit demo )=-"), std::string::npos);
}

TEST(TerminalTest, CursorKeysArriveAsKeys) {
  ProgramUnderTest demo;
  ASSERT_TRUE(demo.Start(Demo())) << demo.error();
  ASSERT_TRUE(demo.WaitForScreen("Text : ")) << demo.screen();
  demo.TypeKeys("\x1bOD");          // Left, as xterm sends it in keypad mode
  demo.TypeKeys("Z\x1b[3~\r");      // Z over the o, then Delete at the end: nothing
  EXPECT_EQ(demo.WaitExit(), 7);
  EXPECT_NE(AfterEnd(demo).find("Demo ends - [demZ]"), std::string::npos) << demo.screen();
}

TEST(TerminalTest, EscAndAStopSignalBothRestoreTheTerminal) {
  {
    ProgramUnderTest demo;
    ASSERT_TRUE(demo.Start(Demo())) << demo.error();
    ASSERT_TRUE(demo.WaitForScreen("Text : ")) << demo.screen();
    demo.TypeKeys("abc\x1b");
    EXPECT_EQ(demo.WaitExit(), 8);
    EXPECT_TRUE(demo.ScreenIsCooked());
    EXPECT_NE(AfterEnd(demo).find("Demo ends - [demo]"), std::string::npos) << demo.screen();
  }
  {
    ProgramUnderTest demo;
    ASSERT_TRUE(demo.Start(Demo())) << demo.error();
    ASSERT_TRUE(demo.WaitForScreen("Text : ")) << demo.screen();
    demo.Signal(SIGTERM);
    EXPECT_EQ(demo.WaitExit(), 9);
    EXPECT_TRUE(demo.ScreenIsCooked());
    EXPECT_NE(AfterEnd(demo).find("Demo ends - [demo]"), std::string::npos) << demo.screen();
  }
}

// Started by cron: no terminal at all. Plain lines in order, and no wait.
TEST(TerminalTest, WithoutATerminalTheDemoWritesPlainLinesAndEndsAtOnce) {
  ProgramUnderTest demo;
  ASSERT_TRUE(demo.Start(Demo(false))) << demo.error();
  EXPECT_EQ(demo.WaitExit(), 9);
  EXPECT_EQ(demo.screen(),
            "                               -=( kit demo )=-\n"
            "\xDA\xC4 Type and press Enter \xC4\xBF\n"
            "Text : demo\n"
            "Demo ends - [demo]\n");
}

}  // namespace
