// The line over a pseudo-terminal pair (the test holds the master, as the
// caller's modem would) and over a socket pair as the standard streams.
#include "platform/line/caller_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "testing/fake_platform.h"
#include "testing/tcp_pair.h"
#include "platform/linux_platform.h"

namespace quelm {
namespace {

using testing::FakePlatform;

struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~PtyPair() { Close(); }
  void Close() {
    if (master >= 0) close(master);
    master = -1;
  }
  // What the line sent, read without waiting beyond what is already there.
  std::string Drain() {
    std::string got;
    char buffer[512];
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 100) != 1 || !(p.revents & POLLIN)) break;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
};

struct termios TermiosOf(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  struct termios t {};
  tcgetattr(fd, &t);
  close(fd);
  return t;
}

TEST(CallerLineTest, SettingsMakeTheTermios) {
  struct Case {
    LineSettings settings;
    speed_t speed;
    tcflag_t size;
    bool parity, odd, two_stop;
  };
  const Case kCases[] = {
      {{2400, 8, 'N', 1}, B2400, CS8, false, false, false},
      {{38400, 8, 'N', 1}, B38400, CS8, false, false, false},
      {{19200, 7, 'E', 2}, B19200, CS7, true, false, true},
      {{300, 5, 'O', 1}, B300, CS5, true, true, false},
      {{9600, 6, 'N', 2}, B9600, CS6, false, false, true},
  };
  for (const Case& c : kCases) {
    struct termios t {};
    t.c_cflag = HUPCL | CS8 | PARENB;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_oflag = OPOST;
    ApplyLineSettings(c.settings, &t);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.settings.baud;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.settings.baud;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.settings.baud;
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity) << c.settings.baud;
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.settings.baud;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop) << c.settings.baud;
    // Raw: no echo, no line editing, no output processing, no DTR drop at close.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  }
}

TEST(CallerLineTest, SettingsReachTheDevice) {
  FakePlatform os;
  for (int baud : {2400, 38400, 300}) {
    PtyPair pty;
    std::unique_ptr<CallerLine> line;
    ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
    ASSERT_EQ(line->Configure({baud, 8, 'N', 2}), 0);
    struct termios t = TermiosOf(pty.slave);
    LineSettings wanted{baud, 8, 'N', 2};
    struct termios expected {};
    ApplyLineSettings(wanted, &expected);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&expected)) << baud;
    EXPECT_NE(t.c_cflag & CSTOPB, 0u) << baud;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << baud;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << baud;
  }
}

