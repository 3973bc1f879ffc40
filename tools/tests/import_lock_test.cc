// The import takes turns with the doors through the flag file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/fake_platform.h"
#include "testing/test_support.h"
#include "tools/commands.h"

namespace quelm {
namespace {

using testing::PathExists;
using testing::TempDir;
using testing::WriteFileBytes;

// Notes whether the flag file was there each time an account file was opened.
class WatchingPlatform : public FakePlatform {
 public:
  std::string dir;
  int opens = 0;
  int opens_without_flag = 0;
  void CatchStopSignals() override {}
  bool StdinIsTerminal() override { return false; }
  bool StdoutIsTerminal() override { return false; }
  int WriteStdout(const std::string& bytes) override {
    out += bytes;
    return 0;
  }
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    if (path.find("QUELM.DAT") != std::string::npos || path.find("QUELM.NDX") != std::string::npos) {
      ++opens;
      if (!EntryExists(dir + "/Quelm.Flg")) ++opens_without_flag;
    }
    return FakePlatform::OpenFile(path, mode, file);
  }
  std::string out;
};

TEST(ImportLock, WaitsForTheDoorAndHoldsTheFlagFileWhileItWrites) {
  TempDir dir;
  WriteFileBytes(dir / "a.csv", "name,last_use,deposited_today,withdrawn_today,balance\nAnna,2024-01-01,0,0,5\n");
  WriteFileBytes(dir / "Quelm.Flg", "3\r\n");  // a door on task 3 is in the files
  WatchingPlatform os;
  os.dir = dir.path();
  os.on_sleep = [&](int slept) {
    if (slept == 3000) std::remove((dir / "Quelm.Flg").c_str());
  };
  EXPECT_EQ(RunImportCommand(os, {dir / "a.csv", "--data", dir.path()}), 0);
  EXPECT_EQ(os.slept_ms, 3000);
  EXPECT_GE(os.opens, 2);
  EXPECT_EQ(os.opens_without_flag, 0);
  EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
  EXPECT_EQ(os.out, "1 account imported (1 added, 0 overwritten)\n");
}

TEST(ImportLock, SetAndDeleteWaitForTheDoorAndHoldTheFlagFileWhileTheyWrite) {
  struct Case {
    const char* what;
    std::function<int(Platform&, const std::string&)> run;
    std::string out;
  };
  const Case kCases[] = {
      {"set", [](Platform& os, const std::string& data) { return RunSetCommand(os, {"Anna", "9", "--data", data}); },
       "Anna: balance 9 minutes (was 5)\n"},
      {"delete", [](Platform& os, const std::string& data) { return RunDeleteCommand(os, {"Anna", "--data", data}); },
       "Deleted Anna (balance 5 minutes)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir / "a.csv", "name,last_use,deposited_today,withdrawn_today,balance\nAnna,2024-01-01,0,0,5\n");
    WatchingPlatform made;
    made.dir = dir.path();
    ASSERT_EQ(RunImportCommand(made, {dir / "a.csv", "--data", dir.path()}), 0);

    WriteFileBytes(dir / "Quelm.Flg", "3\r\n");  // a door on task 3 is in the files
    WatchingPlatform os;
    os.dir = dir.path();
    os.on_sleep = [&](int slept) {
      if (slept == 2000) std::remove((dir / "Quelm.Flg").c_str());
    };
    EXPECT_EQ(c.run(os, dir.path()), 0);
    EXPECT_EQ(os.slept_ms, 2000);
    EXPECT_GE(os.opens, 2);
    EXPECT_EQ(os.opens_without_flag, 0);
    EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
    EXPECT_EQ(os.out, c.out);
  }
}

}  // namespace
}  // namespace quelm
