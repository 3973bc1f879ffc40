/*
 * Runs a built program as a child process and lets a test drive it through pipes, pseudo-terminals
 * or sockets. Start makes the streams, forks and learns through AwaitExec whether the program
 * could be run. From then on the waiting methods loop over Pump, which moves arrived bytes into
 * the screen, line and standard error buffers, and Reap, which notes the exit once. A descriptor
 * of -1 means a closed stream, and guard_ms_ limits how long a wait may last.
 */
#include "testing/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/monotonic_clock.h"
#include "testing/tcp_pair.h"

extern char** environ;

namespace quelm::testing {
namespace {

// Setting -1 makes a second close harmless; the number may by then belong to another open file.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Repeats after a partial write, since write may take fewer bytes than offered. It gives up
// silently when the other side is gone or fd is -1.
void WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (fd >= 0 && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The slave can be opened only after grantpt and unlockpt. O_CLOEXEC keeps the master out of the
// program, which would otherwise hold the test's side of its own terminal open.
int OpenPtyMaster(std::string* slave) {
  int master = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return -1;
  }
  *slave = name;
  return master;
}

// The inherited variables come first, then the removals, then the test's own values, so a name in
// both unset_env and env ends up set. Only the first '=' splits: "A=b=c" is A with the value
// "b=c".
std::vector<std::string> Environment(const ProgramOptions& o) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& name : o.unset_env) env.erase(name);
  for (const auto& [name, value] : o.env) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The program's standard input and output are a socket the test holds the
// other end of.
bool LineOnStandardStreams(const ProgramOptions& o) { return o.stdio_line || o.tcp_line; }

}  // namespace

std::string BuiltProgram(const std::string& name) {
  const char* bin = getenv("QUELM_BIN");
  return std::string(bin != nullptr ? bin : "bin") + "/" + name;
}

// A program still running is killed and waited for, so no process or zombie outlives the object.
// On a terminal the keyboard and the screen are one descriptor, which must be closed only once.
ProgramUnderTest::~ProgramUnderTest() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (keyboard_fd_ != screen_fd_) CloseFd(&keyboard_fd_);
  CloseFd(&screen_fd_);
  keyboard_fd_ = -1;
  CloseFd(&stderr_fd_);
  CloseFd(&line_fd_);
  CloseFd(&line_slave_fd_);
  CloseFd(&screen_slave_fd_);
}

// Can be called before Start, which then keeps this line, so a test can put the path into the
// program's arguments. An empty path means failure.
const std::string& ProgramUnderTest::OpenLine() {
  if (line_fd_ >= 0) return line_path_;
  line_fd_ = OpenPtyMaster(&line_path_);
  if (line_fd_ < 0) {
    line_path_.clear();
    return line_path_;
  }
  // While this slave stays open, the master does not read an error when the program closes its own
  // side.
  line_slave_fd_ = open(line_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return line_path_;
}

bool ProgramUnderTest::Start(const ProgramOptions& o) {
  guard_ms_ = o.guard_ms;
  start_us_ = MonotonicUs();
  ChildEnds ends;
  int exec_pipe[2] = {-1, -1};
  if (!MakeStreams(o, &ends)) return false;
  // Both ends close on exec. A successful exec therefore shows as end of file on the read end, and
  // a failed one as the errno the child writes.
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) return error_ = "no pipes", false;
  ends.exec_fd = exec_pipe[1];

  // Everything the child needs is made before the fork.
  std::vector<std::string> env = Environment(o);
  // These pointers lead into the strings of env, as argv's do into args, so neither vector may
  // change before the fork.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {o.path};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Typing to a program that has just ended must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) return error_ = "fork failed", false;
  if (pid_ == 0) BecomeProgram(o, ends, argv.data(), envp.data());
  return AwaitExec(o, &ends, exec_pipe[0]);
}

