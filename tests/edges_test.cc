// What no program loses at the edges of the system: a named pipe at a fixed
// name is refused at once, a file size limit is a failure with its message,
// and a run as root leaves the service user's files the service user's.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing/program_runner.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::BuiltProgram;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::ReadFileBytes;
using testing::TempDir;

struct Ran {
  int code = -1;
  std::string output;  // standard output, then standard error
};

// Runs a command in the node with its configuration; keys on standard input.
// The guard is only the safety net of a hung program.
Ran RunIn(const TempDir& node, const std::string& path, const std::vector<std::string>& args,
          const std::string& keys = "") {
  ProgramOptions o;
  o.path = path;
  o.args = args;
  o.cwd = node.path();
  o.terminal = false;
  o.guard_ms = 30000;
  o.env = {{"QUELM", node / "quelm.ini"}, {"TZ", "UTC0"}, {"LC_ALL", "C"}};
  ProgramUnderTest p;
  Ran r;
  if (!p.Start(o)) {
    r.output = p.error();
    return r;
  }
  p.TypeKeys(keys);
  p.CloseKeyboard();
  r.code = p.WaitExit();
  r.output = p.screen() + p.stderr_output();
  return r;
}

Ran RunProgram(const TempDir& node, const std::string& program, const std::vector<std::string>& args,
        const std::string& keys = "") {
  return RunIn(node, BuiltProgram(program), args, keys);
}

constexpr const char* kDeposit = "d\r5\re\r";

// A node with the sample configuration and a caller on task 1.
void MakeNode(const TempDir& node) {
  testing::WriteFileBytes(node / "quelm.ini",
                          ReadFileBytes(std::string(QUELM_SOURCE_DIR) + "/examples/quelm.ini"));
  const Ran caller = RunProgram(node, "qmtool", {"caller", "--task", "1", "--name", "Sam Sample", "--minutes", "60"});
  ASSERT_EQ(caller.code, 0) << caller.output;
}

// Each program ends at once, with its message and code, when a named pipe
// stands at one of the account files' fixed names.
TEST(EdgesTest, ANamedPipeAtAFixedNameIsRefusedAtOnce) {
  TempDir model;
  MakeNode(model);
  const Ran first = RunProgram(model, "quelm", {"-K", "-T1"}, kDeposit);
  ASSERT_EQ(first.code, 0) << first.output;

  const std::string store_error = std::to_string(kNotRegularFile) + ": Check the disk";
  struct Case {
    const char* pipe;
    const char* program;  // "door", "list", "purge", "repair"
    int code;
    std::string says;
  };
  const Case cases[] = {
      {"QUELM.DAT", "door", 4, "Could not open QUELM.DAT, QUELM.NDX - account not saved"},
      {"QUELM.DAT", "list", 1, "QUELM.DAT: Not a regular file"},
      {"QUELM.DAT", "purge", 4, "ERROR - Cannot open Quelm.Dat\n  "},
      {"QUELM.DAT", "repair", 1, "QUELM.DAT: Not a regular file; nothing was changed"},
      {"QUELM.NDX", "door", 4, "Could not open QUELM.DAT, QUELM.NDX - account not saved"},
      {"QUELM.NDX", "list", 1, "QUELM.NDX: Not a regular file"},
      {"QUELM.NDX", "purge", 4, "ERROR - Cannot open Quelm.Dat\n  "},
      // A pair whose index does not open is what repair mends.
      {"QUELM.NDX", "repair", 0, "1 account kept"},
      // A journal that cannot be read is a fatal error of the account files.
      {"QUELM.JNL", "door", 0, store_error},
      {"QUELM.JNL", "list", 1, store_error},
      {"QUELM.JNL", "purge", 6, store_error},
      {"QUELM.JNL", "repair", 1, store_error},
      {"Quelm.Flg", "door", 10, "Unable to create flag file - Exiting [10]\n  "},
      {"Quelm.Flg", "list", 1, "Quelm.Flg: Not a regular file"},
      {"Quelm.Flg", "purge", 10, "Unable to create flag file - Exiting [10]\n  "},
      {"Quelm.Flg", "repair", 1, "Quelm.Flg: Not a regular file"},
      {"QMtemp.DAT", "purge", 4, "ERROR - Cannot Create QMtemp.Dat\n  "},
      {"QMtemp.DAT", "repair", 1, "QMtemp.DAT: Not a regular file; nothing was changed"},
      {"QMtemp.NDX", "purge", 4, "ERROR - Cannot Create QMtemp.Dat\n  "},
      {"QMtemp.NDX", "repair", 1, "QMtemp.NDX: Not a regular file; nothing was changed"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.pipe) + " for " + c.program;
    TempDir node;
    for (const char* file : {"quelm.ini", "Lastus01.Dat", "QUELM.DAT", "QUELM.NDX"}) {
      std::filesystem::copy_file(model / file, node / file);
    }
    std::filesystem::remove(node / c.pipe);
    ASSERT_EQ(mkfifo((node / c.pipe).c_str(), 0644), 0) << what;
    const std::string program = std::string(c.program) == "door"    ? "quelm"
                                : std::string(c.program) == "purge" ? "qmpurge"
                                                                    : "qmtool";
    std::vector<std::string> args;
    if (program == "quelm") args = {"-K", "-T1"};
    if (program == "qmtool") args = {c.program};
    const Ran ran = RunProgram(node, program, args, program == "quelm" ? kDeposit : "");
    EXPECT_EQ(ran.code, c.code) << what << "\n" << ran.output;
    EXPECT_NE(ran.output.find(c.says), std::string::npos) << what << "\n" << ran.output;
    // A detail line names the pipe and why it is refused.
    if (c.code != 0 && c.says != store_error) {
      EXPECT_NE(ran.output.find(std::string(c.pipe) + ": Not a regular file"), std::string::npos)
          << what << "\n" << ran.output;
    }
  }
}

