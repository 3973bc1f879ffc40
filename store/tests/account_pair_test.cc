// The current pair opened as every program opens it: a move a crashed
// rebuild left half-finished completed first, a missing pair made only where
// no data file is, and a new pair's first commit made durable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "common/flag_file.h"
#include "store/account_pair.h"
#include "store/generations.h"
#include "store/tests/store_test_support.h"
#include "testing/sync_counting_platform.h"

namespace quelm::testing {
namespace {

// A data directory of its own, its lock held as every opener holds it.
struct Site {
  Site() {
    InitStore(st, os);
    // A fatal store error fails the test instead of ending it as a pass.
    st.FatalExitCode = 1;
    TakeFlagLock(os, lock, prefix());
  }
  ~Site() {
    CloseBankFiles(st, pair);
    ReleaseFlagLock(os, lock);
  }
  std::string prefix() const { return dir.path() + "/"; }
  std::string file(const std::string& name) const { return dir / name; }

  void Make(const std::string& data, const std::string& index, const std::vector<std::string>& names) {
    BankFiles made;
    ASSERT_TRUE(MakeBankFiles(st, made, file(data), kBankRecordLength, file(index), kBankKeyLength));
    for (std::string name : names) {
      AccountRec rec;
      rec.Name = name;
      StoreByKey(st, made, rec, name);
    }
    CloseBankFiles(st, made);
  }
  bool Finds(std::string key) {
    AccountRec rec;
    return FindRecord(st, pair, rec, key, true);
  }

