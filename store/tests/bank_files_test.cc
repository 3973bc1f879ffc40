// The account files: records and names kept in step, overwrites in place,
// reuse of freed records, the walk in byte order, and the record's bytes.
#include "store/bank_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/tests/store_test_support.h"

namespace quelm::testing {
namespace {

class BankFilesTest : public ::testing::Test, public StoreFixture {
 protected:
  TempDir dir;
  BankFiles pair;
  std::string dat = dir / kBankDataName;
  std::string ndx = dir / kBankIndexName;

  void SetUp() override { ASSERT_TRUE(MakeBankFiles(st, pair, dat, 61, ndx, 36)); }

  AccountRec Account(const std::string& name, int32_t balance) {
    AccountRec rec;
    rec.Name = name;
    rec.Balance = balance;
    rec.LastUse = {1994, 3, 7, 1, 9, 5, 3, 50};
    rec.DepositedToday = 12;
    rec.WithdrawnToday = -3;
    return rec;
  }
  void Store(const std::string& name, int32_t balance) {
    std::string key = name;
    ASSERT_TRUE(StoreByKey(st, pair, Account(name, balance), key));
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    AccountRec rec;
    std::string key;
    ResetPosition(pair);
    while (NextRecord(st, pair, rec, key)) {
      EXPECT_EQ(rec.Name, key);
      names.push_back(key);
    }
    return names;
  }
};

TEST_F(BankFilesTest, NewPairIsEmptyAndTheFirstAccountIsRecordOne) {
  AccountRec rec;
  std::string key;
  EXPECT_FALSE(NextRecord(st, pair, rec, key));
  EXPECT_FALSE(PrevRecord(st, pair, rec, key));
  EXPECT_EQ(CountUsedRecords(pair), 0);
  Store("John Smith", 10);
  EXPECT_EQ(st.CurrentRecNo, 1);
  CloseBankFiles(st, pair);
  EXPECT_EQ(ReadFileBytes(dat).size(), 2u * 61);
  EXPECT_EQ(ReadFileBytes(ndx).size(), 2u * 2345);
}

TEST_F(BankFilesTest, StoreOverwritesInPlaceAndDeleteFreesForReuse) {
  Store("Anna", 1);
  Store("Bert", 2);
  Store("Carl", 3);
  Store("Bert", 20);
  EXPECT_EQ(st.CurrentRecNo, 2);
  EXPECT_EQ(CountUsedRecords(pair), 3);
  AccountRec rec;
  std::string key = "Bert";
  ASSERT_TRUE(FindRecord(st, pair, rec, key, true));
  EXPECT_EQ(rec.Balance, 20);

  key = "Nobody";
  EXPECT_FALSE(DeleteByKey(st, pair, key));
  EXPECT_EQ(CountUsedRecords(pair), 3);
  key = "Anna";
  ASSERT_TRUE(DeleteByKey(st, pair, key));
  EXPECT_EQ(st.CurrentRecNo, 1);
  EXPECT_EQ(CountUsedRecords(pair), 2);
  Store("Dora", 4);
  EXPECT_EQ(st.CurrentRecNo, 1);

  key = "Carl";
  EXPECT_FALSE(AddByKey(st, pair, Account("Carl", 9), key));
  EXPECT_EQ(st.CurrentRecNo, 3);
  key = "Zoe";
  EXPECT_FALSE(RewriteByKey(st, pair, Account("Zoe", 9), key));
  FlushBankFiles(st, pair);
  EXPECT_TRUE(CheckIndexFile(os, ndx, 36, false, nullptr).empty());
  EXPECT_TRUE(CheckRecordFile(os, dat, 61).empty());
  CloseBankFiles(st, pair);
}

TEST_F(BankFilesTest, WalkIsInByteOrderAndSearchIsCaseSensitive) {
  for (const char* name : {"adam", "Zed", "Bob", "bob", "Anna"}) Store(name, 1);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Anna", "Bob", "Zed", "adam", "bob"}));
  AccountRec rec;
  std::string key = "BOB";
  EXPECT_FALSE(FindRecord(st, pair, rec, key, true));
  // Not exact: the first key at or after the text that contains it.
  key = "Ze";
  ASSERT_TRUE(FindRecord(st, pair, rec, key, false));
  EXPECT_EQ(key, "Zed");
  key = "Bz";
  EXPECT_FALSE(FindRecord(st, pair, rec, key, false));

  // From the end backwards, and after a delete the walk starts over.
  key = "Zed";
  ASSERT_TRUE(FindRecord(st, pair, rec, key, true));
  ASSERT_TRUE(PrevRecord(st, pair, rec, key));
  EXPECT_EQ(key, "Bob");
  key = "bob";
  ASSERT_TRUE(DeleteByKey(st, pair, key));
  ASSERT_TRUE(NextRecord(st, pair, rec, key));
  EXPECT_EQ(key, "Anna");
  CloseBankFiles(st, pair);

  ASSERT_TRUE(OpenBankFiles(st, pair, dat, 61, ndx, 36));
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Anna", "Bob", "Zed", "adam"}));
  CloseBankFiles(st, pair);
}

// Adding, storing and deleting find the key in one descent; what each leaves
// behind (position, record number, the caller's key) is as a search then a
// change would leave it. Enough accounts for a tree of two levels; the
// account "K00040" plus 30 blanks has a name of the full 36 characters.
TEST_F(BankFilesTest, ChangesLeaveThePositionRecordAndKeyAsASearchWould) {
  const std::string full = NumberedKey(40) + std::string(30, ' ');
  for (int i = 1; i <= 120; i++) Store(i == 40 ? full : NumberedKey(i), i);
  const std::string longer = full + "tail";
  AccountRec rec;
  std::string key = full;
  std::string walk_key;
  ASSERT_TRUE(FindRecord(st, pair, rec, key, true));
  const int32_t record_40 = st.CurrentRecNo;

  // A present key: AddByKey changes nothing, names the record, keeps the
  // caller's text and resets the position.
  key = longer;
  EXPECT_FALSE(AddByKey(st, pair, Account("other", 1), key));
  EXPECT_EQ(st.CurrentRecNo, record_40);
  EXPECT_EQ(key, longer);
  ASSERT_TRUE(NextRecord(st, pair, rec, walk_key));
  EXPECT_EQ(walk_key, NumberedKey(1));

  // StoreByKey of a present key overwrites in place, cuts the key, and
  // leaves the position on it: the next account follows.
  key = longer;
  ASSERT_TRUE(StoreByKey(st, pair, Account(full, 999), key));
  EXPECT_EQ(st.CurrentRecNo, record_40);
  EXPECT_EQ(key, full);
  ASSERT_TRUE(NextRecord(st, pair, rec, walk_key));
  EXPECT_EQ(walk_key, NumberedKey(41));
  key = full;
  ASSERT_TRUE(FindRecord(st, pair, rec, key, true));
  EXPECT_EQ(rec.Balance, 999);

  // A deletion names the freed record and cuts the caller's key; a missing
  // key changes nothing; a new key takes the record freed last.
  key = longer;
  ASSERT_TRUE(DeleteByKey(st, pair, key));
  EXPECT_EQ(st.CurrentRecNo, record_40);
  EXPECT_EQ(key, full);
  key = longer;
  EXPECT_FALSE(DeleteByKey(st, pair, key));
  EXPECT_EQ(key, longer);
  EXPECT_EQ(st.CurrentRecNo, record_40);
  const int32_t records = pair.Data.RecordCount;
  key = "a new caller";
  ASSERT_TRUE(AddByKey(st, pair, Account("a new caller", 5), key));
  EXPECT_EQ(st.CurrentRecNo, record_40);
  EXPECT_EQ(pair.Data.RecordCount, records);
  EXPECT_EQ(CountUsedRecords(pair), 120);
  const std::vector<std::string> names = Walk();
  EXPECT_EQ(names.size(), 120u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Between two commits the files grow on disk by whole steps (here once more
// records wait than the data file holds back); every commit and close leaves
// them exactly their records long. A pair cut off while grown comes back
// from its journal at the length of its last commit.
TEST_F(BankFilesTest, FilesGrowInStepsAndEveryCommitCutsThemToTheirRecords) {
  for (int i = 1; i <= 30; i++) Store(NumberedKey(i), i);
  FlushBankFiles(st, pair);
  const size_t committed_dat = 31u * 61;
  ASSERT_EQ(ReadFileBytes(dat).size(), committed_dat);
  const std::string committed_ndx = ReadFileBytes(ndx);
  for (int i = 31; i <= 330; i++) Store(NumberedKey(i), i);
  EXPECT_EQ(ReadFileBytes(dat).size(), size_t{1} << 20);

  // What a crash now would leave: the grown files and the journal.
  TempDir cut;
  for (const char* name : {kBankDataName, kBankIndexName, "QUELM.JNL"}) {
    WriteFileBytes(cut / name, ReadFileBytes(dir / name));
  }
  testing::JournalNamesFilesIn(cut.path());
  FlushBankFiles(st, pair);
  EXPECT_EQ(ReadFileBytes(dat).size(), 331u * 61);
  Store(NumberedKey(331), 331);
  CloseBankFiles(st, pair);
  EXPECT_EQ(ReadFileBytes(dat).size(), 332u * 61);
  EXPECT_EQ(ReadFileBytes(ndx).size() % PageSize(36), 0u);

  ASSERT_TRUE(OpenBankFiles(st, pair, cut / kBankDataName, 61, cut / kBankIndexName, 36));
  EXPECT_EQ(CountUsedRecords(pair), 30);
  CloseBankFiles(st, pair);
  EXPECT_EQ(ReadFileBytes(cut / kBankDataName).size(), committed_dat);
  EXPECT_EQ(ReadFileBytes(cut / kBankIndexName), committed_ndx);
}

TEST_F(BankFilesTest, RecordBytesAtTheirOffsets) {
  Store("Eve", -5);
  CloseBankFiles(st, pair);
  const std::string bytes = ReadFileBytes(dat).substr(61, 61);
  std::string expected(61, '\0');
  expected[0] = 3;
  expected.replace(1, 3, "Eve");
  const uint16_t last_use[8] = {1994, 3, 7, 1, 9, 5, 3, 50};
  for (int i = 0; i < 8; i++) {
    expected[37 + 2 * i] = static_cast<char>(last_use[i] & 0xFF);
    expected[38 + 2 * i] = static_cast<char>(last_use[i] >> 8);
  }
  expected.replace(53, 8, "\x0C\x00\xFD\xFF\xFB\xFF\xFF\xFF", 8);
  EXPECT_EQ(bytes, expected);

  AccountRec rec;
  ASSERT_TRUE(DecodeAccountRec(reinterpret_cast<const uint8_t*>(bytes.data()), &rec));
  EXPECT_EQ(rec.Balance, -5);
  EXPECT_EQ(rec.WithdrawnToday, -3);
  EXPECT_EQ(rec.LastUse.Year, 1994);
  EXPECT_EQ(rec.LastUse.Hundredths, 50);
}

TEST_F(BankFilesTest, OpenFailures) {
  CloseBankFiles(st, pair);
  BankFiles other;
  EXPECT_FALSE(OpenBankFiles(st, other, dir / "NONE.DAT", 61, ndx, 36));
  EXPECT_EQ(st.StoreError, 2);
  // The data file opens, the index does not: the data file stays open.
  EXPECT_FALSE(OpenBankFiles(st, other, dat, 61, dir / "NONE.NDX", 36));
  EXPECT_TRUE(IsOpen(other.Data));
  CloseBankFiles(st, other);
  EXPECT_FALSE(MakeBankFiles(st, other, dir / "no-dir/QUELM.DAT", 61, ndx, 36));
  // Names match whatever their letter case on disk.
  EXPECT_TRUE(OpenBankFiles(st, other, dir / "quelm.dat", 61, dir / "Quelm.Ndx", 36));
  CloseBankFiles(st, other);
}

}  // namespace
}  // namespace quelm::testing
