// The built door with a caller on a serial line (a pseudo-terminal): the
// bytes each kind of terminal gets, the transactions, and a hang-up.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "door/terminal/markup.h"
#include "door/tests/door_fixture.h"

namespace quelm {
namespace {

using testing::Count;
using testing::DoorNode;
using testing::HostSpec;
using testing::PathExists;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::UtcDay;
using testing::WriteFileBytes;

std::string Render(const std::vector<std::string>& lines, DisplayMode mode) {
  std::string out;
  for (const std::string& line : lines) out += RenderMarkup(line, mode);
  return out;
}

// The status screen of the sample's English texts.
std::string StatusScreen(DisplayMode mode, const std::string& name, int left, int deposited, int withdrawn,
                         int balance, const std::string& status) {
  auto label = [](const std::string& text) { return std::string(36 - text.size(), ' ') + text; };
  return Render(
      {"[cls][newline][newline]",
       "[NewLine]                             [Yellow on Black]--=( [white on black][blink]Q[white on black]uelm "
       "[Yellow on Black])=-",
       "[NewLine]                        [lightblue on black]Quelm vers 2.00", "[Newline]", "[Newline]",
       "[NewLine][yellow on black]" + label("Name") + "[cyan on black]: [white on black]" + name,
       "[NewLine][yellow on black]" + label("Time left in this call") + "[cyan on black]: [white on black]" +
           std::to_string(left) + " [yellow on black]minutes",
       "[Newline]",
       "[NewLine][green on black]" + label("Deposited today") + "[cyan on black]: [white on black]" +
           std::to_string(deposited) + " [green on black]minutes",
       "[NewLine][green on black]" + label("Withdrawn today") + "[cyan on black]: [white on black]" +
           std::to_string(withdrawn) + " [green on black]minutes",
       "[NewLine][yellow on black]" + label("Balance in your account") + "[cyan on black]: [white on black]" +
           std::to_string(balance) + " [yellow on black]minutes",
       "[NewLine][NewLine]" + status},
      mode);
}

std::string HelpScreen(DisplayMode mode) {
  return Render({"[cls][home][newline][yellow on blue][clreol]Quelm 2.00 Help[yellow on black]",
                 "[newline][newline][yellow on black]Withdraw",
                 "[newline][cyan on black]Moves minutes from your account into this call.",
                 "[NewLine][newline][yellow on black]Deposit",
                 "[Newline][cyan on black]Moves spare minutes of this call into your account.",
                 "[NewLine][NewLine][yellow on black]Exit",
                 "[Newline][cyan on black]Leaves the time bank and goes back to the BBS.",
                 "[newline][newline][yellow on black]Help",
                 "[newline][cyan on black]Shows this screen.[newline][newline]"},
                mode);
}

// The full menu of the sample: four entries of width 10 in one row.
std::string FullMenu(DisplayMode mode) {
  std::string out = RenderMarkup("[NewLine][NewLine][Yellow on Black]Quelm Time Bank:", mode) + "\r\n";
  for (const char* entry : {"Withdraw", "Deposit", "Exit", "Help"}) {
    std::string e = entry;
    std::string pad(10 - e.size() - (mode == kPlainMode ? 1 : 0), ' ');
    if (mode == kPlainMode) {
      out += e.substr(0, 1) + ")" + e.substr(1) + pad;
    } else {
      out += RenderMarkup("[Yellow on Black]" + e.substr(0, 1) + "[Lightgrey on Black]" + e.substr(1), mode) + pad;
    }
  }
  return out + RenderMarkup("[NewLine][White on Black]Select:[Cyan on Black] ", mode);
}

std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

struct Caller {
  const char* name;
  uint16_t display_flags;
  DisplayMode mode;
};

class DoorLineTest : public ::testing::Test {
 protected:
  // Starts the door for a caller on port 1 at 2400 bit/s.
  void Start(const HostSpec& spec) {
    const std::string line = p_.OpenLine();
    ASSERT_FALSE(line.empty());
    node_.SetValue("Ports", "Port1", line);
    host_ = spec;
    host_.line_speed = 2400;
    host_.port = 1;
    node_.WriteHost(host_);
    WriteFileBytes(node_.Path("quelm.ini"), node_.ini());
    ProgramOptions o = node_.Options({"-T0"});
    o.caller_line = true;
    ASSERT_TRUE(p_.Start(o)) << p_.error();
    ASSERT_TRUE(p_.WaitForLine("Select:")) << p_.line_output() << p_.screen();
  }

