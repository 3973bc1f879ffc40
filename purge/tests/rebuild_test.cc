// The rebuild and the move of the generations, in process on real files.
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include "common/coding.h"
#include "kit/rebuild_screen.h"
#include "purge/tests/purge_fixture.h"
#include "store/generations.h"
#include "store/index_page.h"
#include "store/key_index.h"

namespace quelm::testing {
namespace {

std::string NumberedName(int i) {
  char text[16];
  snprintf(text, sizeof text, "N%05d", i);
  return text;
}

class RebuildTest : public ::testing::Test {
 protected:
  RebuildTest() : screen(os, nullptr, nullptr) { InitStore(st, os); }

  std::string prefix() const { return dir.path() + "/"; }
  std::string file(const std::string& name) const { return dir / name; }
  int32_t Rebuild() { return RebuildOnScreen(st, screen, os, lock, prefix()); }

  TempDir dir;
  FakePlatform os{Output::kStdoutKept};
  kit::Screen screen;
  Store st;
  FlagLock lock;
};

TEST_F(RebuildTest, CompactsIntoKeyOrderAndKeepsTheOldFileAsPreviousGeneration) {
  MakeAccountFiles(st, prefix(),
                   {{"CAL", "", 2024, 1, 3, 30}, {"DAN", "", 2024, 1, 4, 40},
                    {"AMY", "", 2024, 1, 1, -10}, {"EVE", "", 2024, 1, 5, 50},
                    {"BOB", "", 2024, 1, 2, 20}},
                   {"DAN", "EVE"});
  const std::string old_data = ReadFileBytes(file("QUELM.DAT"));
  const std::string old_index = ReadFileBytes(file("QUELM.NDX"));
  ASSERT_EQ(FreeCountOf(old_data), 2);

  EXPECT_EQ(Rebuild(), 40);

  std::vector<ReadAccount> accounts = ReadAccountFiles(st, prefix());
  ASSERT_EQ(KeysOf(accounts), (std::vector<std::string>{"AMY", "BOB", "CAL"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(accounts[i].record_no, i + 1);
  // Every field is carried over unchanged.
  EXPECT_EQ(accounts[0].rec.Balance, -10);
  EXPECT_EQ(accounts[1].rec.LastUse.Day, 2);
  EXPECT_EQ(accounts[1].rec.LastUse.Hour, 13);
  EXPECT_EQ(accounts[2].rec.DepositedToday, 5);
  EXPECT_EQ(accounts[2].rec.WithdrawnToday, 7);

  const std::string new_data = ReadFileBytes(file("QUELM.DAT"));
  EXPECT_EQ(FreeCountOf(new_data), 0);
  EXPECT_EQ(new_data.size(), 4u * kBankRecordLength);
  EXPECT_EQ(ReadFileBytes(file("QUELM.ODT")), old_data);
  EXPECT_EQ(ReadFileBytes(file("QUELM.ONX")), old_index);
  EXPECT_FALSE(PathExists(file("QMtemp.DAT")));
  EXPECT_FALSE(PathExists(file("QMtemp.NDX")));

  EXPECT_EQ(screen.model().TextAt(1, 1, 33), "Re-Indexing. Please be patient...");
  EXPECT_EQ(screen.model().TextAt(1, 3, 23), "User :         3 = CAL ");
}

TEST_F(RebuildTest, ReplacesAnExistingPreviousGeneration) {
  MakeAccountFiles(st, prefix(), {{"AMY"}});
  MakeAccountFiles(st, prefix(), {{"OLD"}}, {}, "QUELM.ODT", "QUELM.ONX");
  const std::string current = ReadFileBytes(file("QUELM.DAT"));
  Rebuild();
  EXPECT_EQ(ReadFileBytes(file("QUELM.ODT")), current);
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix(), "QUELM.ODT", "QUELM.ONX")),
            std::vector<std::string>{"AMY"});
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"AMY"});
}

// The lock is the rebuild's only while it works: the editor browses after
// it, and waits for the sysop's keys without it.
TEST_F(RebuildTest, GivesTheLockBackOnceTheGenerationsHaveMoved) {
  MakeAccountFiles(st, prefix(), {{"AMY"}});
  Rebuild();
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(PathExists(file(kFlagFileName)));
}

