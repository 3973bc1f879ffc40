// The tool takes turns with the doors through the flag file, readers too.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "testing/fake_platform.h"
#include "testing/test_support.h"
#include "tools/commands.h"

namespace quelm {
namespace {

using testing::PathExists;
using testing::TempDir;
using testing::WriteFileBytes;

// Notes whether the flag file was there each time an account file was opened.
class WatchingPlatform : public testing::FakePlatform {
 public:
  // The commands run inside the test process here, so signal catching is switched off, and what
  // they print is kept in out for the tests to compare.
  WatchingPlatform() : FakePlatform(testing::Output::kStdoutKept) {
    catch_signals = false;
  }
  // Must be set before a command runs; otherwise the flag file is looked for in the wrong place
  // and each counted open seems to lack it.
  std::string dir;
  // Tests check this too, as opens_without_flag would also be 0 if no account file had been opened
  // at all.
  int opens = 0;
  int opens_without_flag = 0;
  // Looks for the flag file before passing the call on, so an open that then fails is counted as
  // well. Other files, such as the CSV, are not counted.
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    if (path.find("QUELM.DAT") != std::string::npos || path.find("QUELM.NDX") != std::string::npos) {
      ++opens;
      if (!EntryExists(dir + "/Quelm.Flg")) ++opens_without_flag;
    }
    return FakePlatform::OpenFile(path, mode, file);
  }
};

TEST(ImportLock, WaitsForTheDoorAndHoldsTheFlagFileWhileItWrites) {
  TempDir dir;
  WriteFileBytes(dir / "a.csv", "name,last_use,deposited_today,withdrawn_today,balance\nAnna,2024-01-01,0,0,5\n");
  // Must exist before the command starts, or there would be nothing to wait for.
  testing::LiveFlagFile door(dir / "Quelm.Flg", "quelm 3 4242");  // a door on task 3 is in the files
  WatchingPlatform os;
  os.dir = dir.path();
  // The hook gets the total milliseconds slept so far, and the door leaves at exactly 3000. The
  // sleeps must therefore add up to that very number, and slept_ms staying at 3000 shows that the
  // command went on at once afterwards.
  os.on_sleep = [&](int slept) {
    if (slept == 3000) door.Release();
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
  // Each command gets a directory of its own, because both change or remove the one account and
  // expect its balance to be 5 at the start.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir / "a.csv", "name,last_use,deposited_today,withdrawn_today,balance\nAnna,2024-01-01,0,0,5\n");
    // The import uses its own platform, so its opens and its output do not mix with those of the
    // command under test. It also has to finish before the door takes the flag file, or it would
    // wait itself.
    WatchingPlatform made;
    made.dir = dir.path();
    ASSERT_EQ(RunImportCommand(made, {dir / "a.csv", "--data", dir.path()}), 0);

    testing::LiveFlagFile door(dir / "Quelm.Flg", "quelm 3 4242");  // a door on task 3 is in the files
    WatchingPlatform os;
    os.dir = dir.path();
    os.on_sleep = [&](int slept) {
      if (slept == 2000) door.Release();
    };
    EXPECT_EQ(c.run(os, dir.path()), 0);
    EXPECT_EQ(os.slept_ms, 2000);
    EXPECT_GE(os.opens, 2);
    EXPECT_EQ(os.opens_without_flag, 0);
    EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
    EXPECT_EQ(os.out, c.out);
  }
}

// A door is in the middle of a write-back: it holds the flag file and its
// journal lies beside the pair. list, export and check wait for it, never
// touch its journal, and write nothing to the pair themselves.
TEST(ImportLock, ReadersWaitForTheDoorAndWriteNothing) {
  TempDir dir;
  WriteFileBytes(dir / "a.csv", "name,last_use,deposited_today,withdrawn_today,balance\nAnna,2024-01-01,0,0,5\n");
  {
    WatchingPlatform os;
    os.dir = dir.path();
    ASSERT_EQ(RunImportCommand(os, {dir / "a.csv", "--data", dir.path()}), 0);
  }
  // The pair as it was before any reader ran; after each reader both files must still have these
  // bytes.
  const std::string data = testing::ReadFileBytes(dir / "QUELM.DAT");
  const std::string index = testing::ReadFileBytes(dir / "QUELM.NDX");
  // Only marker text to compare later.
  const std::string journal = "QMJRNL02 the door's journal of its change";
  struct Reader {
    const char* name;
    int (*run)(Platform&, const std::vector<std::string>&);
    std::vector<std::string> args;
    const char* out;
  };
  const Reader kReaders[] = {
      {"list", RunListCommand, {"--csv"}, "record,name,last_use,deposited_today,withdrawn_today,balance\n"
                                          "1,Anna,2024-01-01 00:00:00.00,0,0,5\n"},
      {"export", RunExportCommand, {"-"}, "name,last_use,deposited_today,withdrawn_today,balance\n"
                                          "Anna,2024-01-01 00:00:00.00,0,0,5\n"},
      {"check", RunCheckCommand, {}, "QUELM.DAT and QUELM.NDX are sound: 1 account\n"},
  };
  for (const Reader& r : kReaders) {
    SCOPED_TRACE(r.name);
    testing::LiveFlagFile door(dir / "Quelm.Flg", "quelm 3 4242");
    WriteFileBytes(dir / "QUELM.JNL", journal);
    WatchingPlatform os;
    os.dir = dir.path();
    std::string journal_seen;
    os.on_sleep = [&](int slept) {
      // Earlier and later sleeps change nothing; the door finishes once, at 1000 ms.
      if (slept != 1000) return;
      // Read at the last moment before the door removes it, so a reader that altered or deleted
      // the journal while waiting is found out below. If this point were never reached,
      // journal_seen would stay empty and the comparison would fail.
      journal_seen = testing::ReadFileBytes(dir / "QUELM.JNL");
      // The door's commit is done: its journal goes, then its flag file.
      std::remove((dir / "QUELM.JNL").c_str());
      door.Release();
    };
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"--data", dir.path()});
    EXPECT_EQ(r.run(os, args), 0);
    EXPECT_EQ(os.slept_ms, 1000);
    EXPECT_EQ(journal_seen, journal);
    // Readers too must hold the flag file at each open, though they only read.
    EXPECT_EQ(os.opens_without_flag, 0);
    EXPECT_EQ(os.out, r.out);
    EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
    EXPECT_FALSE(PathExists(dir / "QUELM.OJN"));
    EXPECT_EQ(testing::ReadFileBytes(dir / "QUELM.DAT"), data);
    EXPECT_EQ(testing::ReadFileBytes(dir / "QUELM.NDX"), index);
  }
}

}  // namespace
}  // namespace quelm