// A run under a file size limit (ulimit -f) ends with the failure's message
// and code, not by the signal SIGXFSZ.
TEST(EdgesTest, AFileSizeLimitIsAFailureWithItsMessage) {
  TempDir node;
  MakeNode(node);
  struct Case {
    int blocks;  // of 1024 bytes
    std::vector<std::string> command;
    int code;
    std::string says;
  };
  const Case cases[] = {
      // The task file's line is the door's first write to a file.
      {0, {BuiltProgram("quelm"), "-K", "-T1"}, EFBIG, "QUELM01.TSK: File too large - Exiting [27]"},
      // A last-user record of 1083 bytes, past the first 1024.
      {1,
       {BuiltProgram("qmtool"), "caller", "--task", "2", "--name", "Sam Sample", "--minutes", "60"},
       1,
       "cannot write ./Lastus02.Dat: File too large"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c", "ulimit -f " + std::to_string(c.blocks) + " && exec \"$@\"", "bash"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const Ran ran = RunIn(node, "/bin/bash", args, kDeposit);
    EXPECT_EQ(ran.code, c.code) << c.command[0] << "\n" << ran.output;
    EXPECT_NE(ran.output.find(c.says), std::string::npos) << c.command[0] << "\n" << ran.output;
  }
}

// A door run as root in the service user's folder (a sysop's test call)
// gives every file it makes there to that user, so the service user's next
// door goes on as before, log and all.
TEST(EdgesTest, FilesRootMakesInTheServiceUsersFolderStayTheServiceUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir node;
  ASSERT_EQ(chown(node.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(node.path().c_str(), 0755), 0);
  MakeNode(node);
  const Ran as_root = RunProgram(node, "quelm", {"-K", "-T1"}, kDeposit);
  ASSERT_EQ(as_root.code, 0) << as_root.output;
  for (const char* file : {"Quelm01.Log", "Lastus01.Dat", "QUELM.DAT", "QUELM.NDX"}) {
    struct stat st;
    ASSERT_EQ(stat((node / file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, 65534u) << file;
    EXPECT_EQ(st.st_gid, 65534u) << file;
  }
  const Ran as_nobody = RunIn(
      node, "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", BuiltProgram("quelm"), "-K", "-T1"}, kDeposit);
  EXPECT_EQ(as_nobody.code, 0) << as_nobody.output;
  const std::string log = ReadFileBytes(node / "Quelm01.Log");
  const size_t first = log.find("Deposited 5 mins");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("Deposited 5 mins", first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace quelm
