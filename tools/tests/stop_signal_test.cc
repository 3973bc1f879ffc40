// The built qmtool ended by a stop signal while it holds the flag file.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/program_runner.h"
#include "testing/test_support.h"
#include "tools/tests/run_tool.h"

namespace quelm {
namespace {

using testing::PathExists;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;
using testing::WriteFileBytes;

// Enough accounts that a check holds the flag file for a while.
void MakeManyAccounts(const TempDir& dir) {
  std::string csv = "name,last_use,deposited_today,withdrawn_today,balance\n";
  for (int i = 0; i < 40000; ++i) csv += "Caller " + std::to_string(i) + ",2024-03-10 12:00:00.00,0,0,5\n";
  WriteFileBytes(dir.path() + "/accounts.csv", csv);
  ASSERT_EQ(RunTool({"import", dir.path() + "/accounts.csv", "--data=" + dir.path()}).exit_code, 0);
}

// Starts a check and stops it while its flag file is there; false when the
// check ended first.
bool StoppedWhileHolding(ProgramUnderTest& program, const TempDir& dir) {
  ProgramOptions options;
  options.path = testing::BuiltProgram("qmtool");
  options.args = {"check", "--data=" + dir.path()};
  options.unset_env.push_back("QUELM");
  options.terminal = false;
  options.guard_ms = 60000;
  if (!program.Start(options)) return false;
  const std::string flag = dir.path() + "/Quelm.Flg";
  const std::string line = "qmtool 0 " + std::to_string(program.pid()) + "\r\n";
  for (int i = 0; i < 200000; ++i) {
    if (ReadFileBytes(flag) == line) {
      program.Signal(SIGSTOP);
      if (ReadFileBytes(flag) == line) return true;
      program.Signal(SIGCONT);
      return false;
    }
    usleep(20);
  }
  return false;
}

TEST(ToolStopSignal, AStopSignalEndsTheToolWithoutLeavingItsFlagFile) {
  TempDir dir;
  MakeManyAccounts(dir);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      ProgramUnderTest program;
      caught = StoppedWhileHolding(program, dir);
      if (caught) {
        program.Signal(signal_number);
        program.Signal(SIGCONT);
      }
      const int code = program.WaitExit();
      if (caught) {
        EXPECT_EQ(code, 128 + signal_number) << strsignal(signal_number);
      }
    }
    ASSERT_TRUE(caught) << "the check never held its flag file long enough to be stopped";
    EXPECT_FALSE(PathExists(dir.path() + "/Quelm.Flg")) << strsignal(signal_number);
  }
  // The next program finds no flag file to remove.
  const testing::ToolRun check = RunTool({"check", "--data=" + dir.path()});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err.find("Removed a flag file"), std::string::npos) << check.err;
}

}  // namespace
}  // namespace quelm
