// Runs a built program the way a sysop's machine would: its standard input
// and output on a pseudo-terminal (the local keyboard and screen), and, when
// asked, a second pseudo-terminal whose slave is the caller's line (the test
// holds the master, as the caller's modem would; closing it is the hang-up).
// Without a terminal the standard streams are pipes, for the unattended runs.
//
// Standard error is always a pipe of its own, so console lines sent there are
// told apart from the screen. The screen pty starts as a terminal does
// (cooked, echo, LF shown as CR LF) until the program changes it; so does the
// line's pty. Every wait is bounded (a few seconds) only as a guard against a
// hung program: the waits return as soon as the text or the exit is there.
//
// A run may instead go to its end under a plan (RunToEnd): the keys typed
// once a text has appeared, and a SIGKILL at a moment chosen to the
// microsecond after the start, as the crash trials kill the programs.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quelm::testing {

// The path of a program built by this project: $QUELM_BIN/name (QUELM_BIN is
// set by quelm_test), or bin/name beside the test when it is not set.
std::string BuiltProgram(const std::string& name);

struct ProgramOptions {
  std::string path;
  std::vector<std::string> args;           // after argv[0]
  std::map<std::string, std::string> env;  // set over this process's environment
  std::vector<std::string> unset_env;      // removed from it
  std::string cwd;                         // empty: this process's
  bool terminal = true;                    // false: pipes for all three streams
  bool caller_line = false;                // a second pty as the caller's line (see OpenLine)
  // false: the screen pty is not the program's controlling terminal, so its
  // hang-up sends no SIGHUP (a terminal that goes away without a signal).
  bool controlling_terminal = true;
  // Standard input and output are one end of a socket pair and the test
  // holds the other as the line (a door started on a connection); then there
  // is no screen, and terminal and caller_line are not used.
  bool stdio_line = false;
  // As stdio_line, over a TCP connection on 127.0.0.1 instead: the program
  // gets the accepted end, as from inetd, and the test is the caller's client.
  bool tcp_line = false;
  // Standard error is the same file as standard output (an ssh forced
  // command, a telnet login) instead of a pipe of its own.
  bool stderr_with_stdout = false;
  int columns = 80;
  int rows = 25;
  int guard_ms = 5000;                     // bound of every wait
};

// How a run to its end goes: the keys and when they are typed, and a kill.
struct RunPlan {
  std::string keys;         // typed once wait_for has appeared on the screen (at once when empty)
  std::string wait_for;
  bool close_keys = true;   // end of input after the keys (pipes only)
  long kill_after_us = -1;  // SIGKILL this long after the start; -1: never
};

struct RunOutcome {
  bool started = false;
  bool killed_by_us = false;  // the plan's SIGKILL, not the program's own end
  bool hung = false;          // still running after the guard, and killed then
  int exit_code = -1;         // 128 + the signal when a signal ended it
  long elapsed_us = 0;        // from the start to the end
  std::string output;         // the screen (standard output), then standard error
};

// Starts the program and runs it to its end under the plan.
RunOutcome RunToEnd(const ProgramOptions& options, const RunPlan& plan);

class ProgramUnderTest {
 public:
  ProgramUnderTest() = default;
  ~ProgramUnderTest();  // kills a child still running
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  // Makes the caller's line before the start, so its path can go into the
  // program's arguments or configuration; Start then uses it. "" on failure.
  const std::string& OpenLine();

  // False (with the reason in error()) when the program could not be started.
  bool Start(const ProgramOptions& options);
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  // The device the program opens as the caller's line (caller_line only).
  const std::string& line_path() const { return line_path_; }

  // Keys on the local keyboard (standard input).
  void TypeKeys(const std::string& bytes);
  // Bytes from the caller to the program over the line.
  void SendToLine(const std::string& bytes);
  // The local keyboard goes: end of input (pipes) or a hang-up of the
  // terminal (pty, which also sends SIGHUP to the program).
  void CloseKeyboard();
  // The caller hangs up.
  void HangUpLine();
  void Signal(int signal_number);
  // The screen pty takes a new size, and the program gets SIGWINCH, as when
  // the sysop resizes the terminal window.
  void ResizeScreen(int columns, int rows);

  // Wait until the text has appeared anywhere in that output since the start.
  bool WaitForScreen(const std::string& text);
  bool WaitForLine(const std::string& text);
  bool WaitForStderr(const std::string& text);
  // Waits until the line reads as ended (see line_ended); false when the
  // guard ran out first.
  bool WaitLineEnd();
  // Waits until one of the texts has appeared on the screen: its index, or
  // -1 when none came before the program ended or the guard ran out.
  int WaitForScreenAny(const std::vector<std::string>& texts);

  // The screen pty is in its normal mode (line editing and echo), as the
  // program found it; false while a program holds it raw.
  bool ScreenIsCooked();

  // Everything received so far.
  const std::string& screen() const { return screen_; }
  const std::string& line_output() const { return line_; }
  const std::string& stderr_output() const { return stderr_; }
  // The line has read as ended: an end of file (line_read_error() 0) or a
  // failed read, such as ECONNRESET when a connection was reset.
  bool line_ended() const { return line_ended_; }
  int line_read_error() const { return line_read_error_; }

  // Waits for the end: the exit code; 128 + the signal when a signal ended it;
  // -1 when it did not end within the guard (it is killed then).
  int WaitExit();

  // After Start: the rest of the run as the plan says (see RunToEnd).
  RunOutcome FollowPlan(const RunPlan& plan);

 private:
  // The ends of the program's standard streams, made before the fork.
  struct ChildEnds {
    std::string screen_slave;  // the screen pty's slave device
    int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;
    int line_fd = -1;  // the socket's end for stdio_line and tcp_line
    int exec_fd = -1;  // written by the child when its exec fails
  };
  bool MakeStreams(const ProgramOptions& o, ChildEnds* ends);
  [[noreturn]] static void BecomeProgram(const ProgramOptions& o, const ChildEnds& ends, char** argv, char** envp);
  // The parent's side after the fork: the child's ends closed, the exec seen through.
  bool AwaitExec(const ProgramOptions& o, ChildEnds* ends, int exec_read_fd);
  // Reads what is left on every open output once the program has ended.
  void Drain();

  // Reads what is waiting on every open output for up to wait_ms.
  void Pump(int wait_ms);
  bool WaitFor(const std::string& buffer, const std::string& text);
  bool Reap(int* code);

  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  int guard_ms_ = 5000;
  long start_us_ = 0;
  int screen_fd_ = -1;     // pty master, or stdout pipe
  int keyboard_fd_ = -1;   // pty master (same as screen_fd_), or stdin pipe
  int stderr_fd_ = -1;
  int line_fd_ = -1;       // line pty master
  int screen_slave_fd_ = -1;
  int line_slave_fd_ = -1; // held so the master reads cleanly before the program opens the line
  std::string line_path_;
  bool line_ended_ = false;
  int line_read_error_ = 0;
  std::string screen_, line_, stderr_, error_;
};

}  // namespace quelm::testing