  DoorNode node_;
  HostSpec host_;
  ProgramUnderTest p_;
};

TEST_F(DoorLineTest, ScreensDepositAndWithdrawalForEachTerminal) {
  const Caller kCallers[] = {{"ANSI", 0x0020, kAnsiMode}, {"AVATAR", 0x0100, kAvatarMode}, {"plain", 0x0200, kPlainMode}};
  for (const Caller& c : kCallers) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    AccountRec a;
    a.Name = "Ann Example";
    a.Balance = 40;
    a.LastUse = UtcDay(0);
    node.StoreAccounts({a});
    ProgramUnderTest p;
    const std::string line = p.OpenLine();
    node.SetValue("Ports", "Port1", line);
    HostSpec h;
    h.display_flags = c.display_flags;
    h.line_speed = 2400;
    h.port = 1;
    node.WriteHost(h);
    const std::string host_before = node.HostBytes();
    WriteFileBytes(node.Path("quelm.ini"), node.ini());
    ProgramOptions o = node.Options({"-T0"});
    o.caller_line = true;
    ASSERT_TRUE(p.Start(o)) << p.error();
    ASSERT_TRUE(p.WaitForLine("Select:"));
    p.SendToLine("h\r");
    ASSERT_TRUE(p.WaitForLine("Press "));
    p.SendToLine("\r");
    p.SendToLine("d\r12\r");
    ASSERT_TRUE(p.WaitForLine("12 minutes deposited"));
    p.SendToLine("w\r20\r");
    ASSERT_TRUE(p.WaitForLine("20 minutes withdrawn"));
    p.SendToLine("e\r");
    EXPECT_EQ(p.WaitExit(), 0) << p.screen();

    const std::string& out = p.line_output();
    const std::string seeking =
        RenderMarkup("[cls][home][yellow on blue][clreol][home][blink]Seeking User record", c.mode) + " ... DONE";
    EXPECT_EQ(out.find(seeking), 0u);
    const std::string first = StatusScreen(c.mode, "Ann Example", 60, 0, 0, 40, "") + FullMenu(c.mode);
    EXPECT_EQ(out.compare(seeking.size(), first.size(), first), 0) << out;
    // Every key comes back to the caller as it is typed.
    EXPECT_NE(out.find(FullMenu(c.mode) + "h\r" + HelpScreen(c.mode)), std::string::npos);
    EXPECT_NE(out.find(StatusScreen(c.mode, "Ann Example", 48, 12, 0, 52,
                                    "[Cyan on Black]12 minutes deposited. Thank you!")),
              std::string::npos);
    EXPECT_NE(out.find(StatusScreen(c.mode, "Ann Example", 68, 12, 20, 32,
                                    "[Cyan on Black]20 minutes withdrawn. Enjoy your call!")),
              std::string::npos);
    const std::string end = RenderMarkup("[cls][home][yellow on blue][clreol][home][blink]Writing user record ...", c.mode) +
                            RenderMarkup("[cls][cyan on black]", c.mode);
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    // The local screen shows the same screens in ANSI.
    // (The screen's terminal turns each line feed into CR LF; carriage returns are left out of the comparison.)
    EXPECT_NE(WithoutCr(p.screen()).find(WithoutCr(StatusScreen(kAnsiMode, "Ann Example", 60, 0, 0, 40, ""))),
              std::string::npos);

    ASSERT_TRUE(node.ReadAccount("Ann Example", &a));
    EXPECT_EQ(a.Balance, 32);
    EXPECT_EQ(a.DepositedToday, 12);
    EXPECT_EQ(a.WithdrawnToday, 20);
    const std::string host_after = node.HostBytes();
    ASSERT_EQ(host_before.size(), kHostUserRecSize);
    HostUserRec expected;
    std::copy(host_before.begin(), host_before.end(), expected.bytes.begin());
    expected.SetCallMinutes(static_cast<uint16_t>(expected.CallMinutes() - 12 + 20));
    expected.SetCallEndTime(expected.CallEndTime() + (-12 + 20) * 60);
    expected.SetDepositTally(static_cast<uint16_t>(expected.DepositTally() + 12));
    expected.SetDepositTallyLong(expected.DepositTallyLong() + 12);
    EXPECT_EQ(host_after, expected.Encoded());
  }
}

const char kNotSaved[] = " QLMK Carrier lost - the call's changes are not saved\r\n";

// The log tells that the deposit it names was given up.
TEST_F(DoorLineTest, HangUpAfterADepositWritesNothing) {
  Start(HostSpec());
  const std::string host_before = node_.HostBytes();
  p_.SendToLine("d\r10\r");
  ASSERT_TRUE(p_.WaitForLine("10 minutes deposited"));
  p_.HangUpLine();
  EXPECT_EQ(p_.WaitExit(), 99);
  EXPECT_NE(p_.screen().find("Carrier Lost - Exiting[99]"), std::string::npos);
  EXPECT_FALSE(PathExists(node_.Path("QUELM.DAT")));
  EXPECT_FALSE(PathExists(node_.Path("Quelm.Flg")));
  EXPECT_EQ(node_.HostBytes(), host_before);
  const std::string log = node_.Log();
  EXPECT_EQ(log.find("END Quelm"), std::string::npos);
  const size_t deposited = log.find(" QLMK Deposited 10 mins into account\r\n");
  ASSERT_NE(deposited, std::string::npos) << log;
  EXPECT_NE(log.find(kNotSaved, deposited), std::string::npos) << log;
  EXPECT_EQ(Count(log, kNotSaved), 1u) << log;
}

// Nothing was moved: nothing is given up, and the log says nothing of it.
TEST_F(DoorLineTest, HangUpWithNothingMovedLogsNoLoss) {
  Start(HostSpec());
  p_.SendToLine("d\r99\r");
  ASSERT_TRUE(p_.WaitForLine("You do not have that many minutes."));
  p_.HangUpLine();
  EXPECT_EQ(p_.WaitExit(), 99);
  EXPECT_EQ(node_.Log().find("Carrier lost"), std::string::npos) << node_.Log();
}

TEST_F(DoorLineTest, StopSignalEndsAsALostCarrier) {
  Start(HostSpec());
  p_.SendToLine("d\r10\r");
  ASSERT_TRUE(p_.WaitForLine("10 minutes deposited"));
  p_.Signal(SIGTERM);
  EXPECT_EQ(p_.WaitExit(), 99);
  EXPECT_FALSE(PathExists(node_.Path("QUELM.DAT")));
  EXPECT_TRUE(p_.ScreenIsCooked());
  EXPECT_EQ(Count(node_.Log(), kNotSaved), 1u) << node_.Log();
}

// A caller's name from the host record and the keys a caller types reach the
// sysop's terminal as characters only; the caller still gets them as they are.
TEST(DoorLineControlsTest, NothingFromTheCallerIsObeyedOnTheLocalScreen) {
  struct Locale {
    const char* lang;
    const char* name_shown;
    const char* keys_shown;
  };
  const Locale kLocales[] = {
      {"C", "Eve?]0;owned??2J", "?[6n?]52;c;ZWNobw==?"},
      {"C.UTF-8", "Eve\u2190]0;owned\u2022\u00a2" "2J", "\u2190[6n\u2190]52;c;ZWNobw==\u2022"},
  };
  const std::string name = "Eve\x1b]0;owned\x07\x9b" "2J";
  const std::string keys = "\x1b[6n\x1b]52;c;ZWNobw==\x07";
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    DoorNode node;
    ProgramUnderTest p;
    node.SetValue("Ports", "Port1", p.OpenLine());
    HostSpec h;
    h.name = name;
    h.line_speed = 2400;
    h.port = 1;
    node.WriteHost(h);
    WriteFileBytes(node.Path("quelm.ini"), node.ini());
    ProgramOptions o = node.Options({"-T0"});
    o.caller_line = true;
    o.env["LANG"] = o.env["LC_ALL"] = l.lang;
    ASSERT_TRUE(p.Start(o)) << p.error();
    ASSERT_TRUE(p.WaitForLine("Select:"));
    p.SendToLine(keys + "\r");
    ASSERT_TRUE(p.WaitForLine(keys + "\r"));
    p.SendToLine("e\r");
    EXPECT_EQ(p.WaitExit(), 0);
    const std::string& screen = p.screen();
    EXPECT_NE(screen.find(std::string("\x1b[0;1;40;37m") + l.name_shown + "\r"), std::string::npos) << screen;
    EXPECT_NE(screen.find(l.keys_shown), std::string::npos) << screen;
    for (const char* obeyed : {"\x1b]", "\x1b[6n", "\x07", "\x9b"}) {
      EXPECT_EQ(screen.find(obeyed), std::string::npos) << screen;
    }
    EXPECT_NE(p.line_output().find("[0;1;40;37m" + name), std::string::npos);
    EXPECT_NE(node.Log().find("QLMK Eve?]0;owned?\x9b" "2J entering Quelm\r\n"), std::string::npos) << node.Log();
  }
}