// Makes one kind of standard streams, the first that applies: TCP, socket pair, terminal, pipes.
// All is opened close-on-exec; the copies dup2 makes in the child lose that flag, so only they
// reach the program.
bool ProgramUnderTest::MakeStreams(const ProgramOptions& o, ChildEnds* ends) {
  if (o.tcp_line) {
    if (!TcpLoopbackPair(&line_fd_, &ends->line_fd)) return error_ = "no TCP connection on 127.0.0.1", false;
  } else if (o.stdio_line) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return error_ = "no socket pair", false;
    line_fd_ = pair[0];
    ends->line_fd = pair[1];
  } else if (o.terminal) {
    screen_fd_ = OpenPtyMaster(&ends->screen_slave);
    if (screen_fd_ < 0) return error_ = "no pseudo-terminal for the screen", false;
    // The size is set before the fork, so the program finds it right from its start.
    struct winsize size = {static_cast<unsigned short>(o.rows), static_cast<unsigned short>(o.columns), 0, 0};
    ioctl(screen_fd_, TIOCSWINSZ, &size);
    keyboard_fd_ = screen_fd_;
    // Held so the master never reads as closed before the program has opened
    // its side.
    screen_slave_fd_ = open(ends->screen_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    int stdin_pipe[2], stdout_pipe[2];
    if (pipe2(stdin_pipe, O_CLOEXEC) != 0 || pipe2(stdout_pipe, O_CLOEXEC) != 0) {
      return error_ = "no pipes", false;
    }
    keyboard_fd_ = stdin_pipe[1];
    screen_fd_ = stdout_pipe[0];
    ends->stdin_fd = stdin_pipe[0];
    ends->stdout_fd = stdout_pipe[1];
  }
  if (o.caller_line && !LineOnStandardStreams(o) && line_fd_ < 0 && OpenLine().empty()) {
    return error_ = "no pseudo-terminal for the line", false;
  }
  int stderr_pipe[2];
  if (pipe2(stderr_pipe, O_CLOEXEC) != 0) return error_ = "no pipes", false;
  stderr_fd_ = stderr_pipe[0];
  ends->stderr_fd = stderr_pipe[1];
  return true;
}

// Runs in the child and never returns. It leaves by _exit, because exit would run the test's own
// exit handlers and flush its copied output buffers a second time.
void ProgramUnderTest::BecomeProgram(const ProgramOptions& o, const ChildEnds& ends, char** argv, char** envp) {
  if (LineOnStandardStreams(o)) {
    dup2(ends.line_fd, STDIN_FILENO);
    dup2(ends.line_fd, STDOUT_FILENO);
  } else if (o.terminal) {
    setsid();  // the screen pty becomes the controlling terminal
    int slave = open(ends.screen_slave.c_str(), O_RDWR | (o.controlling_terminal ? 0 : O_NOCTTY));
    if (slave < 0) _exit(127);
    if (o.controlling_terminal) ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    // This descriptor was opened without close-on-exec, so it is closed by hand unless it is
    // itself a standard stream.
    if (slave > STDERR_FILENO) close(slave);
  } else {
    dup2(ends.stdin_fd, STDIN_FILENO);
    dup2(ends.stdout_fd, STDOUT_FILENO);
  }
  // Must follow the set-up of standard output, because stderr_with_stdout copies whatever that is
  // now.
  dup2(o.stderr_with_stdout ? STDOUT_FILENO : ends.stderr_fd, STDERR_FILENO);
  // An ignored signal stays ignored across exec, so the test's SIG_IGN is undone here.
  signal(SIGPIPE, SIG_DFL);
  // The directory changes before the exec, so a relative o.path is looked up from o.cwd.
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(127);
  execve(o.path.c_str(), argv, envp);
  int error = errno;
  if (write(ends.exec_fd, &error, sizeof error) < 0) _exit(127);
  _exit(127);
}

// The parent gives up its copies of the child's ends first. With exec_fd still open here, the read
// below would never see end of file.
bool ProgramUnderTest::AwaitExec(const ProgramOptions& o, ChildEnds* ends, int exec_read_fd) {
  close(ends->stderr_fd);
  close(ends->exec_fd);
  if (LineOnStandardStreams(o)) {
    close(ends->line_fd);
  } else if (!o.terminal) {
    close(ends->stdin_fd);
    close(ends->stdout_fd);
  }
  int exec_error = 0;
  ssize_t got = read(exec_read_fd, &exec_error, sizeof exec_error);
  close(exec_read_fd);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    waitpid(pid_, nullptr, 0);
    exited_ = true;
    error_ = "cannot run " + o.path + ": " + strerror(exec_error);
    return false;
  }
  return true;
}

void ProgramUnderTest::TypeKeys(const std::string& bytes) { WriteAll(keyboard_fd_, bytes); }

void ProgramUnderTest::SendToLine(const std::string& bytes) { WriteAll(line_fd_, bytes); }