TEST_F(RebuildTest, FirstRebuildEverOfEmptyFiles) {
  MakeAccountFiles(st, prefix(), {});
  EXPECT_EQ(Rebuild(), 0);
  EXPECT_TRUE(ReadAccountFiles(st, prefix()).empty());
  EXPECT_TRUE(PathExists(file("QUELM.ODT")));
  EXPECT_TRUE(PathExists(file("QUELM.ONX")));
  EXPECT_EQ(screen.model().RowText(3), std::string(80, ' '));
  screen.End();
  EXPECT_EQ(os.out, "Re-Indexing. Please be patient...\n");
}

TEST_F(RebuildTest, KeepsAKeyThatDiffersFromItsNameInCase) {
  MakeAccountFiles(st, prefix(), {{"JOHN DOE", "John Doe", 2024, 2, 2, 9}});
  Rebuild();
  std::vector<ReadAccount> accounts = ReadAccountFiles(st, prefix());
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].key, "JOHN DOE");
  EXPECT_EQ(accounts[0].rec.Name, "John Doe");
}

TEST_F(RebuildTest, ProgressLineIsClearedBeforeAShorterName) {
  // Long names first, so a long line is on the screen before the last one.
  std::vector<TestAccount> accounts;
  for (int i = 10; i < 80; ++i) accounts.emplace_back(std::string(34, 'A') + std::to_string(i));
  accounts.emplace_back("BOB");
  MakeAccountFiles(st, prefix(), accounts);
  Rebuild();
  EXPECT_EQ(screen.model().RowText(3), "User :        71 = BOB" + std::string(58, ' '));
  // Without a terminal only the last progress line comes out.
  screen.End();
  EXPECT_EQ(os.out, "Re-Indexing. Please be patient...\nUser :        71 = BOB\n");
}

TEST_F(RebuildTest, FailedDeleteOfThePreviousGenerationStopsAndLeavesTheAccounts) {
  MakeAccountFiles(st, prefix(), {{"AMY"}, {"BOB"}});
  const std::string data = ReadFileBytes(file("QUELM.DAT"));
  const std::string index = ReadFileBytes(file("QUELM.NDX"));
  // A directory of that name, with something in it, cannot be deleted.
  ASSERT_EQ(mkdir(file("QUELM.ODT").c_str(), 0755), 0);
  WriteFileBytes(file("QUELM.ODT") + "/keep", "x");

  EXPECT_EXIT(Rebuild(), ::testing::ExitedWithCode(EISDIR), "QUELM.ODT");

  EXPECT_EQ(ReadFileBytes(file("QUELM.DAT")), data);
  EXPECT_EQ(ReadFileBytes(file("QUELM.NDX")), index);
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), (std::vector<std::string>{"AMY", "BOB"}));
  // The new pair is complete and on the disk.
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix(), "QMtemp.DAT", "QMtemp.NDX")),
            (std::vector<std::string>{"AMY", "BOB"}));
}

// An account in use that no key names would be dropped for good by the copy:
// the rebuild refuses with 1006 and moves nothing.
TEST_F(RebuildTest, RefusesWhenFewerAccountsComeThroughTheIndexThanTheDataFileHolds) {
  MakeAccountFiles(st, prefix(), {{"AMY"}, {"BOB"}, {"CAL"}});
  {
    BankFiles pair;
    ASSERT_TRUE(OpenBankFiles(st, pair, file("QUELM.DAT"), kBankRecordLength, file("QUELM.NDX"),
                              kBankKeyLength));
    std::string key = "BOB";
    int32_t record_no = 0;
    ASSERT_TRUE(RemoveKey(st, pair.Index, record_no, key));  // the record stays in use
    CloseBankFiles(st, pair);
  }
  const std::string data = ReadFileBytes(file("QUELM.DAT"));
  const std::string index = ReadFileBytes(file("QUELM.NDX"));
  st.StoreErrorHook = [] { fprintf(stderr, "hook ran\n"); };
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) abort();
        Rebuild();
      },
      ::testing::ExitedWithCode(0), "hook ran");
  EXPECT_NE(ReadFileBytes(file("QMSTORE.ERR")).find("Error 1006"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(file("QUELM.DAT")), data);
  EXPECT_EQ(ReadFileBytes(file("QUELM.NDX")), index);
  EXPECT_FALSE(PathExists(file("QUELM.ODT")));
}

