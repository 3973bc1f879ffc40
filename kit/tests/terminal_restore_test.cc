// End to end over a pseudo-terminal: the demo program on the kit draws with
// curses, reads decoded keys, and leaves the terminal as it found it on every
// way out, with its last message readable after the end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

class DemoOnPty {
 public:
  DemoOnPty() {
    struct winsize size = {25, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    const char* bin = getenv("QUELM_BIN");
    std::string program = std::string(bin ? bin : ".") + "/kit_demo";
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~DemoOnPty() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // Reads the program's output until it holds the text or the program ends.
  bool ReadUntil(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<size_t>(n));
      } else if (exited_ || Reap()) {
        return output_.find(text) != std::string::npos;
      }
    }
    return true;
  }
  void Send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void Signal(int sig) { kill(pid_, sig); }

  // Waits for the end, taking the output on the way; the exit code, or -1.
  int Wait() {
    ReadUntil(std::string(1, '\0') + "never");
    return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  bool TerminalRestored() {
    struct termios after;
    tcgetattr(slave_, &after);
    return after.c_lflag == before_.c_lflag && after.c_iflag == before_.c_iflag &&
           after.c_oflag == before_.c_oflag && after.c_cflag == before_.c_cflag;
  }
  // What came after curses let the terminal go (xterm's leaving of the
  // alternate screen), or empty when it never did.
  std::string AfterEnd() const {
    size_t at = output_.rfind("\x1b[?1049l");
    return at == std::string::npos ? "" : output_.substr(at);
  }
  const std::string& output() const { return output_; }
  bool started() const { return pid_ > 0; }

 private:
  bool Reap() {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  struct termios before_ {};
  std::string output_;
  bool exited_ = false;
  int status_ = 0;
};

TEST(TerminalTest, EnterEndsWithTheEditedTextAndTheTerminalRestored) {
  DemoOnPty demo;
  ASSERT_TRUE(demo.started());
  ASSERT_TRUE(demo.ReadUntil("Text : ")) << demo.output();
  EXPECT_NE(demo.output().find("\u250C"), std::string::npos) << "frames drawn as box drawing";
  demo.Send("xy\r");
  EXPECT_EQ(demo.Wait(), 7) << demo.output();
  EXPECT_TRUE(demo.TerminalRestored());
  EXPECT_NE(demo.AfterEnd().find("Demo ends - [demoxy]"), std::string::npos) << demo.output();
  EXPECT_NE(demo.AfterEnd().find("-=( kit demo )=-"), std::string::npos);
}

TEST(TerminalTest, CursorKeysArriveAsKeys) {
  DemoOnPty demo;
  ASSERT_TRUE(demo.ReadUntil("Text : ")) << demo.output();
  demo.Send("\x1bOD");  // Left, as xterm sends it in keypad mode
  demo.Send("Z\x1b[3~\r");  // Z over the o, then Delete at the end: nothing
  EXPECT_EQ(demo.Wait(), 7);
  EXPECT_NE(demo.AfterEnd().find("Demo ends - [demZ]"), std::string::npos) << demo.output();
}

TEST(TerminalTest, EscAndAStopSignalBothRestoreTheTerminal) {
  {
    DemoOnPty demo;
    ASSERT_TRUE(demo.ReadUntil("Text : ")) << demo.output();
    demo.Send("abc\x1b");
    EXPECT_EQ(demo.Wait(), 8);
    EXPECT_TRUE(demo.TerminalRestored());
    EXPECT_NE(demo.AfterEnd().find("Demo ends - [demo]"), std::string::npos) << demo.output();
  }
  {
    DemoOnPty demo;
    ASSERT_TRUE(demo.ReadUntil("Text : ")) << demo.output();
    demo.Signal(SIGTERM);
    EXPECT_EQ(demo.Wait(), 9);
    EXPECT_TRUE(demo.TerminalRestored());
    EXPECT_NE(demo.AfterEnd().find("Demo ends - [demo]"), std::string::npos) << demo.output();
  }
}

// Started by cron: no terminal at all. Plain lines in order, and no wait.
TEST(TerminalTest, WithoutATerminalTheDemoWritesPlainLinesAndEndsAtOnce) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const char* bin = getenv("QUELM_BIN");
  std::string program = std::string(bin ? bin : ".") + "/kit_demo";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    close(out[0]);
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(output,
            "                               -=( kit demo )=-\n"
            "\xDA\xC4 Type and press Enter \xC4\xBF\n"
            "Text : demo\n"
            "Demo ends - [demo]\n");
}

}  // namespace