TEST(CallerLineTest, FlowControlOnAndOff) {
  FakePlatform os;
  PtyPair pty;
  std::unique_ptr<CallerLine> line;
  ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
  ASSERT_EQ(line->Configure(LineSettings{}), 0);
  ASSERT_EQ(line->SetFlowControl(true), 0);
  struct termios t = TermiosOf(pty.slave);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
  ASSERT_EQ(line->SetFlowControl(false), 0);
  t = TermiosOf(pty.slave);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST(CallerLineTest, SettingsFoundAtTheOpenComeBack) {
  FakePlatform os;
  PtyPair pty;
  struct termios before = TermiosOf(pty.slave);
  {
    std::unique_ptr<CallerLine> line;
    ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
    ASSERT_EQ(line->Configure({2400, 7, 'E', 2}), 0);
    ASSERT_EQ(line->SetFlowControl(true), 0);
  }
  struct termios after = TermiosOf(pty.slave);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(CallerLineTest, BytesBothWaysInOneWrite) {
  FakePlatform os;
  PtyPair pty;
  std::unique_ptr<CallerLine> line;
  ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
  ASSERT_EQ(line->Configure(LineSettings{}), 0);
  EXPECT_TRUE(line->CarrierPresent());

  ASSERT_EQ(write(pty.master, "a\0\xff", 3), 3);
  uint8_t byte = 1;
  ASSERT_EQ(line->WaitByte(&byte), 0);
  EXPECT_EQ(byte, 'a');
  ASSERT_EQ(line->WaitByte(&byte), 0);
  EXPECT_EQ(byte, 0);
  ASSERT_EQ(line->WaitByte(&byte), 0);
  EXPECT_EQ(byte, 0xff);

  std::string screen(1000, 'x');
  screen += "\r\n\x1b[0;1;40;33m";
  ASSERT_EQ(line->Send(screen), 0);
  EXPECT_EQ(line->WriteCalls(), 1);
  EXPECT_EQ(pty.Drain(), screen);
  EXPECT_NE(line->Status().modem & 0x80, 0);
}

// The line byte of the status: room to send alone while nothing waits, then
// data waiting beside it once the caller's byte is there.
TEST(CallerLineTest, StatusTellsRoomToSendAndDataWaitingApart) {
  FakePlatform os;
  PtyPair pty;
  std::unique_ptr<CallerLine> line;
  ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
  ASSERT_EQ(line->Configure(LineSettings{}), 0);
  EXPECT_EQ(line->Status().line, 0x20);
  ASSERT_EQ(write(pty.master, "a", 1), 1);
  // The pseudo-terminal hands the byte over on its own schedule.
  uint8_t status = 0;
  for (int tries = 0; tries < 1000 && (status & 0x01) == 0; ++tries) {
    status = line->Status().line;
    if ((status & 0x01) == 0) usleep(1000);
  }
  EXPECT_EQ(status, 0x21);
}

TEST(CallerLineTest, HangUpIsALostCarrier) {
  FakePlatform os;
  PtyPair pty;
  std::unique_ptr<CallerLine> line;
  ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
  ASSERT_EQ(line->Configure(LineSettings{}), 0);
  pty.Close();
  EXPECT_FALSE(line->CarrierPresent());
  EXPECT_EQ(line->Status().modem & 0x80, 0);
  uint8_t byte = 0;
  EXPECT_EQ(line->WaitByte(&byte), kLineHungUp);
  EXPECT_NE(line->Send("x"), 0);
}

TEST(CallerLineTest, HangUpEndsAWaitInProgress) {
  FakePlatform os;
  PtyPair pty;
  std::unique_ptr<CallerLine> line;
  ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
  ASSERT_EQ(line->Configure(LineSettings{}), 0);
  std::thread caller([&pty] { pty.Close(); });
  uint8_t byte = 0;
  EXPECT_EQ(line->WaitByte(&byte), kLineHungUp);
  caller.join();
}

TEST(CallerLineTest, DeviceThatCannotOpen) {
  FakePlatform os;
  std::unique_ptr<CallerLine> line;
  EXPECT_EQ(OpenCallerLine(os, "/nonexistent/ttyS9", &line), ENOENT);
  EXPECT_NE(OpenCallerLine(os, "/", &line), 0);
  EXPECT_EQ(DefaultLineDevice(0), "/dev/ttyS0");
  EXPECT_EQ(DefaultLineDevice(12), "/dev/ttyS12");
}

enum class Socket { kPair, kTcp };

// Runs body in a child whose standard input and output are one end of a
// socket pair, or the accepted end of a TCP connection on 127.0.0.1;
// returns the child. The test keeps the other end.
template <typename Body>
pid_t RunWithStdioSocket(int* peer, Body body, Socket kind = Socket::kPair) {
  int pair[2] = {-1, -1};
  if (kind == Socket::kTcp) {
    if (!testing::TcpLoopbackPair(&pair[0], &pair[1])) return -1;
  } else {
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  }
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    dup2(pair[1], STDIN_FILENO);
    dup2(pair[1], STDOUT_FILENO);
    close(pair[1]);
    _exit(body());
  }
  close(pair[1]);
  *peer = pair[0];
  return child;
}

// A line on a socket speaks first: IAC WILL ECHO, IAC WILL SGA.
const std::string kOpening = "\xff\xfb\x01\xff\xfb\x03";

std::string ReadUpTo(int fd, const std::string& end) {
  std::string got;
  char c;
  while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
    if (read(fd, &c, 1) != 1) break;
    got += c;
  }
  return got;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CallerLineTest, StdioOverASocketPair) {
  int peer = -1;
  pid_t child = RunWithStdioSocket(&peer, [] {
    FakePlatform os;
    std::unique_ptr<CallerLine> line;
    if (OpenCallerLine(os, kStdioLine, &line) != 0) return 10;
    if (line->Configure(LineSettings{}) != 0 || line->SetFlowControl(true) != 0) return 11;
    if (line->Send("Hello") != 0) return 12;
    uint8_t byte = 0;
    if (line->WaitByte(&byte) != 0) return 13;
    if (line->Send(std::string(1, static_cast<char>(byte))) != 0) return 14;
    // The peer hangs up after the echo.
    if (line->WaitByte(&byte) != kLineHungUp) return 15;
    if (line->CarrierPresent()) return 16;
    return 0;
  });
  EXPECT_EQ(ReadUpTo(peer, "Hello"), kOpening + "Hello");
  char buffer[16];
  ASSERT_EQ(write(peer, "k", 1), 1);
  ASSERT_EQ(read(peer, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 'k');
  close(peer);
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// Reads up to the end of the stream: what came, and the error number of the
// read that ended it (0 for an end of file).
std::string ReadToEnd(int fd, int* error = nullptr) {
  std::string got;
  char buffer[512];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error != nullptr) *error = n == 0 ? 0 : errno;
      return got;
    }
    got.append(buffer, static_cast<size_t>(n));
  }
}

