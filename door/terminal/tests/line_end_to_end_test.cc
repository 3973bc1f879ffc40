// The terminal in a real process: the probe program on a pseudo-terminal as
// its local screen and keyboard, the test as the caller on a second one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "testing/program_runner.h"

namespace quelm {
namespace {

using testing::BuiltProgram;
using testing::ProgramOptions;
using testing::ProgramUnderTest;

const char kCarrierLost[] = "Carrier Lost - Exiting[99]";

// The probe acts on its arguments from left to right as it reads them, so args must hold the
// options before the first step that depends on them.
ProgramOptions Probe(std::vector<std::string> args) {
  ProgramOptions o;
  o.path = BuiltProgram("terminal_probe");
  o.args = std::move(args);
  return o;
}

// Starts the probe with a caller's line; the steps follow the device option.
bool StartOnLine(ProgramUnderTest* p, std::vector<std::string> steps, std::vector<std::string> options = {}) {
  // The options go in first, then the device, then the steps. A --speed placed after "init" would
  // come too late, since SetLine would already have run with the default 2400.
  ProgramOptions o = Probe(options);
  o.caller_line = true;
  o.args.push_back("--device=" + p->OpenLine());
  o.args.insert(o.args.end(), steps.begin(), steps.end());
  return p->Start(o);
}

// Reads the settings of the device itself through a second descriptor, so a test sees what the
// probe has done to the line. O_NOCTTY keeps the pseudo-terminal from becoming the test process's
// controlling terminal.
struct termios LineTermios(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  struct termios t {};
  tcgetattr(fd, &t);
  close(fd);
  return t;
}

TEST(LineEndToEndTest, KeyComesBackToTheCallerAndShowsLocally) {
  ProgramUnderTest p;
  ASSERT_TRUE(StartOnLine(&p, {"init", "screen:[cls]Hello ", "key"})) << p.error();
  // Waiting for the text makes sure the line is set up and the screen is out before the key is
  // typed.
  ASSERT_TRUE(p.WaitForLine("Hello "));
  p.SendToLine("x");
  EXPECT_EQ(p.WaitExit(), 0);
  // The two sides differ in rendering: without --flags the caller's [cls] comes out as one form
  // feed, while the local copy is ANSI, whose clear sequence ends in ESC [ J just before "Hello ".
  EXPECT_EQ(p.line_output(), "\fHello x");
  EXPECT_NE(p.screen().find(std::string("\x1b[J") + "Hello x"), std::string::npos) << p.screen();
  EXPECT_NE(p.screen().find("key 120"), std::string::npos);
}

TEST(LineEndToEndTest, SpeedsOfTheHostRecordOnTheDevice) {
  struct Case {
    const char* speed;
    speed_t expected;
  };
  // 59903 gives 38400 bit/s, but the plain number 38400 is outside the speed table and falls back
  // to 19200, just as 12345 does.
  const Case kCases[] = {{"2400", B2400}, {"59903", B38400}, {"38400", B19200}, {"12345", B19200}, {"300", B300}};
  for (const Case& c : kCases) {
    ProgramUnderTest p;
    // Taken before the probe starts, because "init" changes the settings that are compared again
    // after the exit.
    struct termios before = LineTermios(p.OpenLine());
    ASSERT_TRUE(StartOnLine(&p, {"init", "screen:ready", "key"}, {std::string("--speed=") + c.speed}))
        << p.error();
    ASSERT_TRUE(p.WaitForLine("ready")) << c.speed;
    // The probe is held in its "key" step here, so the line still has the door's settings and not
    // the restored ones.
    struct termios during = LineTermios(p.line_path());
    EXPECT_EQ(cfgetospeed(&during), c.expected) << c.speed;
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << c.speed;
    EXPECT_NE(during.c_cflag & CRTSCTS, 0u) << c.speed;
    p.SendToLine("q");
    EXPECT_EQ(p.WaitExit(), 0) << c.speed;
    // The line is left as it was found.
    struct termios after = LineTermios(p.line_path());
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.speed;
    EXPECT_EQ(after.c_cflag, before.c_cflag) << c.speed;
  }
}

TEST(LineEndToEndTest, HangUpDuringAScreen) {
  ProgramUnderTest p;
  // "local-key" holds the probe between the two screens without touching the line, so the hang-up
  // is met while sending the second screen and not in a key wait.
  ASSERT_TRUE(StartOnLine(&p, {"init", "screen:one", "local-key", "screen:two"})) << p.error();
  ASSERT_TRUE(p.WaitForLine("one"));
  p.HangUpLine();
  // The hang-up has to come first: this key releases the probe, which would otherwise send "two"
  // on a live line. The line feed is needed because a cooked terminal hands over whole lines.
  p.TypeKeys("g\n");  // the keyboard is not raw outside local mode
  EXPECT_EQ(p.WaitExit(), 99);
  EXPECT_NE(p.screen().find(kCarrierLost), std::string::npos) << p.screen();
  // The probe sends to the caller before it draws locally, so a run that ends in the sending
  // leaves no "two" on the local screen.
  EXPECT_EQ(p.screen().find("two"), std::string::npos);
}

TEST(LineEndToEndTest, HangUpDuringAKeyWait) {
  ProgramUnderTest p;
  // Here the probe is already blocked reading the line when it hangs up. The last step would show
  // its text if the wait returned instead of ending the run.
  ASSERT_TRUE(StartOnLine(&p, {"init", "screen:Your choice? ", "key", "screen:never"})) << p.error();
  ASSERT_TRUE(p.WaitForLine("Your choice? "));
  p.HangUpLine();
  EXPECT_EQ(p.WaitExit(), 99);
  EXPECT_NE(p.screen().find(kCarrierLost), std::string::npos) << p.screen();
  EXPECT_EQ(p.screen().find("never"), std::string::npos);
}

TEST(LineEndToEndTest, StopSignalsAreALostCarrier) {
  // Each signal needs its own process, as the run ends with it. Exit code 99 shows that the signal
  // was caught, since its default action would kill the probe without an exit code.
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    ProgramUnderTest p;
    ASSERT_TRUE(StartOnLine(&p, {"init", "screen:Your choice? ", "key"})) << p.error();
    ASSERT_TRUE(p.WaitForLine("Your choice? "));
    p.Signal(signal_number);
    EXPECT_EQ(p.WaitExit(), 99) << signal_number;
    EXPECT_NE(p.screen().find(kCarrierLost), std::string::npos) << signal_number;
  }
}

TEST(LineEndToEndTest, NoDeviceIsNoDriver) {
  ProgramOptions o = Probe({"--device=/nonexistent/ttyS0", "init", "screen:never"});
  // With no terminal in between, line feeds are not turned into CR LF, so the output can be
  // compared whole.
  o.terminal = false;
  ProgramUnderTest p;
  ASSERT_TRUE(p.Start(o)) << p.error();
  EXPECT_EQ(p.WaitExit(), 1);
  EXPECT_EQ(p.screen(), "\nFossil not activated, Driver not found!!!\n");
  EXPECT_NE(p.stderr_output().find("/nonexistent/ttyS0"), std::string::npos);
}

TEST(LineEndToEndTest, LocalModeUsesTheKeyboardAndSendsNothing) {
  ProgramUnderTest p;
  // The line is opened and passed although --local makes the probe ignore it, so that the empty
  // line output at the end proves nothing was sent.
  ASSERT_TRUE(StartOnLine(&p, {"init", "screen:Hello ", "key"}, {"--local"})) << p.error();
  ASSERT_TRUE(p.WaitForScreen("Hello "));
  EXPECT_FALSE(p.ScreenIsCooked());  // raw while the door reads keys
  // No Enter follows: in raw mode the single byte reaches the probe at once.
  p.TypeKeys("k");
  EXPECT_EQ(p.WaitExit(), 0);
  // The key shows once: the door's echo, not the terminal's.
  EXPECT_NE(p.screen().find("Hello kkey 107"), std::string::npos) << p.screen();
  EXPECT_TRUE(p.ScreenIsCooked());
  EXPECT_EQ(p.line_output(), "");
}

TEST(LineEndToEndTest, LocalTerminalHangUpIsALostCarrier) {
  ProgramUnderTest p;
  ASSERT_TRUE(p.Start(Probe({"--local", "init", "screen:Hello", "key"}))) << p.error();
  ASSERT_TRUE(p.WaitForScreen("Hello"));
  p.CloseKeyboard();
  EXPECT_EQ(p.WaitExit(), 99);
}

TEST(LineEndToEndTest, EndOfLocalInputIsALostCarrier) {
  // The first "key" takes the "a" and the second meets the end of the input, which shows that keys
  // typed before the end are still delivered.
  ProgramOptions o = Probe({"--local", "init", "key", "key"});
  o.terminal = false;
  ProgramUnderTest p;
  ASSERT_TRUE(p.Start(o)) << p.error();
  p.TypeKeys("a");
  p.CloseKeyboard();
  EXPECT_EQ(p.WaitExit(), 99);
  EXPECT_EQ(p.screen(), std::string("akey 97\n") + kCarrierLost + "\n");
}

TEST(LineEndToEndTest, StdioLineOverASocket) {
  ProgramOptions o = Probe({"--stdio", "init", "screen:[cls]Hi ", "line", "screen:Bye", "key"});
  o.stdio_line = true;
  ProgramUnderTest p;
  ASSERT_TRUE(p.Start(o)) << p.error();
  ASSERT_TRUE(p.WaitForLine("Hi "));
  p.SendToLine("4\b2\r");
  ASSERT_TRUE(p.WaitForLine("Bye"));
  p.HangUpLine();
  EXPECT_EQ(p.WaitExit(), 99);
  // No local copy: the line has only the caller's bytes after the telnet
  // opening (WILL ECHO, WILL SGA), the console is on standard error.
  EXPECT_EQ(p.line_output(), "\xff\xfb\x01\xff\xfb\x03\fHi 4\b2\rBye");
  // The carriage return belongs to the answer, so the four bytes sent, 4, backspace, 2 and CR, are
  // reported as 52 8 50 13.
  EXPECT_EQ(p.stderr_output(), std::string("line 52 8 50 13\n") + kCarrierLost + "\n");
}

TEST(LineEndToEndTest, MenuOverTheLine) {
  ProgramUnderTest p;
  // 512 is 0x0200, plain text, so the expected bytes hold no colour codes. 45 is the probe's
  // default for the minutes left.
  ASSERT_TRUE(StartOnLine(&p, {"init", "menu"}, {"--flags=512", "--style=4", "--prompt-flags=17"}))
      << p.error();
  ASSERT_TRUE(p.WaitForLine("[W D E H]: "));
  // One key without Enter is enough for the answer with these prompt flags; 100 is the code of
  // "d".
  p.SendToLine("d");
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_EQ(p.line_output(), "\r\n\r\nMain Menu [45]: [W D E H]: d");
  EXPECT_NE(p.screen().find("answer 100"), std::string::npos);
}

}  // namespace
}  // namespace quelm
