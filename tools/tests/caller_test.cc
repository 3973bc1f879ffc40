/*
 * Runs the built tool's caller command and checks the last-user record it leaves behind. Where the
 * contents matter, the record is read back with ReadHostUserRec, so the tool's writing and the
 * reader have to agree on each field checked. The other tests cover where the file goes, the exit
 * codes 2 for wrong arguments and 1 for paths or files that cannot be used, and the help text.
 */
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host_user_rec.h"
#include "platform/linux_platform.h"
#include "testing/test_support.h"
#include "tools/caller_record.h"
#include "tools/tests/run_tool.h"

namespace quelm {
namespace {

using testing::RunTool;
using testing::TempDir;

TEST(CallerCommand, TheDoorsReaderSeesEveryFieldAsGiven) {
  TempDir dir;
  // The clock is read before and after the run because the moment at which the tool reads it is
  // not known; the end of the call is checked against both.
  const int64_t before = time(nullptr);
  // The zone is set to one that is not UTC, so an end of call computed in local time would miss
  // the bounds below by an hour or more.
  testing::ToolRun run = RunTool({"caller", "--task", "7", "--name", "Anna B. Smith", "--privilege", "Sysop",
                                  "--language", "3", "--display", "avatar", "--menu-style", "4",
                                  "--prompt-flags", "17", "--width", "132", "--speed", "2400", "--port", "2",
                                  "--minutes", "25", "--lastuser", dir.path()},
                                 {{"TZ", "Europe/Berlin"}});
  const int64_t after = time(nullptr);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(testing::ReadFileBytes(dir / "Lastus07.Dat").size(), kHostUserRecSize);

  LinuxPlatform os;
  HostUserRec rec = ReadHostUserRec(os, dir.path() + "/", 7, dir / "log");
  EXPECT_EQ(rec.caller_name, "Anna B. Smith");
  // The class name Sysop has been turned into the number 208.
  EXPECT_EQ(rec.Privilege(), 208);
  EXPECT_EQ(rec.LanguageNumber(), 3);
  EXPECT_EQ(rec.DisplayFlags(), kDisplayAvatar);
  EXPECT_EQ(rec.MenuStyleBits(), 4);
  EXPECT_EQ(rec.PromptFlags(), 17);
  EXPECT_EQ(rec.ScreenWidth(), 132);
  EXPECT_EQ(rec.LineSpeed(), 2400);
  EXPECT_EQ(rec.PortNumber(), 2);
  EXPECT_EQ(rec.port, 2);
  EXPECT_EQ(rec.CallMinutes(), 25);
  EXPECT_GE(rec.CallEndTime(), before + 25 * 60);
  // The end may lie up to 59 seconds beyond the 25 full minutes, so the upper bound has that much
  // room.
  EXPECT_LE(rec.CallEndTime(), after + 25 * 60 + 59);
  EXPECT_EQ(rec.DepositTally(), 0);
  EXPECT_EQ(rec.DepositTallyLong(), 0u);
}

TEST(CallerCommand, DefaultsMakeALocalAnsiCallerOfClassNormal) {
  TempDir dir;
  // Gives just the task, the name and the directory, so that the values below are the command's
  // defaults.
  testing::ToolRun run = RunTool({"caller", "--task=1", "--name=Bob", "--lastuser=" + dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  LinuxPlatform os;
  HostUserRec rec = ReadHostUserRec(os, dir.path() + "/", 1, dir / "log");
  EXPECT_EQ(rec.caller_name, "Bob");
  EXPECT_EQ(rec.port, kLocalPort);
  // 80 is the lowest privilege of class Normal, which runs from 80 to 95.
  EXPECT_EQ(rec.Privilege(), 80);
  EXPECT_EQ(rec.DisplayFlags(), kDisplayAnsi);
  EXPECT_EQ(rec.MenuStyleBits(), 6);
  EXPECT_EQ(rec.ScreenWidth(), 80);
  EXPECT_EQ(rec.CallMinutes(), 60);
}

TEST(CallerCommand, FindsTheLastUserPathInTheConfiguration) {
  TempDir dir;
  // The directory is made beforehand, under the name that "node##" becomes for task 3. The quotes
  // keep a path with blanks in one piece for the shell.
  ASSERT_EQ(system(("mkdir '" + (dir / "node03") + "'").c_str()), 0);
  testing::WriteFileBytes(dir / "quelm.ini", "[Paths]\r\nLastUserPath=" + (dir / "node##/") + "\r\n");
  testing::ToolRun run = RunTool({"caller", "--task", "3", "--name", "Cy"}, {{"QUELM", dir / "quelm.ini"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(testing::PathExists(dir / "node03/Lastus03.Dat"));
}

TEST(CallerCommand, UsageErrorsExitWithTwo) {
  TempDir dir;
  const std::string lu = "--lastuser=" + dir.path();
  // Each line breaks one rule and, from the third on, is otherwise complete. 256 is one past the
  // highest task. A name of 36 letters is already too long here, although an account name may have
  // 36.
  const std::vector<std::vector<std::string>> kLines = {
      {},
      {"frobnicate"},
      {"caller", lu, "--name", "A"},
      {"caller", lu, "--task", "1"},
      {"caller", lu, "--task", "256", "--name", "A"},
      {"caller", lu, "--task", "1", "--name", ""},
      {"caller", lu, "--task", "1", "--name", std::string(36, 'x')},
      {"caller", lu, "--task", "1", "--name", "A", "--display", "vt100"},
      {"caller", lu, "--task", "1", "--name", "A", "--privilege", "King"},
      {"caller", lu, "--task", "1", "--name", "A", "--minutes", "-5"},
      {"caller", lu, "--task", "1", "--name", "A", "--colour"},
      {"caller", lu, "--task", "1", "--name", "A", "extra"},
      {"caller", "--task", "1", "--name", "A"},  // no --lastuser and no QUELM
  };
  for (const auto& line : kLines) {
    testing::ToolRun run = RunTool(line);
    std::string shown;
    for (const std::string& word : line) shown += word + " ";
    EXPECT_EQ(run.exit_code, 2) << shown << run.err;
    EXPECT_NE(run.err.find("qmtool: "), std::string::npos) << shown;
    // Errors go to the error output alone, so that a script reading the standard output gets
    // nothing from a failed run.
    EXPECT_EQ(run.out, "") << shown;
  }
  // One look after the loop is enough: had a line with task 1 been accepted with this directory,
  // the file would be there.
  EXPECT_FALSE(testing::PathExists(dir / "Lastus01.Dat"));
}

// The arguments are in order here, but the directory or the configuration file is missing. That
// gives exit code 1, and the message has to name the path.
TEST(CallerCommand, RefusalsExitWithOne) {
  TempDir dir;
  testing::ToolRun no_dir = RunTool({"caller", "--task", "1", "--name", "A", "--lastuser", dir / "missing"});
  EXPECT_EQ(no_dir.exit_code, 1);
  EXPECT_NE(no_dir.err.find(dir / "missing/Lastus01.Dat"), std::string::npos) << no_dir.err;

  testing::ToolRun no_key = RunTool({"caller", "--task", "1", "--name", "A"}, {{"QUELM", dir / "none.ini"}});
  EXPECT_EQ(no_key.exit_code, 1);
  EXPECT_NE(no_key.err.find(dir / "none.ini"), std::string::npos);
}

TEST(CallerCommand, HelpListsEveryOption) {
  testing::ToolRun run = RunTool({"caller", "--help"});
  ASSERT_EQ(run.exit_code, 0);
  // The test looks only for the options named here, so a new option of caller has to be added to
  // this list to be covered.
  for (const char* option : {"--task", "--name", "--privilege", "--language", "--display", "--menu-style",
                             "--prompt-flags", "--width", "--speed", "--port", "--minutes", "--lastuser", "--help"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  testing::ToolRun top = RunTool({"--help"});
  EXPECT_EQ(top.exit_code, 0);
  EXPECT_NE(top.out.find("caller"), std::string::npos);
}

}  // namespace
}  // namespace quelm