// A node whose caller calls in on port 1, which is the standard streams.
ProgramOptions StdioDoor(DoorNode& node) {
  node.SetValue("Ports", "Port1", "stdio");
  HostSpec host;
  host.line_speed = 2400;
  host.port = 1;
  node.WriteHost(host);
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  ProgramOptions o = node.Options({"-T0"});
  o.stdio_line = true;
  return o;
}

// The door's telnet opening on a socket: WILL ECHO, WILL SGA.
const char kTelnetOpening[] = "\xff\xfb\x01\xff\xfb\x03";

// A door started on a connection: the line is the standard streams, so the
// start-up progress goes to standard error and the caller's first bytes are
// the door's own: the telnet opening, then its screens.
TEST(DoorStdioLineTest, ConsoleGoesToStandardErrorFromTheStart) {
  DoorNode node;
  ProgramOptions o = StdioDoor(node);
  ProgramUnderTest p;
  ASSERT_TRUE(p.Start(o)) << p.error();
  ASSERT_TRUE(p.WaitForLine("Select:")) << p.line_output() << p.stderr_output();
  p.SendToLine("e\r");
  EXPECT_EQ(p.WaitExit(), 0);
  const std::string seeking =
      RenderMarkup("[cls][home][yellow on blue][clreol][home][blink]Seeking User record", kAnsiMode);
  EXPECT_EQ(p.line_output().substr(0, 6 + seeking.size()), kTelnetOpening + seeking) << p.line_output();
  EXPECT_EQ(p.line_output().find("Reading"), std::string::npos);
  for (const char* console : {"Reading command line\n", "Maximum Deposit : 30\n", "Setting up FOSSIL\n"}) {
    EXPECT_NE(p.stderr_output().find(console), std::string::npos) << console << p.stderr_output();
  }
  EXPECT_EQ(p.stderr_output().find("\x1b[2J"), std::string::npos);
}

