// The browser's commands on real account files, driven by scripted keys.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "editor/tests/browser_fixture.h"
#include "store/account_check.h"

namespace quelm::editor {
namespace {

using screen::Key;
using screen::KeyName;

const std::vector<TestAccount> kThree = {{"Adams", 100}, {"Smith", 40}, {"Wilson", 7}};
const std::vector<TestAccount> kFive = {
    {"Adams", 10}, {"Baker", 20}, {"Clark", 300}, {"Davis", 40}, {"Evans", 50}};

// The editor as qmedit runs it: every command under the flag file, the
// files closed and the lock given back whenever the sysop is waited for. A
// door that writes while the sysop reads the screen is seen, never undone.
TEST(PerCommand, TheLockIsFreeAtEveryKeyAndADoorsChangesStay) {
  BrowserFixture f(kFive);
  CloseBankFiles(f.st, f.files);
  FlagLock lock;
  lock.user.program = "qmedit";
  lock.user.sysop = true;
  const CommandFiles per_command{&f.os, &lock, f.path};
  f.browser->per_command = &per_command;
  int lock_free_reads = 0;
  // A door on another task, between two keys of the sysop.
  auto door = [&](const std::function<void(Store&, BankFiles&)>& change) {
    testing::FakePlatform os;
    FlagLock door_lock;
    TakeFlagLock(os, door_lock, f.path);
    Store st;
    InitStore(st, os);
    BankFiles pair;
    ASSERT_TRUE(OpenBankFiles(st, pair, f.path + kBankDataName, kBankRecordLength, f.path + kBankIndexName,
                              kBankKeyLength));
    change(st, pair);
    CloseBankFiles(st, pair);
    ReleaseFlagLock(os, door_lock);
  };
  f.keys->on_read = [&](size_t read) {
    if (!testing::PathExists(f.path + kFlagFileName) && !IsOpen(f.files.Data)) ++lock_free_reads;
    if (read != 1) return;
    // The panel shows Baker; a door adds a caller and deposits for Baker.
    door([](Store& st, BankFiles& pair) {
      AccountRec rec;
      std::string key = "Aaron";
      rec.Name = key;
      rec.Balance = 12;
      StoreByKey(st, pair, rec, key);
      key = "Baker";
      ASSERT_TRUE(FindRecord(st, pair, rec, key, true));
      rec.Balance += 5;
      rec.DepositedToday = 5;
      StoreByKey(st, pair, rec, key);
    });
  };
  // Next (Baker), Time 99 on Baker, then Next, Delete Clark, Previous (a
  // message box closed by a key), Quit.
  f.Run("NT\b\b\b99\rNDy\rP q");
  EXPECT_EQ(f.keys->left(), 0u);
  EXPECT_EQ(lock_free_reads, static_cast<int>(f.keys->seen.size()));
  EXPECT_FALSE(testing::PathExists(f.path + kFlagFileName));
  ASSERT_TRUE(OpenBankFiles(f.st, f.files, f.path + kBankDataName, kBankRecordLength, f.path + kBankIndexName,
                            kBankKeyLength));
  AccountRec rec;
  std::string key = "Aaron";
  EXPECT_TRUE(FindRecord(f.st, f.files, rec, key, true));  // the door's new caller
  key = "Baker";
  ASSERT_TRUE(FindRecord(f.st, f.files, rec, key, true));
  EXPECT_EQ(rec.Balance, 99);
  EXPECT_EQ(rec.DepositedToday, 5);  // the door's counter, kept by Time
  key = "Clark";
  EXPECT_FALSE(FindRecord(f.st, f.files, rec, key, true));
  EXPECT_EQ(CountUsedRecords(f.files), 5);
  // After the deletion the first account shows: the door's new one, before
  // which there is none.
  EXPECT_TRUE(f.WasShown("Already at first record.", 16));
  EXPECT_EQ(f.PanelUser(), "    User : Aaron");
}

TEST(Time, AnswersChangeBalanceTotalAndFile) {
  struct Case {
    const char* answer;  // typed into the field after its text is erased
    bool escape;
    int32_t balance;
    bool not_a_number;
  };
  const Case kCases[] = {
      {"250", false, 250, false}, {"12a", false, 100, true}, {"-30", false, -30, false},
      {"$1E", false, 30, false},  {"", true, 100, false},
  };
  for (const Case& c : kCases) {
    BrowserFixture f(kThree);
    std::string typed = c.escape ? "T999\x1b" : std::string("T\b\b\b") + c.answer + "\r";
    if (c.not_a_number) typed += " ";  // closes the message box
    f.Run(typed);
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(f.keys->left(), 0u);
    EXPECT_EQ(f.WasShown("Numbers Only Please!", 16), c.not_a_number);
    EXPECT_EQ(f.PanelUser(), "    User : Adams");
    EXPECT_EQ(f.PanelBalance(), " Balance : " + std::to_string(c.balance) + " mins");
    EXPECT_EQ(f.total, 147 - 100 + c.balance);
    EXPECT_EQ(f.PanelTotal(),
              "Total mins stored in all accounts : " + std::to_string(147 - 100 + c.balance) +
                  " mins");
    EXPECT_EQ(f.BalanceOnDisk("Adams"), c.balance);
    EXPECT_EQ(CountUsedRecords(f.files), 3);
  }
}

TEST(Time, NextContinuesFromTheChangedAccount) {
  BrowserFixture f(kThree);
  f.Run("NT\b\b5\rN");
  EXPECT_EQ(f.BalanceOnDisk("Smith"), 5);
  EXPECT_EQ(f.PanelUser(), "    User : Wilson");
}

TEST(Time, ABalanceWiderThanTheFieldSurvivesAnUntouchedEnter) {
  BrowserFixture f({{"Adams", -123456789}});
  f.Run("T\r");
  EXPECT_EQ(f.BalanceOnDisk("Adams"), -123456789);
  EXPECT_EQ(f.total, -123456789);
}

// The lowest balance $80000000 can set: taking it out of the total must not
// overflow.
TEST(Total, TheLowestBalanceLeavesTheTotalByTimeAndDelete) {
  struct Case {
    const char* typed;
    int32_t total;
  };
  const Case kCases[] = {
      {"T\b\b\b\b\b\b\b\b\b\b\b7\r", 12},
      {"Dy\r", 5},
  };
  for (const Case& c : kCases) {
    BrowserFixture f({{"Adams", INT32_MIN}, {"Baker", 5}});
    f.Run(c.typed);
    EXPECT_EQ(f.total, c.total) << c.typed;
  }
}

TEST(Time, NoKeyMoreInTheFieldStoresNothing) {
  BrowserFixture f(kThree);
  f.Run("T\b\b\b25");
  EXPECT_TRUE(f.browser->stopping);
  EXPECT_EQ(f.BalanceOnDisk("Adams"), 100);
  EXPECT_EQ(f.total, 147);
}

TEST(Delete, DeclinedAnswersThenWrongAnswerThenYesOnTheThirdOfFive) {
  BrowserFixture f(kFive);
  // To Clark; Enter on the default, n, Esc: nothing deleted.
  f.Run("NND\rDn\rD\x1b");
  EXPECT_EQ(f.PanelUser(), "    User : Clark");
  EXPECT_EQ(CountUsedRecords(f.files), 5);
  EXPECT_EQ(f.total, 420);
  EXPECT_EQ(f.display->beeps, 0);

  BrowserFixture g(kFive);
  g.Run("NNDx\ry\r");
  EXPECT_EQ(g.display->beeps, 1);
  EXPECT_GE(g.TimesShown("Delete this record! ?", 17), 2);
  EXPECT_EQ(g.PanelUser(), "    User : Adams");  // the first account after a deletion
  EXPECT_EQ(g.PanelRecord(), "  Record : 1/4");
  EXPECT_EQ(g.PanelTotal(), "Total mins stored in all accounts : 120 mins");
  EXPECT_EQ(CountUsedRecords(g.files), 4);
  EXPECT_EQ(g.BalanceOnDisk("Clark"), INT32_MIN);  // gone from the index
  EXPECT_EQ(g.BalanceOnDisk("Davis"), 40);
}

// Only the answer that means yes deletes: Enter on the default, N in either
// case, and a field emptied before Enter (a carriage return) keep the account.
TEST(Delete, OnlyYDeletes) {
  struct Case {
    const char* what;
    std::string answer;  // typed after D on Clark
    bool deleted;
    int beeps;
  };
  const Case kCases[] = {
      {"Enter on the default", "\r", false, 0},
      {"n", "n\r", false, 0},
      {"N", "N\r", false, 0},
      {"an emptied field", "\b\r", false, 0},
      {"an emptied field after a wrong answer", "x\r\b\r", false, 1},
      {"y", "y\r", true, 0},
      {"Y", "Y\r", true, 0},
      {"Y typed over the emptied field", "\bY\r", true, 0},
  };
  for (const Case& c : kCases) {
    BrowserFixture f(kFive);
    f.Run("NND" + c.answer);
    EXPECT_EQ(f.display->beeps, c.beeps) << c.what;
    EXPECT_EQ(CountUsedRecords(f.files), c.deleted ? 4 : 5) << c.what;
    EXPECT_EQ(f.BalanceOnDisk("Clark") == INT32_MIN, c.deleted) << c.what;
    EXPECT_EQ(f.total, c.deleted ? 120 : 420) << c.what;
    EXPECT_EQ(f.PanelUser(), c.deleted ? "    User : Adams" : "    User : Clark") << c.what;
  }
}

TEST(Delete, TheLastAccountLeavesNoneToStoreOrDelete) {
  BrowserFixture f({{"Adams", 5}});
  f.Run("Dy\rT \rD 9\r");
  EXPECT_TRUE(f.WasShown("No account selected", 16));
  EXPECT_GE(f.TimesShown("Delete this record! ?", 17), 1);
  EXPECT_EQ(f.PanelRecord(), "  Record : 0/0");
  EXPECT_EQ(f.PanelUser(), "    User :");
  EXPECT_EQ(CountUsedRecords(f.files), 0);
  EXPECT_EQ(f.total, 0);
  EXPECT_EQ(f.BalanceOnDisk("Adams"), INT32_MIN);
}

// A change is committed as the command makes it, before the next key: a
// crash while the sysop reads the screen keeps it. Here the browser keeps
// its pair open between commands (no per-command files), so only the
// command's own commit can put the change on the disk: the data file (and
// the index, when a key goes) synced, then the journal's header, the
// commit point.
TEST(CommitPoints, TimeAndDeleteCommitBeforeTheNextKey) {
  struct Case {
    const char* typed;
    bool index_changes;
  };
  const Case kCases[] = {{"T\b\b\b55\r", false}, {"Dy\r", true}, {"NDy\r", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    BrowserFixture f(kThree);
    size_t at_last_read = 0;
    f.keys->on_read = [&](size_t) { at_last_read = f.os.Mark(); };
    const size_t start = f.os.Mark();
    f.Run(c.typed);
    const testing::DiskLedger& ledger = *f.os.ledger;
    EXPECT_GE(testing::SyncsOf(ledger, kBankDataName, start, at_last_read), 1);
    EXPECT_EQ(testing::SyncsOf(ledger, kBankIndexName, start, at_last_read) >= 1, c.index_changes);
    EXPECT_EQ(testing::LastSynced(ledger, start, at_last_read), "QUELM.JNL");
  }
}

TEST(Search, WholeNameWithoutRegardToCase) {
  BrowserFixture f(kThree);
  f.Run("");
  Browser& b = *f.browser;
  b.stopping = false;

  // smith finds Smith; an emptied "Search again ? " asks for a new name.
  f.keys->Type("smith\r\b\rWILSON\r\r");
  CommandSearch(b);
  EXPECT_EQ(f.keys->left(), 0u);
  EXPECT_FALSE(f.WasShown("Name not found", 16));
  EXPECT_TRUE(f.WasShown("    User : Smith", 9));
  EXPECT_EQ(f.PanelUser(), "    User : Wilson");

  // SMI is no whole name: not found, the last account is shown, and the
  // position is reset so Next gives the first.
  f.keys->seen.clear();
  f.keys->Type("SMI\r \r");
  CommandSearch(b);
  EXPECT_EQ(f.keys->left(), 0u);
  EXPECT_TRUE(f.WasShown("Name not found", 16));
  EXPECT_EQ(f.PanelUser(), "    User : Wilson");
  CommandNext(b);
  EXPECT_EQ(f.PanelUser(), "    User : Adams");

  // An empty name is found nowhere; Enter on "Search again ? " leaves.
  f.keys->seen.clear();
  b.stopping = false;
  f.keys->Type("\r \r");
  CommandSearch(b);
  EXPECT_EQ(f.keys->left(), 0u);
  EXPECT_TRUE(f.WasShown("Name not found", 16));
  EXPECT_FALSE(b.stopping);
}

TEST(Moving, NextOnTheLastAndPreviousOnTheFirst) {
  BrowserFixture f(kThree);
  f.Run("P ");
  EXPECT_TRUE(f.WasShown("Already at first record.", 16));
  EXPECT_EQ(f.PanelUser(), "    User : Adams");

  BrowserFixture g(kThree);
  g.Run("LN ");
  EXPECT_TRUE(g.WasShown("Already at last record.", 16));
  EXPECT_EQ(g.PanelUser(), "    User : Wilson");
  EXPECT_EQ(g.PanelRecord(), "  Record : 3/3");

  BrowserFixture h(kThree);
  h.Run("NLPF");
  EXPECT_FALSE(h.WasShown("Already", 16));
  EXPECT_EQ(h.PanelUser(), "    User : Adams");
}

TEST(Moving, FirstAndLastWithNoAccounts) {
  BrowserFixture f({});
  f.Run("F L T D ");
  EXPECT_TRUE(f.WasShown("Already at last record.", 16));
  EXPECT_TRUE(f.WasShown("Already at first record.", 16));
  EXPECT_EQ(f.TimesShown("No account selected", 16), 2);
  EXPECT_EQ(f.PanelRecord(), "  Record : 0/0");
  EXPECT_EQ(CountUsedRecords(f.files), 0);  // Time stored no account "A"
}

TEST(Browse, QuitInEitherCaseAndWrongKeysStay) {
  for (const char* typed : {"q", "Q", "xq"}) {
    BrowserFixture g(kThree);
    g.Run(typed);
    EXPECT_FALSE(g.browser->stopping) << typed;
    EXPECT_EQ(g.keys->left(), 0u) << typed;
    EXPECT_EQ(g.display->beeps, typed[0] == 'x' ? 1 : 0) << typed;
  }
}

// Whatever is typed, the files never gain an account, the index stays sound
// and the total shown is the sum of what the files hold.
TEST(Browse, NoKeySequenceStoresAnAccountThatWasNotShown) {
  const std::vector<Key> alphabet = {
      Key::Char('T'), Key::Char('D'), Key::Char('N'), Key::Char('P'), Key::Char('F'),
      Key::Char('L'), Key::Char('S'), Key::Char('y'), Key::Char('n'), Key::Char('5'),
      Key::Char('-'), Key::Char('A'), Key::Char('x'), Key::Named(KeyName::kEnter),
      Key::Named(KeyName::kEscape), Key::Named(KeyName::kBackspace), Key::Named(KeyName::kUp),
      Key::Named(KeyName::kDelete), Key::F(1)};
  std::mt19937 random(8);
  for (int session = 0; session < 150; ++session) {
    // One account half the time, so sessions often delete every account.
    BrowserFixture f(session % 2 ? kThree : std::vector<TestAccount>{{"Smith", 5}});
    for (int i = 0; i < 80; ++i) f.keys->Add(alphabet[random() % alphabet.size()]);
    Browse(*f.browser);

    std::vector<IndexEntry> entries;
    FlushBankFiles(f.st, f.files);
    EXPECT_TRUE(CheckIndexFile(f.os, f.path + kBankIndexName, kBankKeyLength, false, &entries)
                    .empty());
    int32_t sum = 0;
    for (const IndexEntry& e : entries) {
      EXPECT_TRUE(e.Key == "Adams" || e.Key == "Smith" || e.Key == "Wilson") << e.Key;
      sum += f.BalanceOnDisk(e.Key);
    }
    EXPECT_EQ(CountUsedRecords(f.files), static_cast<int32_t>(entries.size()));
    EXPECT_EQ(f.total, sum) << "session " << session;
  }
}

}  // namespace
}  // namespace quelm::editor