// A fatal error in the middle of the copy leaves the progress line on the
// account the rebuild stopped at.
TEST_F(RebuildTest, FatalErrorShowsTheAccountTheCopyStoppedAt) {
  std::vector<TestAccount> accounts;
  for (int i = 1; i <= 60; ++i) accounts.emplace_back(NumberedName(i));
  MakeAccountFiles(st, prefix(), accounts);
  // The right-hand leaf under the root loses most of its items.
  std::string index = ReadFileBytes(file("QUELM.NDX"));
  auto* n = reinterpret_cast<uint8_t*>(&index[0]);
  const size_t page = PageSize(kBankKeyLength);
  const uint8_t* root = n + static_cast<size_t>(DecodeRecordFileHeader(n).RootPage) * page;
  const int left_count = n[static_cast<size_t>(DecodeFixedInt32(root + kLeftChildAt)) * page + kItemCountAt];
  const uint8_t* first_item = root + kFirstItemAt;
  n[static_cast<size_t>(ItemRightChild(first_item)) * page + kItemCountAt] = 20;
  WriteFileBytes(file("QUELM.NDX"), index);
  // The left leaf and the root's item are copied, then the right leaf fails.
  const int stopped_at = left_count + 1;
  st.StoreErrorHook = [this] {
    fprintf(stderr, "line [%s]\n", screen.model().TextAt(1, 3, 30).c_str());
  };
  char expected[64];
  snprintf(expected, sizeof expected, "line \\[User : %9d = %s", stopped_at,
           NumberedName(stopped_at).c_str());
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) abort();
        Rebuild();
      },
      ::testing::ExitedWithCode(0), expected);
}

TEST_F(RebuildTest, MissingAccountFilesEndWithCode4) {
  EXPECT_EXIT(Rebuild(), ::testing::ExitedWithCode(4), "");
  EXPECT_FALSE(PathExists(file("QMtemp.DAT")));
}

TEST_F(RebuildTest, NewPairThatCannotBeCreatedEndsWithCode4) {
  MakeAccountFiles(st, prefix(), {{"AMY"}});
  const std::string data = ReadFileBytes(file("QUELM.DAT"));
  ASSERT_EQ(mkdir(file("QMtemp.DAT").c_str(), 0755), 0);
  EXPECT_EXIT(Rebuild(), ::testing::ExitedWithCode(4), "");
  EXPECT_EQ(ReadFileBytes(file("QUELM.DAT")), data);
}

// A platform that fails one rename, as a crash between the two renames of
// the move would leave things, or has no hard links.
class FaultyPlatform : public FakePlatform {
 public:
  FaultyPlatform() : FakePlatform(Output::kStdoutKept) {}
  std::string fail_rename_from;  // the rename whose source ends in this fails
  bool no_hard_links = false;
  std::string fail_link_to;  // the link whose new name ends in this fails
  int RenameFile(const std::string& from, const std::string& to) override {
    if (!fail_rename_from.empty() && from.size() >= fail_rename_from.size() &&
        from.compare(from.size() - fail_rename_from.size(), std::string::npos,
                     fail_rename_from) == 0)
      return EIO;
    return FakePlatform::RenameFile(from, to);
  }
  int LinkFile(const std::string& existing, const std::string& new_name) override {
    if (no_hard_links) return EPERM;
    if (!fail_link_to.empty() && new_name.size() >= fail_link_to.size() &&
        new_name.compare(new_name.size() - fail_link_to.size(), std::string::npos, fail_link_to) == 0)
      return EIO;
    return FakePlatform::LinkFile(existing, new_name);
  }
};

class MoveTest : public ::testing::Test {
 protected:
  MoveTest() {
    InitStore(st, os);
    // A fatal store error fails the test instead of ending it as a pass.
    st.FatalExitCode = 1;
  }
  std::string prefix() const { return dir.path() + "/"; }
  std::string file(const std::string& name) const { return dir / name; }
  void MakeBothGenerations() {
    MakeAccountFiles(st, prefix(), {{"OLD1"}, {"OLD2"}});
    MakeAccountFiles(st, prefix(), {{"NEW1"}}, {}, "QMtemp.DAT", "QMtemp.NDX");
    old_data = ReadFileBytes(file("QUELM.DAT"));
    old_index = ReadFileBytes(file("QUELM.NDX"));
    new_data = ReadFileBytes(file("QMtemp.DAT"));
    new_index = ReadFileBytes(file("QMtemp.NDX"));
  }
  void ExpectMoved() {
    EXPECT_EQ(ReadFileBytes(file("QUELM.DAT")), new_data);
    EXPECT_EQ(ReadFileBytes(file("QUELM.NDX")), new_index);
    EXPECT_EQ(ReadFileBytes(file("QUELM.ODT")), old_data);
    EXPECT_EQ(ReadFileBytes(file("QUELM.ONX")), old_index);
    EXPECT_FALSE(PathExists(file("QMtemp.DAT")));
    EXPECT_FALSE(PathExists(file("QMtemp.NDX")));
    EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"NEW1"});
  }

  TempDir dir;
  FaultyPlatform os;
  Store st;
  FlagLock lock;
  std::string old_data, old_index, new_data, new_index, failed;
};