// Standard error a log file (the README's "2>>door.err"): every console line
// says when, which process and which task, so a line ties to its call.
TEST(DoorStdioLineTest, ConsoleLinesInALogSayWhenWhichProcessAndWhichTask) {
  DoorNode node;
  node.SetValue("Ports", "Port1", "stdio");
  HostSpec host;
  host.line_speed = 2400;
  host.port = 1;
  node.WriteHost(host, 3);
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  ProgramOptions o = node.Options({"-T3"});
  o.stdio_line = true;
  ProgramUnderTest p;
  ASSERT_TRUE(p.Start(o)) << p.error();
  ASSERT_TRUE(p.WaitForLine("Select:")) << p.line_output() << p.stderr_output();
  p.SendToLine("e\r");
  EXPECT_EQ(p.WaitExit(), 0);
  const std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d quelm\\[" + std::to_string(p.pid()) +
                           "\\] task 3: .*");
  std::istringstream lines(p.stderr_output());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  }
  EXPECT_GE(count, 10) << p.stderr_output();
  EXPECT_NE(p.stderr_output().find("] task 3: Setting task to 3\n"), std::string::npos) << p.stderr_output();
}

// Without TZ the door clears its local screen before it ends; on the
// standard streams there is none, and the caller must not get the clear.
TEST(DoorStdioLineTest, NoLocalScreenOutputReachesTheCallerLater) {
  DoorNode node;
  ProgramOptions o = StdioDoor(node);
  o.env.erase("TZ");
  o.unset_env = {"TZ"};
  ProgramUnderTest p;
  ASSERT_TRUE(p.Start(o)) << p.error();
  EXPECT_EQ(p.WaitExit(), 15);
  EXPECT_NE(p.stderr_output().find("TZ Environment variable not set."), std::string::npos)
      << p.stderr_output();
  const std::string local_clear = "\x1b[2J\x1b[H";
  const std::string& line = p.line_output();
  EXPECT_TRUE(line.size() < local_clear.size() ||
              line.compare(line.size() - local_clear.size(), local_clear.size(), local_clear) != 0)
      << line;
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// The shapes of a door started by a server on its standard streams: a
// socket (inetd, a telnet server handing over the connection) or a
// pseudo-terminal (telnetd, sshd), standard error apart or on the line too.
struct StdioShape {
  const char* name;
  bool socket;
  bool stderr_on_line;
};
const StdioShape kShapes[] = {
    {"socket", true, false}, {"socket, stderr on it", true, true},
    {"pseudo-terminal", false, false}, {"pseudo-terminal, stderr on it", false, true},
};

// Starts the door on the standard streams of the shape for a caller named name.
void StartStdio(DoorNode& node, ProgramUnderTest& p, const StdioShape& shape, const std::string& name) {
  node.SetValue("Ports", "Port1", "stdio");
  HostSpec host;
  host.name = name;
  host.line_speed = 2400;
  host.port = 1;
  node.WriteHost(host);
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  ProgramOptions o = node.Options({"-T0"});
  o.stdio_line = shape.socket;
  o.terminal = !shape.socket;
  o.stderr_with_stdout = shape.stderr_on_line;
  ASSERT_TRUE(p.Start(o)) << p.error();
}

void Send(ProgramUnderTest& p, const StdioShape& shape, const std::string& bytes) {
  if (shape.socket) {
    p.SendToLine(bytes);
  } else {
    p.TypeKeys(bytes);
  }
}
bool WaitFor(ProgramUnderTest& p, const StdioShape& shape, const std::string& text) {
  return shape.socket ? p.WaitForLine(text) : p.WaitForScreen(text);
}
const std::string& CallerGot(ProgramUnderTest& p, const StdioShape& shape) {
  return shape.socket ? p.line_output() : p.screen();
}

// Every telnet or ssh client's Enter ends an answer once; the half of it
// that comes late is not the start of the next answer.
TEST(DoorStdioLineTest, EveryClientsEnterEndsAnAnswer) {
  for (const StdioShape& shape : kShapes) {
    for (const std::string& enter : {std::string("\r\n"), std::string("\r\0", 2), std::string("\n"), std::string("\r")}) {
      SCOPED_TRACE(std::string(shape.name) + (enter == "\n" ? " LF" : enter == "\r" ? " CR" : enter[1] == 0 ? " CR NUL" : " CR LF"));
      DoorNode node;
      ProgramUnderTest p;
      StartStdio(node, p, shape, "Ann Example");
      ASSERT_TRUE(WaitFor(p, shape, "Select:"));
      Send(p, shape, "d" + enter);
      ASSERT_TRUE(WaitFor(p, shape, "(0-28)? "));
      Send(p, shape, "12" + enter);
      ASSERT_TRUE(WaitFor(p, shape, "12 minutes deposited"));
      Send(p, shape, "w" + enter + "5" + enter + "e" + enter);
      EXPECT_EQ(p.WaitExit(), 0) << CallerGot(p, shape);
      EXPECT_EQ(CallerGot(p, shape).find("That is not a number"), std::string::npos);
      EXPECT_NE(node.Log().find("Deposited 12 mins into account\r\n"), std::string::npos);
      EXPECT_NE(node.Log().find("Withdrew 5 mins from account\r\n"), std::string::npos);
    }
  }
}

// A telnet client on a socket negotiates as it pleases; the door drops its
// commands and doubles each 255 it sends, so the client shows a 255 as one.
TEST(DoorStdioLineTest, TelnetCommandsAreDroppedAnd255Doubled) {
  const StdioShape& socket = kShapes[0];
  DoorNode node;
  ProgramUnderTest p;
  StartStdio(node, p, socket, "Ann \xff");
  ASSERT_TRUE(p.WaitForLine("Select:"));
  // DO ECHO, WILL NAWS, the window size 80 x 24, then "d", NOP and Enter.
  const char kNegotiation[] = "\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0" "d\xff\xf1\r\n";
  p.SendToLine(std::string(kNegotiation, sizeof kNegotiation - 1));
  ASSERT_TRUE(p.WaitForLine("(0-28)? "));
  p.SendToLine("1\xff\xfb\x03" "0\r\n");
  ASSERT_TRUE(p.WaitForLine("10 minutes deposited"));
  p.SendToLine("e\r\n");
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_NE(node.Log().find("Deposited 10 mins into account"), std::string::npos);
  const std::string& got = p.line_output();
  EXPECT_NE(got.find("\x1b[0;1;40;37mAnn \xff\xff\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("Ann \xff\r\n"), std::string::npos);
  // The echo is the caller's data: "d", then the Enter's CR.
  EXPECT_NE(got.find("d\r"), std::string::npos);
}

// With standard error on the line, the sysop's console lines (paths
// included) never reach the caller: the caller's first bytes are the door's
// first screen.
TEST(DoorStdioLineTest, ConsoleLinesNeverReachTheCaller) {
  for (const StdioShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    DoorNode node;
    ProgramUnderTest p;
    StartStdio(node, p, shape, "Ann Example");
    ASSERT_TRUE(WaitFor(p, shape, "Select:"));
    Send(p, shape, "e\r");
    EXPECT_EQ(p.WaitExit(), 0);
    const std::string& got = CallerGot(p, shape);
    const std::string seeking =
        RenderMarkup("[cls][home][yellow on blue][clreol][home][blink]Seeking User record", kAnsiMode);
    // A pseudo-terminal shows what the caller typed before the door made it
    // raw; a socket gets the telnet opening first.
    EXPECT_EQ(got.find(seeking), shape.socket ? 6u : 0u) << got;
    for (const char* console : {"Reading", "Maximum Deposit", "Finding database", "Setting up FOSSIL",
                                node.dir().path().c_str()}) {
      EXPECT_EQ(got.find(console), std::string::npos) << console;
    }
    if (!shape.stderr_on_line) {
      EXPECT_NE(p.stderr_output().find("Setting up FOSSIL\n"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// A door on a connection that ends over a setting read after the caller's
// record: the record has told it where its caller is, so the start-up lines
// and the message go where console lines go (standard error, or nowhere when
// that is the line) and the caller gets none of them, nor a local clear.
TEST(DoorStdioLineTest, ASettingThatEndsTheDoorIsNotToldToTheCaller) {
  struct Setting {
    const char* what;
    const char* from;
    const char* to;
    int code;
    const char* message;
  };
  const Setting kSettings[] = {
      {"IdleMinutes not a number", "IdleMinutes=5", "IdleMinutes=five", 5,
       "ERROR - Cannot interpret IdleMinutes in Quelm.Ini\n"},
      {"a daily limit not a number", "Normal=30", "Normal=thirty", 5,
       "ERROR - Cannot interpret maximum deposit in Quelm.Ini\n"},
      {"the language's section missing", "Lang00=English", "Lang00=Klingon", 10,
       "Error - Could not find [Klingon] in "},
  };
  for (const StdioShape& shape : kShapes) {
    for (const Setting& s : kSettings) {
      SCOPED_TRACE(std::string(shape.name) + ", " + s.what);
      DoorNode node;
      std::string& ini = node.ini();
      ASSERT_NE(ini.find(s.from), std::string::npos);
      ini.replace(ini.find(s.from), std::string(s.from).size(), s.to);
      ProgramUnderTest p;
      StartStdio(node, p, shape, "Ann Example");
      EXPECT_EQ(p.WaitExit(), s.code);
      const std::string& got = CallerGot(p, shape);
      for (const char* console : {"Reading", "Exiting", "Quelm.Ini", "Could not find", "\x1b[2J",
                                  node.dir().path().c_str()}) {
        EXPECT_EQ(got.find(console), std::string::npos) << console << "\n" << got;
      }
      if (!shape.stderr_on_line) {
        EXPECT_NE(p.stderr_output().find("Reading command line\n"), std::string::npos) << p.stderr_output();
        EXPECT_NE(p.stderr_output().find(s.message), std::string::npos) << p.stderr_output();
      }
    }
  }
}

}  // namespace
}  // namespace quelm