// On a terminal this closes the screen as well, so output already waiting is read first.
void ProgramUnderTest::CloseKeyboard() {
  Pump(0);
  if (keyboard_fd_ == screen_fd_) screen_fd_ = -1;
  CloseFd(&keyboard_fd_);
}

void ProgramUnderTest::HangUpLine() {
  Pump(0);
  CloseFd(&line_fd_);
}

// Once the exit is collected the system may give the number to another process, hence the test of
// exited_.
void ProgramUnderTest::Signal(int signal_number) {
  if (pid_ > 0 && !exited_) kill(pid_, signal_number);
}

void ProgramUnderTest::ResizeScreen(int columns, int rows) {
  if (screen_fd_ < 0 || screen_fd_ != keyboard_fd_) return;  // no screen pty
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ioctl(screen_fd_, TIOCSWINSZ, &size);
  // The kernel tells a controlling terminal's foreground group; a program
  // whose screen is not its controlling terminal hears it from here.
  Signal(SIGWINCH);
}

bool ProgramUnderTest::ScreenIsCooked() {
  struct termios t;
  if (screen_fd_ < 0 || tcgetattr(screen_fd_, &t) != 0) return false;
  return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

// Makes one poll and at most one read of 4096 bytes for each stream, so callers that want
// everything must repeat it. A stream that ends is closed and its descriptor set to -1.
void ProgramUnderTest::Pump(int wait_ms) {
  struct Source {
    int* fd;
    std::string* buffer;
  };
  Source sources[3] = {{&screen_fd_, &screen_}, {&line_fd_, &line_}, {&stderr_fd_, &stderr_}};
  struct pollfd p[3];
  Source* polled[3];
  nfds_t n = 0;
  for (Source& s : sources) {
    if (*s.fd < 0) continue;
    p[n] = {*s.fd, POLLIN, 0};
    polled[n++] = &s;
  }
  if (n == 0) {
    // With no stream left it still waits, so that loops around it do not spin.
    if (wait_ms > 0) poll(nullptr, 0, wait_ms);
    return;
  }
  if (poll(p, n, wait_ms) <= 0) return;
  for (nfds_t i = 0; i < n; ++i) {
    // A hang-up or error is read like data: the read brings the remaining bytes first, then the
    // end that closes the stream.
    if (p[i].revents == 0) continue;
    char buffer[4096];
    ssize_t got = read(p[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      polled[i]->buffer->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      if (polled[i]->fd == &line_fd_) {
        line_ended_ = true;
        line_read_error_ = got == 0 ? 0 : errno;
      }
      // A pty master reads EIO once the program has closed its side.
      if (polled[i]->fd == &screen_fd_ && keyboard_fd_ == screen_fd_) keyboard_fd_ = -1;
      CloseFd(polled[i]->fd);
    }
  }
}

// Searches all that has come since the start, so text that arrived before the call counts at once.
// buffer must be one of the members Pump fills.
bool ProgramUnderTest::WaitFor(const std::string& buffer, const std::string& text) {
  const long deadline = MonotonicMs() + guard_ms_;
  for (;;) {
    if (buffer.find(text) != std::string::npos) return true;
    if (MonotonicMs() >= deadline) return false;
    int code = 0;
    if (Reap(&code)) {
      // The program has ended: what it wrote is all there is.
      size_t before;
      do {
        before = screen_.size() + line_.size() + stderr_.size();
        Pump(10);
      } while (screen_.size() + line_.size() + stderr_.size() != before);
      return buffer.find(text) != std::string::npos;
    }
    Pump(20);
  }
}

bool ProgramUnderTest::WaitForScreen(const std::string& text) { return WaitFor(screen_, text); }

// The lowest index wins, not the earliest on the screen: for the texts "B", "A" and a screen "A B"
// the result is 0.
int ProgramUnderTest::WaitForScreenAny(const std::vector<std::string>& texts) {
  const long deadline = MonotonicMs() + guard_ms_;
  for (;;) {
    for (size_t i = 0; i < texts.size(); ++i) {
      if (screen_.find(texts[i]) != std::string::npos) return static_cast<int>(i);
    }
    int code = 0;
    if (MonotonicMs() >= deadline || Reap(&code)) {
      Pump(10);
      for (size_t i = 0; i < texts.size(); ++i) {
        if (screen_.find(texts[i]) != std::string::npos) return static_cast<int>(i);
      }
      return -1;
    }
    Pump(20);
  }
}
bool ProgramUnderTest::WaitForLine(const std::string& text) { return WaitFor(line_, text); }
bool ProgramUnderTest::WaitForStderr(const std::string& text) { return WaitFor(stderr_, text); }

// False also when the test itself closed the line, since only a read that meets the end sets
// line_ended_.
bool ProgramUnderTest::WaitLineEnd() {
  const long deadline = MonotonicMs() + guard_ms_;
  while (!line_ended_ && line_fd_ >= 0 && MonotonicMs() < deadline) Pump(20);
  return line_ended_;
}

// waitpid hands out a status only once, so it is kept for later calls. Death by a signal becomes
// 128 plus its number: SIGKILL, 9, gives 137.
bool ProgramUnderTest::Reap(int* code) {
  if (exited_) {
    *code = exit_code_;
    return true;
  }
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exited_ = true;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  *code = exit_code_;
  return true;
}

int ProgramUnderTest::WaitExit() {
  const long deadline = MonotonicMs() + guard_ms_;
  int code = -1;
  while (!Reap(&code)) {
    if (MonotonicMs() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exited_ = true;
      exit_code_ = -1;
      return -1;
    }
    Pump(20);
  }
  // Collect what the program wrote before it ended.
  for (int i = 0; i < 50 && (screen_fd_ >= 0 || stderr_fd_ >= 0); ++i) {
    // A round that brings nothing ends the collecting. The limit of 50 rounds covers a stream that
    // some other process keeps busy.
    std::string before = screen_ + stderr_ + line_;
    Pump(10);
    if (before.size() == (screen_ + stderr_ + line_).size()) break;
  }
  return code;
}

RunOutcome ProgramUnderTest::FollowPlan(const RunPlan& plan) {
  RunOutcome r;
  r.started = true;
  bool keys_sent = false;
  auto send_keys = [&] {
    if (keys_sent) return;
    keys_sent = true;
    TypeKeys(plan.keys);
    // Only a pipe can be closed alone to end the input; on a terminal that would take the screen
    // away too.
    if (keyboard_fd_ != screen_fd_ && plan.close_keys) CloseFd(&keyboard_fd_);
  };
  if (plan.wait_for.empty()) send_keys();

  int code = -1;
  for (;;) {
    const long now = MonotonicUs() - start_us_;
    const bool kill_due = plan.kill_after_us >= 0 && !r.killed_by_us;
    if (kill_due && now >= plan.kill_after_us) {
      kill(pid_, SIGKILL);
      r.killed_by_us = true;
    }
    // Time counts from Start, not from this call. The loop goes on after a kill until Reap has the
    // exit code.
    if (!r.hung && now >= guard_ms_ * 1000L) {
      kill(pid_, SIGKILL);
      r.hung = true;
    }
    // Reads in steps of 5 ms at most; the last step before the kill is cut
    // to the microsecond.
    long wait_us = 5000;
    if (plan.kill_after_us >= 0 && !r.killed_by_us) {
      const long left = plan.kill_after_us - now;
      if (left < wait_us) wait_us = left < 0 ? 0 : left;
    }
    // Poll counts whole milliseconds, so usleep covers the rest. With a kill due at 12300 and now
    // at 10000, 2300 are left: Pump waits 2 ms, and the next round sleeps the last 300 or so.
    if (wait_us >= 1000) {
      Pump(static_cast<int>(wait_us / 1000));
    } else {
      Pump(0);
      if (wait_us > 0) usleep(static_cast<useconds_t>(wait_us));
    }
    if (!keys_sent && screen_.find(plan.wait_for) != std::string::npos) send_keys();
    if (Reap(&code)) break;
  }
  r.elapsed_us = MonotonicUs() - start_us_;
  Drain();
  r.exit_code = code;
  r.output = screen_ + stderr_;
  return r;
}

// Needs no waiting time, as the program has ended and its output already lies in the streams.
void ProgramUnderTest::Drain() {
  size_t before;
  do {
    before = screen_.size() + line_.size() + stderr_.size();
    Pump(0);
  } while (screen_.size() + line_.size() + stderr_.size() != before);
}

RunOutcome RunToEnd(const ProgramOptions& options, const RunPlan& plan) {
  ProgramUnderTest program;
  if (!program.Start(options)) {
    RunOutcome r;
    // The output carries the reason when the program could not be started.
    r.output = program.error();
    return r;
  }
  return program.FollowPlan(plan);
}

}  // namespace quelm::testing