TEST(CallerLineTest, StopSignalEndsAWait) {
  int peer = -1;
  pid_t child = RunWithStdioSocket(&peer, [] {
    FakePlatform os;
    os.CatchStopSignals();
    std::unique_ptr<CallerLine> line;
    if (OpenCallerLine(os, kStdioLine, &line) != 0) return 10;
    if (line->Send("ready") != 0) return 11;
    uint8_t byte = 0;
    int result = line->WaitByte(&byte);
    if (result != EINTR) return 12;
    return line->CarrierPresent() ? 13 : 0;
  });
  EXPECT_EQ(ReadUpTo(peer, "ready"), kOpening + "ready");
  kill(child, SIGHUP);
  ReadToEnd(peer);
  close(peer);
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// Runs body in a child whose standard input and output are the slave of the
// pseudo-terminal pair (a telnet or ssh server's pty); the test keeps the master.
template <typename Body>
pid_t RunWithStdioPty(PtyPair& pty, Body body) {
  pid_t child = fork();
  if (child == 0) {
    int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    _exit(body());
  }
  return child;
}

// The child's side: reads the caller's bytes up to ".", then sends back
// what it got.
int EchoUpToDot() {
  FakePlatform os;
  std::unique_ptr<CallerLine> line;
  if (OpenCallerLine(os, kStdioLine, &line) != 0) return 10;
  if (line->Configure(LineSettings{}) != 0) return 11;
  if (line->Send("ready") != 0) return 12;
  std::string got;
  uint8_t byte = 0;
  while (got.empty() || got.back() != '.') {
    if (line->WaitByte(&byte) != 0) return 13;
    got += static_cast<char>(byte);
  }
  return line->Send(got) == 0 ? 0 : 14;
}

// A telnet client on a socket: its commands vanish, IAC IAC is one 255, its
// Enter in every form is one CR, and a 255 sent to it goes out doubled.
TEST(CallerLineTest, TelnetOnASocket) {
  int peer = -1;
  pid_t child = RunWithStdioSocket(&peer, [] { return EchoUpToDot(); });
  EXPECT_EQ(ReadUpTo(peer, "ready"), kOpening + "ready");
  // DO ECHO agrees with the door: no answer comes before the echo.
  const std::string from_caller(
      "a\xff\xfd\x01"                                  // DO ECHO
      "b\xff\xfa\x1f\x00\x50\xff\xff\x00\x18\xff\xf0"  // NAWS 80 x 24, its data holding IAC IAC
      "c\xff\xf1"                                       // NOP
      "d\xff\xff"                                       // a data byte 255
      "e\r\nf\r\0g\nh\r\r\n.",
      35);
  ASSERT_EQ(write(peer, from_caller.data(), from_caller.size()), static_cast<ssize_t>(from_caller.size()));
  EXPECT_EQ(ReadUpTo(peer, "."), "abcd\xff\xff" "e\rf\rg\rh\r\r.");
  close(peer);
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// A wait with a limit ends without a byte when none comes; a telnet command
// is no byte.
TEST(CallerLineTest, WaitWithALimit) {
  int peer = -1;
  pid_t child = RunWithStdioSocket(&peer, [] {
    LinuxPlatform os;
    std::unique_ptr<CallerLine> line;
    if (OpenCallerLine(os, kStdioLine, &line) != 0) return 10;
    if (line->Send("ready") != 0) return 11;
    uint8_t byte = 0;
    if (line->WaitByte(&byte, 50) != kWaitTimedOut) return 12;
    if (line->Send("t") != 0) return 13;
    if (line->WaitByte(&byte, -1) != 0 || byte != 'x') return 14;
    return 0;
  });
  EXPECT_EQ(ReadUpTo(peer, "ready"), kOpening + "ready");
  ASSERT_EQ(write(peer, "\xff\xf1", 2), 2);  // NOP
  EXPECT_EQ(ReadUpTo(peer, "t"), "t");
  ASSERT_EQ(write(peer, "x", 1), 1);
  ReadToEnd(peer);
  close(peer);
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// The door's answers to a telnet client's option talk, each case on a
// fresh line (the line has sent its WILL ECHO and WILL SGA): the two
// options as RFC 1143 says, every other refused once per request, and no
// answer to an answer.
TEST(CallerLineTest, TelnetOptionsAnswered) {
  struct Case {
    const char* what;
    std::string from_caller;
    std::string answer;
  };
  auto cmd = [](uint8_t verb, uint8_t option) {
    return std::string{'\xff', static_cast<char>(verb), static_cast<char>(option)};
  };
  const uint8_t kWill = 251, kWont = 252, kDo = 253, kDont = 254;
  const uint8_t kEcho = 1, kSga = 3, kTerminalType = 24, kNaws = 31, kLinemode = 34;
  const Case kCases[] = {
      {"the caller agrees", cmd(kDo, kEcho) + cmd(kDo, kSga), ""},
      {"the caller agrees twice", cmd(kDo, kEcho) + cmd(kDo, kSga) + cmd(kDo, kEcho) + cmd(kDo, kSga), ""},
      {"other options refused", cmd(kDo, kTerminalType) + cmd(kWill, kNaws) + cmd(kWill, kLinemode),
       cmd(kWont, kTerminalType) + cmd(kDont, kNaws) + cmd(kDont, kLinemode)},
      {"each request refused once", cmd(kDo, kTerminalType) + cmd(kDo, kTerminalType),
       cmd(kWont, kTerminalType) + cmd(kWont, kTerminalType)},
      {"a refusal of what is off is no request", cmd(kWont, kNaws) + cmd(kDont, kTerminalType), ""},
      {"the caller will not echo for the door", cmd(kWill, kEcho), cmd(kDont, kEcho)},
      {"the caller's own go-ahead suppression", cmd(kWill, kSga) + cmd(kWill, kSga) + cmd(kWont, kSga),
       cmd(kDo, kSga) + cmd(kDont, kSga)},
      {"echo refused, then asked for", cmd(kDont, kEcho) + cmd(kDo, kEcho) + cmd(kDo, kEcho), cmd(kWill, kEcho)},
      {"echo agreed, then turned off", cmd(kDo, kEcho) + cmd(kDont, kEcho) + cmd(kDont, kEcho), cmd(kWont, kEcho)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int peer = -1;
    pid_t child = RunWithStdioSocket(&peer, [] { return EchoUpToDot(); });
    ASSERT_EQ(ReadUpTo(peer, "ready"), kOpening + "ready");
    const std::string bytes = c.from_caller + "a.";
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The answers go out as the commands are read, before the echo.
    EXPECT_EQ(ReadUpTo(peer, "."), c.answer + "a.");
    close(peer);
    EXPECT_EQ(ExitCodeOf(child), 0);
  }
}

// The door's way out on a TCP connection, with the LF of the caller's last
// Enter unread: the caller reads the last bytes and an end of file, never a
// reset.
TEST(CallerLineTest, OrderlyCloseOverTcp) {
  int peer = -1;
  pid_t child = RunWithStdioSocket(
      &peer,
      [] {
        LinuxPlatform os;
        std::unique_ptr<CallerLine> line;
        if (OpenCallerLine(os, kStdioLine, &line) != 0) return 10;
        uint8_t byte = 0;
        if (line->WaitByte(&byte) != 0 || byte != 'e') return 11;
        if (line->Send("bye") != 0) return 12;
        // The LF has come with the CR; it waits unread.
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return 13;
        os.Exit(0);
      },
      Socket::kTcp);
  ASSERT_GE(child, 0);
  ASSERT_EQ(write(peer, "e\r\n", 3), 3);
  int error = -1;
  EXPECT_EQ(ReadToEnd(peer, &error), kOpening + "bye");
  EXPECT_EQ(error, 0) << strerror(error);
  close(peer);
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// A server's pseudo-terminal: the Enter rules hold; 255 is a byte like any other.
TEST(CallerLineTest, EnterOnAStdioTerminal) {
  PtyPair pty;
  pid_t child = RunWithStdioPty(pty, [] { return EchoUpToDot(); });
  EXPECT_EQ(ReadUpTo(pty.master, "ready"), "ready");
  const std::string from_caller("a\xff\xfd\x01" "b\r\nc\r\0d\ne\n\n.", 16);
  ASSERT_EQ(write(pty.master, from_caller.data(), from_caller.size()), static_cast<ssize_t>(from_caller.size()));
  EXPECT_EQ(ReadUpTo(pty.master, "."), "a\xff\xfd\x01" "b\rc\rd\re\r\r.");
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// A serial line's bytes are the caller's own: LF and NUL after CR stay.
TEST(CallerLineTest, SerialLineKeepsEveryByte) {
  FakePlatform os;
  PtyPair pty;
  std::unique_ptr<CallerLine> line;
  ASSERT_EQ(OpenCallerLine(os, pty.slave, &line), 0);
  ASSERT_EQ(line->Configure(LineSettings{}), 0);
  ASSERT_EQ(write(pty.master, "\r\n\r\0\n\xff\xff", 7), 7);
  std::string got;
  uint8_t byte = 0;
  for (int i = 0; i < 7 && line->WaitByte(&byte) == 0; ++i) got += static_cast<char>(byte);
  EXPECT_EQ(got, std::string("\r\n\r\0\n\xff\xff", 7));
  ASSERT_EQ(line->Send("\xff"), 0);
  EXPECT_EQ(pty.Drain(), "\xff");
}

}  // namespace
}  // namespace quelm
