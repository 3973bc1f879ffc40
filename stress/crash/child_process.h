// One run of a built program for a crash trial: started in its own directory
// with the environment a trial gives it, fed keys, and killed at a moment the
// trial chooses. The standard streams are pipes, or a pseudo-terminal for a
// program that needs one (the editor).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quelm::crash {

struct ChildSpec {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::string> env;  // set over the runner's own
  bool terminal = false;
  std::string keys;         // typed once wait_for has appeared (at once when empty)
  std::string wait_for;
  bool close_keys = true;   // end of input after the keys (pipes only)
  long kill_after_us = -1;  // SIGKILL this long after the start; -1: never
  long guard_ms = 20000;    // a run still going then is killed and called hung
};

struct ChildResult {
  bool started = false;
  bool killed_by_us = false;  // our SIGKILL (timed), not the program's own fault hook
  bool hung = false;
  int exit_code = -1;         // 128 + signal when a signal ended it
  long elapsed_us = 0;
  std::string output;         // standard output (and the terminal), then standard error
};

ChildResult RunChild(const ChildSpec& spec);

}  // namespace quelm::crash
