// cmake --install into a scratch prefix: the four programs, the README and
// the sample configuration land where a package puts them, and the installed
// programs run; a build with the test hooks installs nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/program_runner.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::PathExists;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::TempDir;

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
        std::string* out = nullptr) {
  ProgramOptions o;
  o.path = program;
  o.args = args;
  o.cwd = cwd;
  o.terminal = false;
  o.guard_ms = 120000;
  o.env = {{"LC_ALL", "C"}, {"TZ", "UTC0"}};
  ProgramUnderTest p;
  if (!p.Start(o)) return -1;
  const int code = p.WaitExit();
  if (out != nullptr) *out = p.screen() + p.stderr_output();
  return code;
}

TEST(InstallTest, ProgramsReadmeAndSampleLandWhereAPackagePutsThem) {
#ifdef QUELM_TEST_HOOKS
  GTEST_SKIP() << "this build has the test hooks and is never installed; scripts/test.sh runs this "
                  "test in build-default";
#endif
  TempDir prefix;
  std::string said;
  ASSERT_EQ(RunProgram(QUELM_CMAKE, {"--install", QUELM_BUILD_DIR, "--prefix", prefix.path()}, prefix.path(), &said), 0)
      << said;
  for (const char* program : {"quelm", "qmedit", "qmpurge", "qmtool"}) {
    const std::string path = prefix / (std::string("bin/") + program);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << path;
    std::string usage;
    EXPECT_EQ(RunProgram(path, {"--help"}, prefix.path(), &usage), 0) << path;
    EXPECT_EQ(usage.find(std::string("Usage: ") + program), 0u) << usage;
  }
  for (const char* file : {"share/doc/quelm/README.md", "share/quelm/quelm.ini", "lib/systemd/system/qmpurge.service",
                           "lib/systemd/system/qmpurge.timer", "lib/sysusers.d/quelm.conf", "lib/tmpfiles.d/quelm.conf",
                           "share/quelm/logrotate/quelm"}) {
    EXPECT_TRUE(PathExists(prefix / file)) << file;
  }
  // The unit starts the qmpurge of this install.
  EXPECT_NE(testing::ReadFileBytes(prefix / "lib/systemd/system/qmpurge.service")
                .find("\nExecStart=" + (prefix / "bin/qmpurge") + "\n"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFileBytes(prefix / "share/quelm/quelm.ini"),
            testing::ReadFileBytes(std::string(QUELM_SOURCE_DIR) + "/examples/quelm.ini"));
  // Nothing of the tests or the benchmarks is installed.
  EXPECT_FALSE(PathExists(prefix / "bin/program_tests"));
  EXPECT_FALSE(PathExists(prefix / "bin/quelm_load"));

  // The installed sample, its paths set to a node directory, passes the
  // installed tool's check.
  TempDir node;
  std::string report;
  EXPECT_EQ(RunProgram(prefix / "bin/qmtool", {"config", prefix / "share/quelm/quelm.ini"}, node.path(), &report), 0)
      << report;
}

// The install of a build configured with the test hooks stops before it
// puts anything anywhere, and says why. Configured only: the refusal comes
// before any built file is wanted.
TEST(InstallTest, ABuildWithTheTestHooksIsNeverInstalled) {
  TempDir build;
  TempDir prefix;
  std::string said;
  ASSERT_EQ(RunProgram(QUELM_CMAKE,
                       {"-S", QUELM_SOURCE_DIR, "-B", build.path(), "-DQUELM_TEST_HOOKS=ON", "-DQUELM_BENCH=OFF"},
                       build.path(), &said),
            0)
      << said;
  const int code = RunProgram(QUELM_CMAKE, {"--install", build.path(), "--prefix", prefix / "usr"}, prefix.path(), &said);
  EXPECT_NE(code, 0) << said;
  EXPECT_NE(said.find("Not installed: this build has the test hooks"), std::string::npos)
      << said;
  EXPECT_FALSE(PathExists(prefix / "usr")) << said;
}

}  // namespace
}  // namespace quelm
