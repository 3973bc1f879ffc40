// Runs a program under a trial's control; see child_process.h.
#include "stress/crash/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "testing/monotonic_clock.h"

namespace quelm::crash {
namespace {

// Runs in the forked child and does not return. _exit skips the exit handlers and unflushed stdio
// buffers copied from the parent; 126 means the directory failed, 127 the exec.
[[noreturn]] void ExecChild(const ChildSpec& spec) {
  if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : spec.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(spec.program.c_str(), argv.data());
  _exit(127);
}

// Goes on after short writes and EINTR. Another failure, such as EPIPE from a program already
// dead, drops the rest silently.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

ChildResult RunChild(const ChildSpec& spec) {
  ChildResult result;
  int out_fd = -1, err_fd = -1, keys_fd = -1;
  pid_t pid = -1;
  const long start = testing::MonotonicUs();
  if (spec.terminal) {
    struct winsize size = {25, 80, 0, 0};
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    int master = -1;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      // forkpty puts standard error on the terminal too; this moves it to the pipe. The copy made
      // by dup2 is not close-on-exec, so it alone survives the exec.
      dup2(err_pipe[1], 2);
      ExecChild(spec);
    }
    close(err_pipe[1]);
    out_fd = master;
    keys_fd = master;
    err_fd = err_pipe[0];
  } else {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0) {
      return result;
    }
    pid = fork();
    if (pid == 0) {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      ExecChild(spec);
    }
    // A write end left open here would keep the output pipes from reaching end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    keys_fd = in_pipe[1];
    out_fd = out_pipe[0];
    err_fd = err_pipe[0];
  }
  if (pid < 0) return result;
  result.started = true;
  // Without this, sending keys to a program that has already died would end the runner instead of
  // failing in WriteAll.
  signal(SIGPIPE, SIG_IGN);

  std::string out, err;
  bool keys_sent = false;
  auto send_keys = [&] {
    if (keys_sent) return;
    keys_sent = true;
    WriteAll(keys_fd, spec.keys);
    // On a terminal keys_fd is the same descriptor as out_fd, so closing it would cut off the
    // output as well.
    if (!spec.terminal && spec.close_keys) {
      close(keys_fd);
      keys_fd = -1;
    }
  };
  if (spec.wait_for.empty()) send_keys();

  int status = 0;
  bool reaped = false;
  while (!reaped) {
    const long now = testing::MonotonicUs();
    if (spec.kill_after_us >= 0 && !result.killed_by_us && now - start >= spec.kill_after_us) {
      kill(pid, SIGKILL);
      result.killed_by_us = true;
    }
    if (!result.hung && now - start >= spec.guard_ms * 1000) {
      kill(pid, SIGKILL);
      result.hung = true;
    }
    // Poll does not wake when the program ends, hence at most 5 ms. With 2300 us left before the
    // kill it polls for 2 ms, and the last 300 us or so are slept, as poll counts whole
    // milliseconds.
    long wait_us = 5000;
    if (spec.kill_after_us >= 0 && !result.killed_by_us) {
      long left = spec.kill_after_us - (now - start);
      if (left < wait_us) wait_us = left < 0 ? 0 : left;
    }
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (wait_us >= 1000) {
      poll(fds, 2, static_cast<int>(wait_us / 1000));
    } else {
      poll(fds, 2, 0);
      if (wait_us > 0) usleep(static_cast<useconds_t>(wait_us));
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      int fd = i == 0 ? out_fd : err_fd;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
      } else {
        // Either end of file or the error a pseudo-terminal gives once its other side is closed.
        // Poll passes over an entry of -1.
        close(fd);
        (i == 0 ? out_fd : err_fd) = -1;
      }
    }
    if (!keys_sent && out.find(spec.wait_for) != std::string::npos) send_keys();
    if (waitpid(pid, &status, WNOHANG) == pid) reaped = true;
  }
  result.elapsed_us = testing::MonotonicUs() - start;
  // What the program wrote before it ended.
  for (int fd : {out_fd, err_fd}) {
    if (fd < 0) continue;
    // A process started by the program may still hold the stream open, and a blocking read would
    // wait for it.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) (fd == out_fd ? out : err).append(buffer, n);
    close(fd);
  }
  if (!spec.terminal && keys_fd >= 0) close(keys_fd);
  // SIGKILL is signal 9 and gives 137. A program that ended just before the kill keeps its own
  // exit code, even with killed_by_us set.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  result.output = out + err;
  return result;
}

}  // namespace quelm::crash
