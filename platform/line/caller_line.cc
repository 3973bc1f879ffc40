#include "platform/line/caller_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quelm {
namespace {

// A wait re-checks the carrier and the stop flag this often: a CD drop with
// CLOCAL set is not reported by poll, and a signal may land just before poll.
constexpr int kCarrierCheckMs = 250;

// The settings found at the open, shared with the way-out step so they are put
// back exactly once, whichever comes first.
struct SavedTerminal {
  int fd = -1;
  bool have_saved = false;
  struct termios saved {};
  bool restored = false;
  bool hung_up = false;

  void Restore() {
    if (restored) return;
    restored = true;
    // The last screen drains first; on a line whose carrier has gone that
    // could wait for ever.
    if (have_saved) tcsetattr(fd, hung_up ? TCSANOW : TCSADRAIN, &saved);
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

class LinuxLine : public CallerLine {
 public:
  LinuxLine(Platform& os, int read_fd, int write_fd, bool owns_fd)
      : os_(os), read_fd_(read_fd), write_fd_(write_fd), owns_fd_(owns_fd) {
    terminal_ = isatty(read_fd_) == 1;
    int bits = 0;
    modem_control_ = terminal_ && ioctl(read_fd_, TIOCMGET, &bits) == 0;
    saved_ = std::make_shared<SavedTerminal>();
    saved_->fd = read_fd_;
    if (terminal_) saved_->have_saved = tcgetattr(read_fd_, &saved_->saved) == 0;
    std::weak_ptr<SavedTerminal> weak = saved_;
    os_.AtExit([weak]() {
      if (std::shared_ptr<SavedTerminal> s = weak.lock()) s->Restore();
    });
  }

  ~LinuxLine() override {
    CarrierPresent();  // notes a hang-up for the restore
    saved_->Restore();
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
    if (os_.StopRequested() || saved_->hung_up) return false;
    if (modem_control_) {
      int bits = 0;
      if (ioctl(read_fd_, TIOCMGET, &bits) != 0 || (bits & TIOCM_CAR) == 0) return false;
    }
    struct pollfd p[2] = {{read_fd_, POLLIN, 0}, {write_fd_, POLLOUT, 0}};
    int n = write_fd_ == read_fd_ ? 1 : 2;
    if (poll(p, static_cast<nfds_t>(n), 0) > 0) {
      for (int i = 0; i < n; ++i) {
        if (HangUpEvents(p[i].revents)) saved_->hung_up = true;
      }
    }
    return !saved_->hung_up;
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

  int Send(const std::string& bytes) override {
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
        saved_->hung_up = true;  // EIO, EPIPE: the peer has gone
        return error;
      }
      p += done;
      left -= static_cast<size_t>(done);
    }
    return 0;
  }

  int WaitByte(uint8_t* byte) override {
    for (;;) {
      if (os_.StopRequested()) return EINTR;
      if (!CarrierPresent()) return kLineHungUp;
      struct pollfd p = {read_fd_, POLLIN, 0};
      int ready = poll(&p, 1, kCarrierCheckMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        saved_->hung_up = true;
        return kLineHungUp;
      }
      if (ready == 0) continue;
      if (p.revents & POLLIN) {
        ssize_t got = read(read_fd_, byte, 1);
        if (got == 1) return 0;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        saved_->hung_up = true;  // end of input, or EIO after a hang-up
        return kLineHungUp;
      }
      if (HangUpEvents(p.revents)) {
        saved_->hung_up = true;
        return kLineHungUp;
      }
    }
  }

  long WriteCalls() const override { return write_calls_; }

 private:
  Platform& os_;
  int read_fd_;
  int write_fd_;
  bool owns_fd_;
  bool terminal_ = false;
  bool modem_control_ = false;
  long write_calls_ = 0;
  std::shared_ptr<SavedTerminal> saved_;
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

std::string DefaultLineDevice(int port) { return "/dev/ttyS" + std::to_string(port); }

int OpenCallerLine(Platform& os, const std::string& device, std::unique_ptr<CallerLine>* line) {
  // A caller who hangs up on a socket must not kill the door before it can
  // see the lost carrier.
  signal(SIGPIPE, SIG_IGN);
  if (device == kStdioLine) {
    os.SetConsoleToStderr(true);
    *line = std::make_unique<LinuxLine>(os, STDIN_FILENO, STDOUT_FILENO, false);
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
  *line = std::make_unique<LinuxLine>(os, fd, fd, true);
  return 0;
}

}  // namespace quelm
