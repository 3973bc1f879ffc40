// --help, -h and -? in every program: the usage text, exit code 0, and
// nothing read or written: the node's files stay byte for byte as they were
// and no file appears. --version the same with the name and version.
#include <dirent.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/host_user_rec.h"
#include "testing/program_runner.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::BuiltProgram;
using testing::ProgramOptions;
using testing::ProgramUnderTest;

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (struct dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") files[name] = testing::ReadFileBytes(dir + "/" + name);
  }
  closedir(d);
  return files;
}

// A node whose every file a run would read or change.
void FillNode(const testing::TempDir& node) {
  testing::WriteFileBytes(node / "quelm.ini",
                          testing::ReadFileBytes(std::string(QUELM_SOURCE_DIR) + "/examples/quelm.ini"));
  testing::WriteFileBytes(node / "QUELM.DAT", std::string(61, '\1'));
  testing::WriteFileBytes(node / "QUELM.NDX", std::string(100, '\2'));
  testing::WriteFileBytes(node / "Lastus00.Dat", HostUserRec().Encoded());
  testing::WriteFileBytes(node / "Lastus01.Dat", HostUserRec().Encoded());
}

TEST(ProgramHelpTest, EveryProgramAnswersEveryHelpFormAndTouchesNothing) {
  testing::TempDir node;
  FillNode(node);
  const std::map<std::string, std::string> before = Snapshot(node.path());

  for (const char* program : {"quelm", "qmedit", "qmpurge", "qmtool"}) {
    for (const char* form : {"--help", "-h", "-?"}) {
      for (bool terminal : {false, true}) {
        SCOPED_TRACE(std::string(program) + " " + form + (terminal ? " on a terminal" : " from a pipe"));
        ProgramOptions o;
        o.path = BuiltProgram(program);
        // After another argument too: the door's task and the purge's age
        // limit do not turn a request for help into a run.
        o.args = {std::string(program) == "qmpurge" ? "-D0" : "-T1", form};
        if (std::string(program) == "qmtool") o.args = {form};
        o.cwd = node.path();
        o.terminal = terminal;
        o.env = {{"QUELM", node / "quelm.ini"}, {"TZ", "UTC0"}, {"TERM", "xterm"}, {"LC_ALL", "C"}};
        ProgramUnderTest p;
        ASSERT_TRUE(p.Start(o)) << p.error();
        EXPECT_EQ(p.WaitExit(), 0) << p.screen() << p.stderr_output();
        const std::string usage = std::string("Usage: ") + program;
        EXPECT_EQ(p.screen().find(usage), 0u) << p.screen();
        EXPECT_EQ(p.stderr_output(), "");
        EXPECT_EQ(Snapshot(node.path()), before);
      }
    }
  }
}

TEST(ProgramHelpTest, EveryProgramAnswersVersionAndTouchesNothing) {
  testing::TempDir node;
  FillNode(node);
  const std::map<std::string, std::string> before = Snapshot(node.path());

  for (const char* program : {"quelm", "qmedit", "qmpurge", "qmtool"}) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(program) + (terminal ? " on a terminal" : " from a pipe"));
      ProgramOptions o;
      o.path = BuiltProgram(program);
      // The door's task does not turn it into a run on that task.
      o.args = {"--version"};
      if (std::string(program) == "quelm") o.args = {"-T1", "--version"};
      o.cwd = node.path();
      o.terminal = terminal;
      o.env = {{"QUELM", node / "quelm.ini"}, {"TZ", "UTC0"}, {"TERM", "xterm"}, {"LC_ALL", "C"}};
      ProgramUnderTest p;
      ASSERT_TRUE(p.Start(o)) << p.error();
      EXPECT_EQ(p.WaitExit(), 0) << p.screen() << p.stderr_output();
      EXPECT_EQ(p.screen(), std::string(program) + " 2.00" + (terminal ? "\r\n" : "\n"));
      EXPECT_EQ(p.stderr_output(), "");
      EXPECT_EQ(Snapshot(node.path()), before);
    }
  }
}

}  // namespace
}  // namespace quelm