TEST_F(MoveTest, StopBetweenTheRenamesIsCompletedOnTheNextOpen) {
  MakeBothGenerations();
  os.fail_rename_from = "QMTEMP.NDX";
  EXPECT_EQ(MoveGenerations(os, prefix(), &failed), EIO);
  EXPECT_EQ(failed, prefix() + "QMTEMP.NDX");
  // The new data file stands beside the old index, which is still complete.
  EXPECT_EQ(ReadFileBytes(file("QUELM.DAT")), new_data);
  EXPECT_EQ(ReadFileBytes(file("QUELM.NDX")), old_index);
  EXPECT_TRUE(PathExists(file("QMtemp.NDX")));

  os.fail_rename_from.clear();
  CompleteHalfFinishedMove(os, prefix());
  ExpectMoved();
  // Once complete there is nothing more to do.
  CompleteHalfFinishedMove(os, prefix());
  ExpectMoved();
}

// A second name that cannot be made stops the move before any rename, and
// the failure names it: the current pair stays whole.
TEST_F(MoveTest, ASecondNameThatCannotBeMadeIsTheFailedFileAndNothingMoves) {
  for (const char* name : {"QUELM.ODT", "QUELM.ONX"}) {
    SCOPED_TRACE(name);
    for (const char* f : {"QUELM.DAT", "QUELM.NDX", "QUELM.ODT", "QUELM.ONX", "QMtemp.DAT", "QMtemp.NDX"}) {
      unlink(file(f).c_str());
    }
    MakeBothGenerations();
    os.fail_link_to = name;
    EXPECT_EQ(MoveGenerations(os, prefix(), &failed), EIO);
    os.fail_link_to.clear();
    EXPECT_EQ(failed, prefix() + name);
    EXPECT_EQ(ReadFileBytes(file("QUELM.DAT")), old_data);
    EXPECT_EQ(ReadFileBytes(file("QUELM.NDX")), old_index);
    EXPECT_EQ(ReadFileBytes(file("QMtemp.DAT")), new_data);
    EXPECT_EQ(ReadFileBytes(file("QMtemp.NDX")), new_index);
  }
}

TEST_F(MoveTest, StopBeforeTheRenamesLeavesTheCurrentPairAndNothingToComplete) {
  MakeBothGenerations();
  os.fail_rename_from = "QMTEMP.DAT";
  EXPECT_EQ(MoveGenerations(os, prefix(), &failed), EIO);
  CompleteHalfFinishedMove(os, prefix());
  EXPECT_EQ(ReadFileBytes(file("QUELM.DAT")), old_data);
  EXPECT_EQ(ReadFileBytes(file("QUELM.NDX")), old_index);
  EXPECT_EQ(ReadFileBytes(file("QUELM.ODT")), old_data);
  EXPECT_TRUE(PathExists(file("QMtemp.DAT")));
  EXPECT_TRUE(PathExists(file("QMtemp.NDX")));
}

