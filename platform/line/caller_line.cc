#include "platform/line/caller_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quelm {
namespace {

// A wait re-checks the carrier and the stop flag this often: a CD drop with
// CLOCAL set is not reported by poll, and a signal may land just before poll.
constexpr int kCarrierCheckMs = 250;

// A connection's socket closed with bytes of the caller still unread makes
// Linux reset the connection, and a client that sees the reset may lose the
// last screen. So after the door's side is shut, what the caller still sends
// (the LF of its last Enter) is read and dropped until the caller closes too,
// for this long at most.
constexpr int kCloseDrainMs = 1000;

// The line's way out, shared with the way-out step so it is taken exactly
// once, whichever comes first: the terminal settings found at the open put
// back, or a connection's socket shut down in order.
struct LineEnd {
  Platform* os = nullptr;
  int read_fd = -1;
  int write_fd = -1;
  bool have_saved = false;
  struct termios saved {};
  bool socket = false;
  bool done = false;
  bool hung_up = false;

  void Take() {
    if (done) return;
    done = true;
    // The last screen drains first; on a line whose carrier has gone that
    // could wait for ever.
    if (have_saved) tcsetattr(read_fd, hung_up ? TCSANOW : TCSADRAIN, &saved);
    if (socket) CloseSocket();
  }

