#include "common/flag_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "common/tests/test_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::ConsoleCapture;
using testing::Exactly;

TEST(FlagFileTest, OpenWritesTheTaskAndCloseDeletes) {
  testing::TempDir dir;
  ConsoleCapture os;
  const std::string path = dir.path() + "/";
  for (uint8_t task : {7, 12, 0, 255}) {
    FlagFile(os, path, "OPEN", task);
    EXPECT_EQ(testing::ReadFileBytes(dir / "Quelm.Flg"), std::to_string(task) + "\r\n");
    FlagFile(os, path, "CLOSE", task);
    EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg"));
  }
  EXPECT_EQ(os.slept_ms, 0);
}

TEST(FlagFileTest, OtherOperationsDoNothing) {
  testing::TempDir dir;
  ConsoleCapture os;
  const std::string path = dir.path() + "/";
  FlagFile(os, path, "open", 1);
  FlagFile(os, path, "Open", 1);
  EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg"));
  testing::WriteFileBytes(dir / "Quelm.Flg", "3\r\n");
  FlagFile(os, path, "close", 1);
  FlagFile(os, path, "", 1);
  EXPECT_TRUE(testing::PathExists(dir / "Quelm.Flg"));
}

TEST(FlagFileTest, GoesOnWhenTheFileGoesDuringTheThirdWait) {
  testing::TempDir dir;
  ConsoleCapture os;
  testing::WriteFileBytes(dir / "QUELM.FLG", "3\r\n");
  os.on_sleep = [&](int total) {
    if (total == 3000) unlink((dir / "QUELM.FLG").c_str());
  };
  FlagFile(os, dir.path() + "/", "OPEN", 5);
  EXPECT_EQ(os.slept_ms, 3000);
  EXPECT_EQ(testing::ReadFileBytes(dir / "Quelm.Flg"), "5\r\n");
}

TEST(FlagFileTest, GivesUpAfterTenWaits) {
  testing::TempDir dir;
  ConsoleCapture os;
  // Any entry of the name counts, a directory in any letter case included.
  mkdir((dir / "quelm.flg").c_str(), 0755);
  os.on_sleep = [&](int total) { os.WriteStderr("waited " + std::to_string(total) + "\n"); };
  std::string expected;
  for (int i = 1; i <= 10; ++i) expected += "waited " + std::to_string(i * 1000) + "\n";
  expected += "Unable to create FlagFile after 10 seconds. - [10]\n";
  EXPECT_EXIT(FlagFile(os, dir.path() + "/", "OPEN", 1), ::testing::ExitedWithCode(10), Exactly(expected));
}

TEST(FlagFileTest, CreateFailure) {
  testing::TempDir dir;
  ConsoleCapture os;
  EXPECT_EXIT(FlagFile(os, dir.path() + "/missing/", "OPEN", 1), ::testing::ExitedWithCode(10),
              Exactly("Unable to create flag file - Exiting [10]\n"));
}

TEST(FlagFileTest, CloseOfAMissingFileEndsWithCode2) {
  testing::TempDir dir;
  ConsoleCapture os;
  const std::string name = dir / "Quelm.Flg";
  EXPECT_EXIT(FlagFile(os, dir.path() + "/", "CLOSE", 1), ::testing::ExitedWithCode(2),
              Exactly("Input/output error on " + name + ": No such file or directory - Exiting [2]\n"));
}

// A rival door creates the file right after this door found it absent.
class RivalPlatform : public ConsoleCapture {
 public:
  std::string flag;
  bool rival_done = false;
  bool EntryExists(const std::string& path) override {
    if (!rival_done) {
      rival_done = true;
      testing::WriteFileBytes(flag, "3\r\n");
      return false;
    }
    return ConsoleCapture::EntryExists(path);
  }
};

TEST(FlagFileTest, LosingTheRaceMeansWaitingNotReplacing) {
  testing::TempDir dir;
  RivalPlatform os;
  os.flag = dir / "Quelm.Flg";
  std::vector<std::string> seen;
  os.on_sleep = [&](int total) {
    seen.push_back(testing::ReadFileBytes(os.flag));
    if (total == 2000) unlink(os.flag.c_str());
  };
  FlagFile(os, dir.path() + "/", "OPEN", 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"3\r\n", "3\r\n"}));
  EXPECT_EQ(testing::ReadFileBytes(os.flag), "7\r\n");
}

TEST(FlagFileTest, RacingCreatorsNeverBothSucceed) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/";
  for (int round = 0; round < 20; ++round) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int task = 1; task <= 6; ++task) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        char go;
        if (read(start[0], &go, 1) < 0) _exit(99);
        FakePlatform os;  // instant waits: a loser times out with code 10
        FlagFile(os, path, "OPEN", static_cast<uint8_t>(task));
        _exit(0);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // all children start at once
    int winners = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 0) {
        ++winners;
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 10);
      }
    }
    EXPECT_EQ(winners, 1) << "round " << round;
    unlink((dir / "Quelm.Flg").c_str());
  }
}

}  // namespace
}  // namespace quelm
