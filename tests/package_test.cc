// cpack -G DEB of a build without the test hooks: the package's files, its
// metadata with the library dependencies dpkg-shlibdeps found, and a unit
// that names the package's paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/program_runner.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::TempDir;

// Runs a program without a terminal and waits for its end. out gets the screen text followed by
// stderr, or the reason when the program does not start; the -1 returned then fails the callers'
// comparisons with 0, and they print out as the failure text.
int RunTo(const std::string& program, const std::vector<std::string>& args, const std::string& cwd, std::string* out) {
  testing::ProgramOptions o;
  o.path = program;
  o.args = args;
  o.cwd = cwd;
  o.terminal = false;
  o.guard_ms = 240000;
  o.env = {{"LC_ALL", "C"}};
  testing::ProgramUnderTest p;
  if (!p.Start(o)) {
    *out = p.error();
    return -1;
  }
  const int code = p.WaitExit();
  *out = p.screen() + p.stderr_output();
  return code;
}

std::string Field(const std::string& control, const std::string& name) {
  // The blank before the name is the indent dpkg-deb -I puts before control lines. It also keeps a
  // longer name out: Depends is not found inside Pre-Depends, where a hyphen stands before it.
  const std::string head = " " + name + ": ";
  const size_t at = control.find(head);
  if (at == std::string::npos) return "";
  const size_t end = control.find('\n', at);
  // The value runs from behind the colon and blank to the line end. Without a line end, end is
  // npos and the count is larger than what is left, which substr cuts at the end of the text.
  return control.substr(at + head.size(), end - at - head.size());
}

TEST(PackageTest, DebianPackageOfTheProgramsAndTheirService) {
#ifdef QUELM_TEST_HOOKS
  GTEST_SKIP() << "this build has the test hooks and is never packaged; scripts/test.sh runs this test in "
                  "build-default";
#endif
  TempDir out;
  std::string said;
  ASSERT_EQ(RunTo(QUELM_CPACK, {"-G", "DEB", "--config", std::string(QUELM_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                              out.path()},
                out.path(), &said),
            0)
      << said;
  // The version is spelled out here and in the Version check below, so both change with a new
  // release. With amd64 as the architecture the name is quelm_2.00_amd64.deb.
  const std::string deb = out / "quelm_2.00_" + std::string(QUELM_DEB_ARCH) + ".deb";
  ASSERT_TRUE(testing::PathExists(deb)) << said;

  std::string control;
  ASSERT_EQ(RunTo("/usr/bin/dpkg-deb", {"-I", deb}, out.path(), &control), 0) << control;
  EXPECT_EQ(Field(control, "Package"), "quelm");
  EXPECT_EQ(Field(control, "Version"), "2.00");
  EXPECT_EQ(Field(control, "Architecture"), QUELM_DEB_ARCH);
  const std::string depends = Field(control, "Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_TRUE(depends.find("libncursesw") != std::string::npos || depends.find("libtinfo") != std::string::npos)
      << depends;
  EXPECT_NE(control.find("postinst"), std::string::npos) << control;

  std::string files;
  ASSERT_EQ(RunTo("/usr/bin/dpkg-deb", {"-c", deb}, out.path(), &files), 0) << files;
  for (const char* file : {"./usr/bin/quelm", "./usr/bin/qmedit", "./usr/bin/qmpurge", "./usr/bin/qmtool",
                           "./usr/share/doc/quelm/README.md", "./usr/share/quelm/quelm.ini",
                           "./usr/share/quelm/logrotate/quelm", "./usr/lib/systemd/system/qmpurge.service",
                           "./usr/lib/systemd/system/qmpurge.timer", "./usr/lib/sysusers.d/quelm.conf",
                           "./usr/lib/tmpfiles.d/quelm.conf"}) {
    // The blank before and the line end after pin the whole path: ./usr/bin/quelm is not satisfied
    // by a longer name such as ./usr/bin/quelm_load.
    EXPECT_NE(files.find(std::string(" ") + file + "\n"), std::string::npos) << file << "\n" << files;
  }
  // Nothing of the tests, the benchmarks or the load runs.
  EXPECT_EQ(files.find("_test"), std::string::npos) << files;
  EXPECT_EQ(files.find("quelm_load"), std::string::npos) << files;

  const std::string root = out / "root";
  ASSERT_EQ(RunTo("/usr/bin/dpkg-deb", {"-x", deb, root}, out.path(), &said), 0) << said;
  const std::string unit = testing::ReadFileBytes(root + "/usr/lib/systemd/system/qmpurge.service");
  // Line ends on both sides make each text match a whole line, so a commented-out #User=bbs or a
  // longer path does not pass.
  for (const char* line : {"\nExecStart=/usr/bin/qmpurge\n", "\nEnvironment=QUELM=/etc/quelm/quelm.ini\n",
                           "\nUser=bbs\n", "\nWorkingDirectory=/var/bbs/quelm\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  }
  EXPECT_NE(testing::ReadFileBytes(root + "/usr/lib/sysusers.d/quelm.conf").find("\nu bbs - "), std::string::npos);
  EXPECT_NE(testing::ReadFileBytes(root + "/usr/lib/tmpfiles.d/quelm.conf").find("\nd /var/bbs/quelm 0750 bbs bbs -\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quelm