  // The last screen goes out before the end of the stream, which the caller
  // sees as an ordinary close.
  void CloseSocket() {
    if (shutdown(write_fd, SHUT_WR) != 0) return;
    const int64_t deadline = os->MonotonicMs() + kCloseDrainMs;
    char dropped[512];
    for (;;) {
      const int64_t left = deadline - os->MonotonicMs();
      if (left <= 0) return;
      struct pollfd p = {read_fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      const ssize_t got = read(read_fd, dropped, sizeof dropped);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return;  // the caller has closed, or is gone
    }
  }
};

speed_t SpeedConstant(int baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 38400: return B38400;
    default: return B19200;
  }
}

tcflag_t SizeFlag(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

bool HangUpEvents(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Telnet's bytes (RFC 854): IAC starts a command; IAC IAC is a data byte 255.
constexpr uint8_t kIac = 255;
constexpr uint8_t kSubBegin = 250;  // SB: an option's data up to IAC SE
constexpr uint8_t kSubEnd = 240;    // SE
constexpr uint8_t kWill = 251;      // WILL, WONT, DO, DONT take an option byte
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kEchoOption = 1;
constexpr uint8_t kSgaOption = 3;  // suppress go-ahead

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// One side of one option, kept as RFC 1143 says so that no reply is ever
// answered by a reply. The door asks only once, at the start, and only to
// enable, so the method's WANTNO state and its queue never arise.
struct OptionSide {
  enum State : uint8_t { kNo, kYes, kWantYes } state = kNo;
  bool wanted = false;

  // The other side asks to enable: the verb to answer with, or 0 for none.
  uint8_t OnEnable(uint8_t agree, uint8_t refuse) {
    switch (state) {
      case kNo:
        if (!wanted) return refuse;
        state = kYes;
        return agree;
      case kYes:
        return 0;
      case kWantYes:
        state = kYes;  // the answer to the door's own request
        return 0;
    }
    return 0;
  }
  // The other side asks to disable, or refuses: the verb to answer with, or 0.
  uint8_t OnDisable(uint8_t confirm) {
    const State was = state;
    state = kNo;
    return was == kYes ? confirm : 0;
  }
};

// The telnet side of a caller on a socket: drops the caller's commands,
// keeping the data bytes, and answers its option requests. The door echoes
// and suppresses go-ahead (character mode); it lets the caller suppress
// go-ahead too, and refuses every other option, either way.
class TelnetReader {
 public:
  TelnetReader() {
    us_[kEchoOption].wanted = true;
    us_[kSgaOption].wanted = true;
    him_[kSgaOption].wanted = true;
  }

  // The door's first words, before its first screen.
  std::string Opening() {
    std::string out;
    for (uint8_t option : {kEchoOption, kSgaOption}) {
      us_[option].state = OptionSide::kWantYes;
      out += Command(kWill, option);
    }
    return out;
  }

  // True when the byte is data (then *byte is it); false when it belongs to
  // a command, and then *reply holds the door's answer (most often none).
  bool Take(uint8_t* byte, std::string* reply) {
    const uint8_t b = *byte;
    switch (state_) {
      case kData:
        if (b != kIac) return true;
        state_ = kCommand;
        return false;
      case kCommand:
        if (b == kIac) {
          state_ = kData;
          return true;
        }
        verb_ = b;
        state_ = b == kSubBegin ? kSub : b >= kWill ? kOption : kData;
        return false;
      case kOption:
        state_ = kData;
        *reply = Answer(verb_, b);
        return false;
      case kSub:
        if (b == kIac) state_ = kSubIac;
        return false;
      case kSubIac:
        state_ = b == kSubEnd ? kData : kSub;
        return false;
    }
    return false;
  }

 private:
  static std::string Command(uint8_t verb, uint8_t option) {
    return verb == 0 ? std::string() : std::string{static_cast<char>(kIac), static_cast<char>(verb),
                                                   static_cast<char>(option)};
  }

  // DO and DONT ask about what the door does; WILL and WONT about what the
  // caller does.
  std::string Answer(uint8_t verb, uint8_t option) {
    switch (verb) {
      case kDo: return Command(us_[option].OnEnable(kWill, kWont), option);
      case kDont: return Command(us_[option].OnDisable(kWont), option);
      case kWill: return Command(him_[option].OnEnable(kDo, kDont), option);
      default: return Command(him_[option].OnDisable(kDont), option);
    }
  }

  enum State { kData, kCommand, kOption, kSub, kSubIac } state_ = kData;
  uint8_t verb_ = 0;
  OptionSide us_[256];
  OptionSide him_[256];
};

// A telnet client's Enter is CR LF or CR NUL; some clients send LF alone.
class EnterReader {
 public:
  // False when the byte is the second half of an Enter; an LF alone is a CR.
  bool Take(uint8_t* byte) {
    const bool after_cr = after_cr_;
    after_cr_ = *byte == '\r';
    if (after_cr && (*byte == '\n' || *byte == 0)) return false;
    if (*byte == '\n') *byte = '\r';
    return true;
  }

 private:
  bool after_cr_ = false;
};

class LinuxLine : public CallerLine {
 public:
  LinuxLine(Platform& os, int read_fd, int write_fd, bool owns_fd, bool standard_streams)
      : os_(os),
        read_fd_(read_fd),
        write_fd_(write_fd),
        owns_fd_(owns_fd),
        standard_streams_(standard_streams),
        socket_(IsSocket(read_fd)) {
    terminal_ = isatty(read_fd_) == 1;
    int bits = 0;
    modem_control_ = terminal_ && ioctl(read_fd_, TIOCMGET, &bits) == 0;
    end_ = std::make_shared<LineEnd>();
    end_->os = &os_;
    end_->read_fd = read_fd_;
    end_->write_fd = write_fd_;
    end_->socket = socket_;
    if (terminal_) end_->have_saved = tcgetattr(read_fd_, &end_->saved) == 0;
    std::weak_ptr<LineEnd> weak = end_;
    os_.AtExit([weak]() {
      if (std::shared_ptr<LineEnd> e = weak.lock()) e->Take();
    });
  }

  ~LinuxLine() override {
    CarrierPresent();  // notes a hang-up for the restore
    end_->Take();
    if (owns_fd_) close(read_fd_);
  }

  int Configure(const LineSettings& settings) override {
    if (!terminal_) return 0;
    struct termios t;
    if (tcgetattr(read_fd_, &t) != 0) return errno;
    ApplyLineSettings(settings, &t);
    return tcsetattr(read_fd_, TCSADRAIN, &t) == 0 ? 0 : errno;
  }

  int SetFlowControl(bool on) override {
    if (!terminal_) return 0;
    struct termios t;
    if (tcgetattr(read_fd_, &t) != 0) return errno;
    if (on) {
      t.c_cflag |= CRTSCTS;
      t.c_iflag |= IXON | IXOFF;
    } else {
      t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
      t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    }
    return tcsetattr(read_fd_, TCSADRAIN, &t) == 0 ? 0 : errno;
  }

  bool CarrierPresent() override {
    if (os_.StopRequested() || end_->hung_up) return false;
    if (modem_control_) {
      int bits = 0;
      if (ioctl(read_fd_, TIOCMGET, &bits) != 0 || (bits & TIOCM_CAR) == 0) return false;
    }
    struct pollfd p[2] = {{read_fd_, POLLIN, 0}, {write_fd_, POLLOUT, 0}};
    int n = write_fd_ == read_fd_ ? 1 : 2;
    if (poll(p, static_cast<nfds_t>(n), 0) > 0) {
      for (int i = 0; i < n; ++i) {
        if (HangUpEvents(p[i].revents)) end_->hung_up = true;
      }
    }
    return !end_->hung_up;
  }

  LineStatusBytes Status() override {
    LineStatusBytes status;
    int bits = 0;
    if (modem_control_ && ioctl(read_fd_, TIOCMGET, &bits) == 0) {
      if (bits & TIOCM_CTS) status.modem |= 0x10;
      if (bits & TIOCM_DSR) status.modem |= 0x20;
      if (bits & TIOCM_RNG) status.modem |= 0x40;
    }
    if (CarrierPresent()) status.modem |= 0x80;
    struct pollfd p[2] = {{read_fd_, POLLIN, 0}, {write_fd_, POLLOUT, 0}};
    poll(p, 2, 0);
    if (p[0].revents & POLLIN) status.line |= 0x01;
    if (p[1].revents & POLLOUT) status.line |= 0x20;
    return status;
  }

  int Send(const std::string& text) override {
    std::string doubled;
    if (socket_ && text.find(static_cast<char>(kIac)) != std::string::npos) {
      doubled.reserve(text.size() + 8);
      for (char c : text) {
        doubled += c;
        if (static_cast<uint8_t>(c) == kIac) doubled += c;
      }
    }
    return WriteAll(doubled.empty() ? text : doubled);
  }

  int WaitByte(uint8_t* byte, int timeout_ms) override {
    // Bytes that are dropped do not move the limit: a client's keep-alive
    // is no key.
    const int64_t deadline = os_.MonotonicMs() + timeout_ms;
    for (;;) {
      const int result = WaitRawByte(byte, timeout_ms < 0 ? -1 : deadline);
      if (result != 0) return result;
      if (socket_) {
        std::string reply;
        const bool data = telnet_.Take(byte, &reply);
        // A reply that cannot go out is a hang-up, which the next wait sees.
        if (!reply.empty()) WriteAll(reply);
        if (!data) continue;
      }
      if (standard_streams_ && !enter_.Take(byte)) continue;
      return 0;
    }
  }

  long WriteCalls() const override { return write_calls_; }

  // On a socket the caller is a telnet client: the door's side of the
  // options goes first. A hang-up meanwhile is seen by the next wait.
  void Greet() {
    if (socket_) WriteAll(telnet_.Opening());
  }

 private:
  // The bytes as they are, in as few writes as the device takes.
  int WriteAll(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      ssize_t done = write(write_fd_, p, left);
      ++write_calls_;
      if (done < 0) {
        if (errno == EINTR) {
          if (os_.StopRequested()) return EINTR;
          continue;
        }
        if (errno == EAGAIN) {
          struct pollfd w = {write_fd_, POLLOUT, 0};
          poll(&w, 1, kCarrierCheckMs);
          if (!CarrierPresent()) return EIO;
          continue;
        }
        int error = errno;
        end_->hung_up = true;  // EIO, EPIPE: the peer has gone
        return error;
      }
      p += done;
      left -= static_cast<size_t>(done);
    }
    return 0;
  }

  // deadline on the platform's monotonic clock, or -1 for none.
  int WaitRawByte(uint8_t* byte, int64_t deadline) {
    for (;;) {
      if (os_.StopRequested()) return EINTR;
      if (!CarrierPresent()) return kLineHungUp;
      int wait = kCarrierCheckMs;
      if (deadline >= 0) {
        const int64_t left = deadline - os_.MonotonicMs();
        if (left <= 0) return kWaitTimedOut;
        if (left < wait) wait = static_cast<int>(left);
      }
      struct pollfd p = {read_fd_, POLLIN, 0};
      int ready = poll(&p, 1, wait);
      if (ready < 0) {
        if (errno == EINTR) continue;
        end_->hung_up = true;
        return kLineHungUp;
      }
      if (ready == 0) continue;
      if (p.revents & POLLIN) {
        ssize_t got = read(read_fd_, byte, 1);
        if (got == 1) return 0;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        end_->hung_up = true;  // end of input, or EIO after a hang-up
        return kLineHungUp;
      }
      if (HangUpEvents(p.revents)) {
        end_->hung_up = true;
        return kLineHungUp;
      }
    }
  }

  Platform& os_;
  int read_fd_;
  int write_fd_;
  bool owns_fd_;
  // The standard streams of a telnet or ssh server: its clients' Enter.
  bool standard_streams_;
  // A connection's socket: telnet commands come in, and 255 goes out doubled.
  bool socket_;
  TelnetReader telnet_;
  EnterReader enter_;
  bool terminal_ = false;
  bool modem_control_ = false;
  long write_calls_ = 0;
  std::shared_ptr<LineEnd> end_;
};

}  // namespace

void ApplyLineSettings(const LineSettings& settings, struct termios* t) {
  cfmakeraw(t);
  // HUPCL off: the door never drops DTR, the BBS keeps the call.
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | HUPCL);
  t->c_cflag |= SizeFlag(settings.data_bits) | CREAD;
  if (settings.parity == 'O') t->c_cflag |= PARENB | PARODD;
  if (settings.parity == 'E') t->c_cflag |= PARENB;
  if (settings.stop_bits == 2) t->c_cflag |= CSTOPB;
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
  speed_t speed = SpeedConstant(settings.baud);
  cfsetispeed(t, speed);
  cfsetospeed(t, speed);
}

bool StandardErrorIsStandardStreams() {
  struct stat err;
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st;
    if (fstat(fd, &st) != 0) continue;
    if (st.st_dev == err.st_dev && st.st_ino == err.st_ino) return true;
    // The same terminal reached through two device names.
    if (S_ISCHR(st.st_mode) && S_ISCHR(err.st_mode) && st.st_rdev == err.st_rdev) return true;
  }
  return false;
}

std::string DefaultLineDevice(int port) { return "/dev/ttyS" + std::to_string(port); }

int OpenCallerLine(Platform& os, const std::string& device, std::unique_ptr<CallerLine>* line) {
  // A caller who hangs up on a socket must not kill the door before it can
  // see the lost carrier.
  signal(SIGPIPE, SIG_IGN);
  if (device == kStdioLine) {
    auto stdio = std::make_unique<LinuxLine>(os, STDIN_FILENO, STDOUT_FILENO, false, true);
    stdio->Greet();
    *line = std::move(stdio);
    return 0;
  }
  // Non-blocking for the open only: a modem port without CD would otherwise
  // wait in open for a carrier.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    close(fd);
    return error;
  }
  *line = std::make_unique<LinuxLine>(os, fd, fd, true, false);
  return 0;
}

}  // namespace quelm
