// The import takes turns with the doors through the flag file.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quelm