  TempDir dir;
  SyncCountingPlatform<FakePlatform> os;
  Store st;
  FlagLock lock;
  BankFiles pair;
  BankFilesFailure failure;
};

// A rebuild that stopped between the two renames of its move: the new data
// file stands beside the old index (QUELM.ONX names it too), and QMtemp.NDX
// waits to replace it.
void LeaveHalfFinishedMove(Site& s) {
  s.Make("QUELM.DAT", "QUELM.NDX", {"OLD1", "OLD2"});
  s.Make("QMtemp.DAT", "QMtemp.NDX", {"NEW1"});
  ASSERT_EQ(link(s.file("QUELM.DAT").c_str(), s.file("QUELM.ODT").c_str()), 0);
  ASSERT_EQ(link(s.file("QUELM.NDX").c_str(), s.file("QUELM.ONX").c_str()), 0);
  ASSERT_EQ(rename(s.file("QMtemp.DAT").c_str(), s.file("QUELM.DAT").c_str()), 0);
  ASSERT_TRUE(IsHalfFinishedMove(s.os, s.prefix()));
}

TEST(AccountPair, EveryOpenCompletesAHalfFinishedMoveFirst) {
  struct Case {
    const char* what;
    std::function<bool(Site&)> open;  // true when the pair is open for lookups after it
  };
  const Case kCases[] = {
      {"open", [](Site& s) { return OpenAccountPair(s.st, s.pair, s.lock, s.prefix(), &s.failure); }},
      {"open to read",
       [](Site& s) {
         return OpenAccountPair(s.st, s.pair, s.lock, s.prefix(), &s.failure, PairAccess::kRead);
       }},
      {"open or make",
       [](Site& s) {
         return OpenOrMakeAccountPair(s.st, s.pair, s.lock, s.prefix(), &s.failure) == PairOpened::kOpened;
       }},
      {"the steps before the open",
       [](Site& s) {
         RecoverAccountPair(s.st, s.pair, s.lock, s.prefix());
         return false;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Site s;
    LeaveHalfFinishedMove(s);
    const std::string new_index = ReadFileBytes(s.file("QMtemp.NDX"));
    const bool open = c.open(s);
    EXPECT_FALSE(PathExists(s.file("QMtemp.NDX")));
    EXPECT_EQ(ReadFileBytes(s.file("QUELM.NDX")), new_index);
    if (open) {
      EXPECT_TRUE(s.Finds("NEW1"));
      EXPECT_FALSE(s.Finds("OLD1"));
    }
  }
}

// A pair is made only where there is no data file at all: one that does not
// open is never made over, which would wipe every account.
TEST(AccountPair, OpenOrMakeMakesOnlyWhereThereIsNoDataFile) {
  struct Case {
    const char* what;
    std::function<void(Site&)> leave;
    PairOpened outcome;
    const char* failed_file;  // for a failure
  };
  const Case kCases[] = {
      {"nothing there", [](Site&) {}, PairOpened::kMade, ""},
      {"a pair there", [](Site& s) { s.Make("QUELM.DAT", "QUELM.NDX", {"AMY"}); }, PairOpened::kOpened, ""},
      {"the data file without its index",
       [](Site& s) {
         s.Make("QUELM.DAT", "QUELM.NDX", {"AMY"});
         ASSERT_EQ(unlink(s.file("QUELM.NDX").c_str()), 0);
       },
       PairOpened::kOpenFailed, "QUELM.NDX"},
      {"a directory where the data file should be",
       [](Site& s) { ASSERT_EQ(mkdir(s.file("QUELM.DAT").c_str(), 0755), 0); }, PairOpened::kOpenFailed,
       "QUELM.DAT"},
      {"no data file, a directory where the index should be",
       [](Site& s) { ASSERT_EQ(mkdir(s.file("QUELM.NDX").c_str(), 0755), 0); }, PairOpened::kMakeFailed,
       "QUELM.NDX"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Site s;
    c.leave(s);
    struct stat data_entry;
    const bool had_data = stat(s.file("QUELM.DAT").c_str(), &data_entry) == 0 && S_ISREG(data_entry.st_mode);
    const std::string data_before = had_data ? ReadFileBytes(s.file("QUELM.DAT")) : "";
    const PairOpened outcome = OpenOrMakeAccountPair(s.st, s.pair, s.lock, s.prefix(), &s.failure);
    EXPECT_EQ(outcome, c.outcome);
    switch (outcome) {
      case PairOpened::kOpened:
        EXPECT_TRUE(s.Finds("AMY"));
        break;
      case PairOpened::kMade:
        EXPECT_EQ(CountUsedRecords(s.pair), 0);
        EXPECT_TRUE(PathExists(s.file("QUELM.NDX")));
        break;
      case PairOpened::kOpenFailed:
      case PairOpened::kMakeFailed:
        EXPECT_EQ(s.failure.file, s.prefix() + c.failed_file);
        EXPECT_NE(s.failure.error, 0);
        EXPECT_FALSE(IsOpen(s.pair.Data));
        break;
    }
    if (had_data) {
      EXPECT_EQ(ReadFileBytes(s.file("QUELM.DAT")), data_before);
    }
  }
}

// A door's first caller makes the pair: its first commit deletes the
// journal that marked it as new, and only the directory's sync after that
// keeps the pair. Without it a crash could bring the journal back, and the
// next open would delete the pair as one never committed.
TEST(AccountPair, ANewPairsFirstCommitEndsWithItsDirectorySynced) {
  Site s;
  ASSERT_EQ(OpenOrMakeAccountPair(s.st, s.pair, s.lock, s.prefix(), &s.failure), PairOpened::kMade);
  // The new files' names are committed before a record goes in.
  EXPECT_GE(s.os.DirectorySyncs("QUELM.JNL"), 1);
  AccountRec rec;
  std::string key = "AMY";
  rec.Name = key;
  StoreByKey(s.st, s.pair, rec, key);
  const size_t before_close = s.os.Mark();
  CloseBankFiles(s.st, s.pair);
  const DiskLedger& ledger = *s.os.ledger;
  EXPECT_GE(s.os.Syncs(kBankDataName, before_close), 1);
  EXPECT_GE(s.os.Syncs(kBankIndexName, before_close), 1);
  ASSERT_GT(ledger.size(), before_close);
  EXPECT_EQ(ledger.back().step, DiskStep::kDirectorySync);
  EXPECT_FALSE(PathExists(s.file("QUELM.JNL")));
}

// Every move of names ends with the directory synced: the renames of a
// rebuild's move, and the one rename that completes a half-finished move.
// Without it a crash after the program went on could bring the old names back
// under accounts already changed in the new files.
TEST(AccountPair, EveryMoveOfNamesEndsWithItsDirectorySynced) {
  struct Case {
    const char* what;
    std::function<void(Site&)> leave;
    std::function<void(Site&)> move;
    const char* synced;  // the name whose directory entry is synced last
  };
  const Case kCases[] = {
      {"a rebuild's move",
       [](Site& s) {
         s.Make("QUELM.DAT", "QUELM.NDX", {"OLD1"});
         s.Make("QMtemp.DAT", "QMtemp.NDX", {"NEW1"});
       },
       [](Site& s) {
         std::string failed;
         ASSERT_EQ(MoveGenerations(s.os, s.prefix(), &failed), 0) << failed;
       },
       "QUELM.DAT"},
      {"the completion of a half-finished move", [](Site& s) { LeaveHalfFinishedMove(s); },
       [](Site& s) { CompleteHalfFinishedMove(s.os, s.prefix()); }, "QUELM.NDX"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Site s;
    c.leave(s);
    const size_t before = s.os.Mark();
    c.move(s);
    EXPECT_FALSE(PathExists(s.file("QMtemp.NDX")));
    const DiskLedger& ledger = *s.os.ledger;
    ASSERT_GT(ledger.size(), before);
    EXPECT_EQ(ledger.back().step, DiskStep::kDirectorySync);
    EXPECT_EQ(ledger.back().name, c.synced);
  }
}

}  // namespace
}  // namespace quelm::testing
