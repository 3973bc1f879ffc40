// Runs the built qmtool without a terminal and collects what it said.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testing/program_runner.h"

namespace quelm::testing {

// Starts the built qmtool with the given arguments and environment, waits for its end and returns
// exit code and both outputs; a failed start leaves exit_code at -1 and puts the reason in err.
struct ToolRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline ToolRun RunTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                       bool terminal = false) {
  ProgramOptions options;
  options.path = BuiltProgram("qmtool");
  options.args = args;
  options.env = env;
  // Keeps the developer's own configuration out of a test that names none.
  if (env.count("QUELM") == 0) options.unset_env.push_back("QUELM");
  // A fixed time zone unless the test sets one.
  if (env.count("TZ") == 0) options.env["TZ"] = "UTC0";
  options.terminal = terminal;
  options.guard_ms = 60000;
  ProgramUnderTest program;
  ToolRun run;
  if (!program.Start(options)) {
    run.err = program.error();
    return run;
  }
  run.exit_code = program.WaitExit();
  run.out = program.screen();
  run.err = program.stderr_output();
  return run;
}

}  // namespace quelm::testing
