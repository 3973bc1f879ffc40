// The built door and the flag file: a file left by a program that is gone is
// healed, and a door that fails while it holds the lock gives it back.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "door/tests/door_fixture.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

using testing::DoorNode;
using testing::HostSpec;
using testing::PathExists;
using testing::RunResult;
using testing::WriteFileBytes;

TEST(DoorLockTest, AFlagFileLeftByAProgramThatIsGoneIsRemovedAndLogged) {
  struct Left {
    const char* what;
    const char* bytes;
    bool old;
    const char* logged;
  };
  const Left kCases[] = {
      {"a door killed on task 9", "quelm 9 31337\r\n", false, "Removed a flag file left by quelm 9 31337"},
      // Its task alone: a door of the previous release, gone since long ago.
      {"an old one of a door of the previous release", "2\r\n", true, "Removed a flag file left by 2"},
      {"an empty file from a power loss", "", true, "Removed a flag file left by a program that wrote no line"},
  };
  for (const Left& c : kCases) {
    SCOPED_TRACE(c.what);
    DoorNode node;
    node.WriteHost(HostSpec());
    WriteFileBytes(node.Path("Quelm.Flg"), c.bytes);
    if (c.old) {
      struct timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimes(node.Path("Quelm.Flg").c_str(), long_ago), 0);
    }
    RunResult r = node.RunLocal({"-K"}, "d\r5\re\r");
    EXPECT_EQ(r.code, 0) << r.screen << r.err;
    EXPECT_EQ(r.screen.find("Unable to create FlagFile"), std::string::npos);
    const std::string log = node.Log();
    const size_t removed = log.find(c.logged);
    EXPECT_NE(removed, std::string::npos) << log;
    EXPECT_LT(removed, log.find("entering Quelm")) << log;
    EXPECT_EQ(testing::Count(log, "Removed a flag file"), 1u) << log;
    EXPECT_FALSE(PathExists(node.Path("Quelm.Flg")));
    AccountRec account;
    ASSERT_TRUE(node.ReadAccount("Ann Example", &account));
    EXPECT_EQ(account.Balance, 5);
  }
}

// The disk fills up just as the door takes the lock: it cannot write its line
// into the flag file. It ends as an input/output failure and leaves no flag
// file to lock the other nodes out.
TEST(DoorLockTest, AFullDiskEndsTheDoorWithoutLeavingTheFlagFile) {
  DoorNode node;
  node.WriteHost(HostSpec());
  const std::string disk = node.Path("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{disk};
  // The task's file is there from an earlier call: its line takes the
  // room it had.
  WriteFileBytes(disk + "/QUELM00.TSK", "quelm 0 1\r\n");
  const std::string filler = disk + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
  node.SetValue("Paths", "QuelmData", disk + "/");

  RunResult full = node.RunLocal({"-K"}, "e\r");
  const std::string flag = disk + "/Quelm.Flg";
  EXPECT_EQ(full.code, 28) << full.screen << full.err;
  EXPECT_NE(full.err.find("Input/output error on " + flag + ": No space left on device - Exiting [28]"),
            std::string::npos)
      << full.err;
  EXPECT_FALSE(PathExists(flag));

  unlink(filler.c_str());
  RunResult next = node.RunLocal({"-K"}, "d\r5\re\r");
  EXPECT_EQ(next.code, 0) << next.screen << next.err;
  EXPECT_FALSE(PathExists(flag));
}

// A crash cut a write-back off, then the sysop put the pair back from a
// backup. The journal beside it belongs to the files that were there: the
// door sets it aside, says so, and takes the pair as it is.
TEST(DoorLockTest, AJournalBesideAPairRestoredFromABackupIsSetAsideNotApplied) {
  DoorNode node;
  node.WriteHost(HostSpec());
  AccountRec ann;
  ann.Name = "Ann Example";
  ann.Balance = 40;
  ann.LastUse.Year = 2020;
  ann.LastUse.Month = 1;
  ann.LastUse.Day = 1;
  node.StoreAccounts({ann});
  const std::string backup_data = testing::ReadFileBytes(node.Path("QUELM.DAT"));
  const std::string backup_index = testing::ReadFileBytes(node.Path("QUELM.NDX"));
  {
    // A change of the balance, cut off: its journal stays.
    Store st;
    InitStore(st, SystemPlatform());
    BankFiles pair;
    ASSERT_TRUE(OpenBankFiles(st, pair, node.Path("QUELM.DAT"), kBankRecordLength, node.Path("QUELM.NDX"),
                              kBankKeyLength));
    AccountRec changed = ann;
    changed.Balance = 1000;
    std::string key = ann.Name;
    StoreByKey(st, pair, changed, key);
    // What a commit journals first, then the end: nothing more is written.
    pair.journal.PrepareCommit(st);
    pair.journal.Abandon();
  }
  const std::string journal = testing::ReadFileBytes(node.Path("QUELM.JNL"));
  ASSERT_FALSE(journal.empty());
  // The backup comes back as new files.
  for (const char* name : {"QUELM.DAT", "QUELM.NDX"}) unlink(node.Path(name).c_str());
  WriteFileBytes(node.Path("QUELM.DAT"), backup_data);
  WriteFileBytes(node.Path("QUELM.NDX"), backup_index);

  RunResult r = node.RunLocal({"-K"}, "d\r5\re\r");
  EXPECT_EQ(r.code, 0) << r.screen << r.err;
  const std::string said = "Set aside QUELM.JNL as QUELM.OJN: it does not belong to the account files beside it "
                           "and was not applied";
  EXPECT_NE(r.err.find(said + "\n  " + node.Path("QUELM.OJN") + ": QUELM.DAT is another file than the one it was "
                       "made for\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(node.Log().find(said), std::string::npos) << node.Log();
  // The door's own write-back leaves its journal kept, holding no change.
  EXPECT_FALSE(JournalHoldsChange(SystemPlatform(), node.Path("QUELM.JNL")));
  EXPECT_EQ(testing::ReadFileBytes(node.Path("QUELM.OJN")), journal);
  AccountRec now;
  ASSERT_TRUE(node.ReadAccount("Ann Example", &now));
  EXPECT_EQ(now.Balance, 45);  // the backup's 40 and the deposit
}

}  // namespace
}  // namespace quelm