// Only a move stopped between its renames is completed. A QMtemp.NDX that
// lies beside a pair it does not belong to stays where it is, and the live
// index with it.
TEST_F(MoveTest, OnlyAMoveStoppedBetweenItsRenamesIsCompleted) {
  struct Left {
    const char* what;
    std::function<void()> make;
    bool completed;
  };
  const Left kCases[] = {
      {"stopped between the renames",
       [this] {
         os.fail_rename_from = "QMTEMP.NDX";
         ASSERT_EQ(MoveGenerations(os, prefix(), &failed), EIO);
       },
       true},
      {"stopped between the renames, without hard links",
       [this] {
         os.no_hard_links = true;
         os.fail_rename_from = "QMTEMP.NDX";
         ASSERT_EQ(MoveGenerations(os, prefix(), &failed), EIO);
       },
       true},
      {"a rebuild that stopped before its move, its data file removed by hand",
       [this] { ASSERT_EQ(unlink(file("QMtemp.DAT").c_str()), 0); }, false},
      {"as that, beside a previous generation of an earlier rebuild",
       [this] {
         ASSERT_EQ(unlink(file("QMtemp.DAT").c_str()), 0);
         WriteFileBytes(file("QUELM.ODT"), old_data);
         WriteFileBytes(file("QUELM.ONX"), old_index);
       },
       false},
      {"stopped after the links, before the data file's rename, QMtemp.DAT then lost",
       [this] {
         os.fail_rename_from = "QMTEMP.DAT";
         ASSERT_EQ(MoveGenerations(os, prefix(), &failed), EIO);
         ASSERT_EQ(unlink(file("QMtemp.DAT").c_str()), 0);
       },
       false},
      // Its QMtemp.NDX belongs to QMtemp.DAT: put beside QUELM.DAT it would
      // point the accounts' keys at the wrong records.
      {"a rebuild that stopped during its copy, beside a previous generation and a lost index",
       [this] {
         WriteFileBytes(file("QUELM.ODT"), old_data);
         WriteFileBytes(file("QUELM.ONX"), old_index);
         ASSERT_EQ(unlink(file("QUELM.NDX").c_str()), 0);
       },
       false},
  };
  for (const Left& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"QUELM.DAT", "QUELM.NDX", "QUELM.ODT", "QUELM.ONX", "QMtemp.DAT", "QMtemp.NDX"}) {
      unlink(file(name).c_str());
    }
    MakeBothGenerations();
    c.make();
    os.fail_rename_from.clear();
    os.no_hard_links = false;
    const bool had_index = PathExists(file("QUELM.NDX"));
    const std::string index_before = ReadFileBytes(file("QUELM.NDX"));
    EXPECT_EQ(IsHalfFinishedMove(os, prefix()), c.completed);
    CompleteHalfFinishedMove(os, prefix());
    if (c.completed) {
      ExpectMoved();
    } else {
      EXPECT_EQ(PathExists(file("QUELM.NDX")), had_index);
      EXPECT_EQ(ReadFileBytes(file("QUELM.NDX")), index_before);
      EXPECT_EQ(ReadFileBytes(file("QMtemp.NDX")), new_index);
      if (had_index) {
        EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), (std::vector<std::string>{"OLD1", "OLD2"}));
      }
    }
  }
}

TEST_F(MoveTest, RebuildCompletesAHalfFinishedMoveBeforeItOpens) {
  MakeBothGenerations();
  os.fail_rename_from = "QMTEMP.NDX";
  ASSERT_EQ(MoveGenerations(os, prefix(), &failed), EIO);
  os.fail_rename_from.clear();
  kit::Screen screen(os, nullptr, nullptr);
  RebuildOnScreen(st, screen, os, lock, prefix());
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"NEW1"});
  EXPECT_EQ(ReadFileBytes(file("QUELM.ODT")), new_data);
}

TEST_F(MoveTest, WithoutHardLinksTheCurrentPairIsRenamed) {
  MakeBothGenerations();
  os.no_hard_links = true;
  EXPECT_EQ(MoveGenerations(os, prefix(), &failed), 0);
  ExpectMoved();
}

TEST_F(MoveTest, NamesOfAnyCaseAreTheSameFiles) {
  MakeAccountFiles(st, prefix(), {{"OLD1"}}, {}, "quelm.dat", "quelm.ndx");
  MakeAccountFiles(st, prefix(), {{"NEW1"}}, {}, "qmtemp.dat", "qmtemp.ndx");
  MakeAccountFiles(st, prefix(), {{"GONE"}}, {}, "quelm.odt", "quelm.onx");
  ASSERT_EQ(MoveGenerations(os, prefix(), &failed), 0);
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"NEW1"});
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix(), "QUELM.ODT", "QUELM.ONX")),
            std::vector<std::string>{"OLD1"});
  EXPECT_FALSE(PathExists(file("qmtemp.ndx")));
}

}  // namespace
}  // namespace quelm::testing
