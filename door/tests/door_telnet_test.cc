// The built door on a TCP connection, as inetd or socat start it for a
// telnet client: the option talk at the connection's start, single keys from
// a client that wanted line mode, and the end of the connection.
#include <gtest/gtest.h>

#include <cstring>

#include "door/terminal/markup.h"
#include "door/tests/door_fixture.h"

namespace quelm {
namespace {

using testing::DoorNode;
using testing::HostSpec;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::WriteFileBytes;

constexpr uint8_t kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr uint8_t kEcho = 1, kSga = 3, kTerminalType = 24, kNaws = 31, kLinemode = 34;

std::string Command(uint8_t verb, uint8_t option) {
  return std::string{'\xff', static_cast<char>(verb), static_cast<char>(option)};
}

// The door's opening: it echoes and wants character mode.
const std::string kOpening = Command(kWill, kEcho) + Command(kWill, kSga);

// The telnet commands among the bytes, in order (IAC IAC is data).
std::vector<std::string> TelnetCommands(const std::string& bytes) {
  std::vector<std::string> commands;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) != 255 || i + 1 >= bytes.size()) continue;
    const uint8_t verb = static_cast<uint8_t>(bytes[i + 1]);
    if (verb == 255) {
      ++i;
      continue;
    }
    const size_t size = verb >= kWill ? 3 : 2;
    commands.push_back(bytes.substr(i, size));
    i += size - 1;
  }
  return commands;
}

// Starts the door for a caller on port 1, the standard streams, which are
// the accepted end of a TCP connection on 127.0.0.1.
void StartOnTcp(DoorNode& node, ProgramUnderTest& p, const HostSpec& spec = HostSpec()) {
  node.SetValue("Ports", "Port1", "stdio");
  HostSpec host = spec;
  host.line_speed = 2400;
  host.port = 1;
  node.WriteHost(host);
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  ProgramOptions o = node.Options({"-T0"});
  o.tcp_line = true;
  ASSERT_TRUE(p.Start(o)) << p.error();
}

const std::string kSeeking =
    RenderMarkup("[cls][home][yellow on blue][clreol][home][blink]Seeking User record", kAnsiMode);

TEST(DoorTelnetTest, OpeningComesBeforeTheFirstScreen) {
  DoorNode node;
  ProgramUnderTest p;
  StartOnTcp(node, p);
  ASSERT_TRUE(p.WaitForLine("Select:")) << p.line_output();
  EXPECT_EQ(p.line_output().substr(0, kOpening.size() + kSeeking.size()), kOpening + kSeeking);
  p.SendToLine("e\r\n");
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_EQ(TelnetCommands(p.line_output()), (std::vector<std::string>{Command(kWill, kEcho), Command(kWill, kSga)}));
}

