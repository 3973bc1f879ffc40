// The sample configuration runs all four programs as it stands: its paths are
// relative, so in a node directory a caller made with qmtool deposits in the
// door, qmtool lists the account, the purge keeps it, and the editor opens it.
#include <gtest/gtest.h>

#include <string>

#include "testing/program_runner.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::BuiltProgram;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::TempDir;

// The code stays -1 when the program could not be started; err then holds the runner's error text
// instead of the program's own output.
struct Ran {
  int code = -1;
  std::string out, err;
};

// Runs one built program to its end inside the node directory, with QUELM naming the copied
// sample, so what one run leaves on disk is there for the next.
Ran RunProgram(const TempDir& node, const std::string& program, const std::vector<std::string>& args,
        const std::string& keys = "", bool terminal = false) {
  ProgramOptions o;
  o.path = BuiltProgram(program);
  o.args = args;
  o.cwd = node.path();
  o.terminal = terminal;
  o.guard_ms = 20000;
  o.env = {{"QUELM", node / "quelm.ini"}, {"TZ", "UTC0"}, {"LC_ALL", "C"}, {"TERM", "xterm"}};
  ProgramUnderTest p;
  Ran r;
  if (!p.Start(o)) {
    r.err = p.error();
    return r;
  }
  // On a terminal the keys are held back for the menu prompt; a piped program gets them at once
  // and then the end of its input.
  if (terminal) p.WaitForScreen("Select ? ");
  p.TypeKeys(keys);
  if (!terminal) p.CloseKeyboard();
  r.code = p.WaitExit();
  r.out = p.screen();
  r.err = p.stderr_output();
  return r;
}

TEST(SampleConfigTest, RunsEveryProgramAsItStands) {
  TempDir node;
  testing::WriteFileBytes(node / "quelm.ini",
                          testing::ReadFileBytes(std::string(QUELM_SOURCE_DIR) + "/examples/quelm.ini"));
  Ran caller = RunProgram(node, "qmtool", {"caller", "--task", "1", "--name", "Sam Sample", "--minutes", "60"});
  ASSERT_EQ(caller.code, 0) << caller.err;

  Ran door = RunProgram(node, "quelm", {"-K", "-T1"}, "d\r10\re\r");
  EXPECT_EQ(door.code, 0) << door.out << door.err;
  EXPECT_NE(testing::ReadFileBytes(node / "Quelm01.Log").find("Deposited 10 mins"), std::string::npos);

  Ran list = RunProgram(node, "qmtool", {"list"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("1 account, 10 minutes in all balances"), std::string::npos) << list.out;

  Ran purge = RunProgram(node, "qmpurge", {});
  EXPECT_EQ(purge.code, 0) << purge.out << purge.err;
  // Nothing to erase: cron gets nothing to mail.
  EXPECT_EQ(purge.out + purge.err, "");
  EXPECT_NE(testing::ReadFileBytes(node / "QMPurge.Log").find("end, QMPurge 2.00"), std::string::npos);

  Ran editor = RunProgram(node, "qmedit", {}, "q", true);
  EXPECT_EQ(editor.code, 0) << editor.out << editor.err;
  EXPECT_NE(editor.out.find("Sam Sample"), std::string::npos);

  Ran check = RunProgram(node, "qmtool", {"check"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
}

}  // namespace
}  // namespace quelm
