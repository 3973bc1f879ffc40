// qmtool's way out: the shared code's exit codes become the tool's.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/clock.h"

#include "testing/fake_platform.h"
#include "testing/test_support.h"
#include "tools/commands.h"
#include "tools/tests/run_tool.h"
#include "tools/tool_seam.h"

namespace quelm {
namespace {

TEST(ToolSeamTest, SharedCodesBecomeTheToolsOwn) {
  struct Case {
    int code;
    int kept;  // KeepExitCode before the way out; -1: none
    int ends;
  };
  const Case kCases[] = {
      {0, -1, 0},   {2, -1, 2},     {1, -1, 1},   {10, -1, 1},  // 10: a missing setting
      {3, -1, 1},   {15, -1, 1},    {28, -1, 1},  {105, -1, 1},  // configuration, TZ, errno, the log
      {10, 10, 10},                                              // the flag file stayed
      {3, 10, 1},   {0, 10, 0},
  };
  for (const Case& c : kCases) {
    testing::FakePlatform os;
    ToolSeam seam;
    if (c.kept >= 0) seam.KeepExitCode(c.kept);
    EXPECT_EQ(seam.Ending(os, c.code), c.ends) << c.code << " kept " << c.kept;
  }
}

// The shared code's console lines are the tool's messages; in a log (cron's
// mail, a file) they carry the time and the process, task 0.
TEST(ToolSeamTest, ConsoleLinesInALogAreStamped) {
  for (bool terminal : {false, true}) {
    testing::FakePlatform os;
    os.stderr_sink = testing::FakePlatform::Sink::kKeep;
    os.stderr_terminal = terminal;
    os.utc_seconds = DateToSeconds(2027, 1, 5, 4, 31, 27);
    ToolSeam seam;
    os.UseSeam(&seam);
    os.WriteConsole("Record Store Error\n");
    const std::string prefix = terminal ? "" : "2027-01-05 04:31:27 qmtool[" + std::to_string(getpid()) + "] task 0: ";
    EXPECT_EQ(os.err, prefix + "Record Store Error\n");
    os.UseSeam(nullptr);
  }
}

TEST(ToolSeamTest, FilesThatStayLockedEndTheToolWith10) {
  testing::TempDir dir;
  testing::LiveFlagFile door(dir / "Quelm.Flg", "quelm 3 4242");
  ASSERT_TRUE(door.ok());
  testing::FakePlatform os;
  os.stderr_terminal = true;  // the words, without the stamp of a log
  ToolSeam seam;
  os.UseSeam(&seam);
  EXPECT_EXIT(RunListCommand(os, {"--data", dir.path()}), ::testing::ExitedWithCode(10),
              "^qmtool: the account files are in use .*\nqmtool: the account files stayed in use for 60 seconds\n"
              "  .*Quelm.Flg: held by quelm 3 4242");
}

// Its own words, with no door's exit code in them, and its own exit code.
TEST(ToolSeamTest, AFlagFileThatCannotBeMadeEndsTheToolWithOne) {
  testing::TempDir dir;
  const testing::ToolRun run = testing::RunTool({"check", "--data", dir / "gone"});
  EXPECT_EQ(run.exit_code, 1);
  // Standard error is a pipe: each console line carries the stamp of a log.
  std::string unstamped;
  size_t at = 0;
  while (at < run.err.size()) {
    const size_t end = run.err.find('\n', at);
    const std::string line = run.err.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    const size_t mark = line.find(" qmtool[");
    const size_t text = line.find("] task 0: ");
    ASSERT_TRUE(mark == 19 && text != std::string::npos) << line;
    unstamped += line.substr(text + 10);
    at = end == std::string::npos ? run.err.size() : end + 1;
  }
  EXPECT_EQ(unstamped, "qmtool: cannot create the flag file\n  " + dir / "gone/Quelm.Flg" +
                           ": No such file or directory (there is no directory " + dir / "gone" + ")\n");
  EXPECT_FALSE(testing::PathExists(dir / "gone"));
}

}  // namespace
}  // namespace quelm