// What a client says at the start and what the door answers, after its
// opening and before the help screen the client asks for next.
TEST(DoorTelnetTest, OptionsRefusedOnceAndAgreementUnanswered) {
  struct Case {
    const char* what;
    std::string from_client;
    std::vector<std::string> answers;
  };
  const Case kCases[] = {
      {"the client agrees", Command(kDo, kEcho) + Command(kDo, kSga), {}},
      {"the client asks for its terminal type and offers its window size",
       Command(kDo, kTerminalType) + Command(kWill, kNaws),
       {Command(kWont, kTerminalType), Command(kDont, kNaws)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DoorNode node;
    ProgramUnderTest p;
    StartOnTcp(node, p);
    ASSERT_TRUE(p.WaitForLine("Select:"));
    p.SendToLine(c.from_client + "h\r\n");
    ASSERT_TRUE(p.WaitForLine("Shows this screen."));
    p.SendToLine("\r\ne\r\n");  // past the help's Enter prompt, then Exit
    EXPECT_EQ(p.WaitExit(), 0);
    std::vector<std::string> expected = {Command(kWill, kEcho), Command(kWill, kSga)};
    expected.insert(expected.end(), c.answers.begin(), c.answers.end());
    EXPECT_EQ(TelnetCommands(p.line_output()), expected);
  }
}

// A client that wanted line mode is refused it and sends each key as typed:
// the single-key menus (the hot-key bar, the single-key flag) take a key
// without an Enter, so a deposit works.
TEST(DoorTelnetTest, SingleKeysFromAClientThatWantedLineMode) {
  struct Case {
    const char* what;
    uint8_t menu_style_bits;
    uint16_t prompt_flags;
    const char* menu_shown;
  };
  const Case kCases[] = {
      {"hot-key bar", 0, 0, "Withdraw  Deposit"},
      {"single-key flag", 6, 1, "Select:"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DoorNode node;
    ProgramUnderTest p;
    HostSpec host;
    host.menu_style_bits = c.menu_style_bits;
    host.prompt_flags = c.prompt_flags;
    StartOnTcp(node, p, host);
    p.SendToLine(Command(kWill, kLinemode));
    ASSERT_TRUE(p.WaitForLine(c.menu_shown)) << p.line_output();
    p.SendToLine(Command(kDo, kEcho) + Command(kDo, kSga) + "d");
    ASSERT_TRUE(p.WaitForLine("(0-28)? ")) << p.line_output();
    p.SendToLine("12\r\n");
    ASSERT_TRUE(p.WaitForLine("12 minutes deposited")) << p.line_output();
    p.SendToLine("e");
    EXPECT_EQ(p.WaitExit(), 0);
    EXPECT_NE(node.Log().find("Deposited 12 mins into account\r\n"), std::string::npos) << node.Log();
    EXPECT_EQ(TelnetCommands(p.line_output()),
              (std::vector<std::string>{Command(kWill, kEcho), Command(kWill, kSga), Command(kDont, kLinemode)}));
  }
}

// Exit typed with an Enter whose second half (or more) the door never reads:
// the client reads the closing screen and then an end of file, never a reset.
TEST(DoorTelnetTest, ExitEndsTheConnectionInOrder) {
  struct Case {
    const char* what;
    uint16_t prompt_flags;
    std::string keys;
  };
  const Case kCases[] = {
      {"Exit and CR LF", 0, "e\r\n"},
      {"Exit and CR NUL", 0, std::string("e\r\0", 3)},
      {"a single key, then CR LF", 1, "e\r\n"},
  };
  const std::string closing = RenderMarkup("[cls][cyan on black]", kAnsiMode);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DoorNode node;
    ProgramUnderTest p;
    HostSpec host;
    host.prompt_flags = c.prompt_flags;
    StartOnTcp(node, p, host);
    ASSERT_TRUE(p.WaitForLine("Select:"));
    p.SendToLine(c.keys);
    EXPECT_EQ(p.WaitExit(), 0);
    ASSERT_TRUE(p.WaitLineEnd());
    EXPECT_EQ(p.line_read_error(), 0) << std::strerror(p.line_read_error());
    const std::string& got = p.line_output();
    ASSERT_GE(got.size(), closing.size());
    EXPECT_EQ(got.substr(got.size() - closing.size()), closing);
  }
}

// Behind a telnet or ssh server, or on a serial port, the line is a
// terminal: no telnet byte goes to the caller.
TEST(DoorTelnetTest, TerminalLinesGetNoNegotiation) {
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial line" : "server's pseudo-terminal");
    DoorNode node;
    ProgramUnderTest p;
    HostSpec host;
    host.line_speed = 2400;
    host.port = 1;
    node.SetValue("Ports", "Port1", serial ? p.OpenLine() : "stdio");
    node.WriteHost(host);
    WriteFileBytes(node.Path("quelm.ini"), node.ini());
    ProgramOptions o = node.Options({"-T0"});
    o.caller_line = serial;
    ASSERT_TRUE(p.Start(o)) << p.error();
    ASSERT_TRUE(serial ? p.WaitForLine("Select:") : p.WaitForScreen("Select:"));
    if (serial) {
      p.SendToLine("e\r");
    } else {
      p.TypeKeys("e\r");
    }
    EXPECT_EQ(p.WaitExit(), 0);
    const std::string& got = serial ? p.line_output() : p.screen();
    EXPECT_NE(got.find(kSeeking), std::string::npos);
    EXPECT_EQ(got.find('\xff'), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace quelm
