// Damaged and foreign files end in the fatal report with a code, the hook
// runs, and the files are left as they were: never a crash, a wrong answer or
// an endless loop.
#include <gtest/gtest.h>

#include "store/bank_files.h"
#include "store/tests/store_test_support.h"

namespace quelm::testing {
namespace {

// Builds one small pair of account files, damages a copy of its bytes in one place at a time, and
// checks that using it ends in the fatal report with an expected code and unchanged files. SetUp
// makes the sound pair and keeps its bytes. Most tests hand a patched or shortened copy to
// ExpectFatal, which writes it out, runs UseFiles over it and compares report and bytes. The
// patches rest on fixed offsets, so they depend on the number of accounts and the order in which
// SetUp adds and deletes them.
constexpr int kAccounts = 60;  // index pages 1 and 2 are leaves, 3 the root

class DamagedFileTest : public ::testing::Test, public StoreFixture {
 protected:
  TempDir dir;
  BankFiles pair;
  std::string dat = dir / "QUELM.DAT";
  std::string ndx = dir / "QUELM.NDX";
  std::string good_dat, good_ndx;

  void SetUp() override {
    // The accounts go into a new file in ascending order, so account i lies in record i, at byte i
    // * 61. The cases that patch 5 * 61 and 10 * 61 rely on this.
    ASSERT_TRUE(MakeBankFiles(st, pair, dat, 61, ndx, 36));
    for (int i = 1; i <= kAccounts; i++) {
      AccountRec rec;
      rec.Name = NumberedKey(i);
      rec.Balance = i;
      std::string key = rec.Name;
      ASSERT_TRUE(StoreByKey(st, pair, rec, key));
    }
    // Records 10 and 20 freed, so the data file has a free chain.
    for (int i : {10, 20}) {
      std::string key = NumberedKey(i);
      ASSERT_TRUE(DeleteByKey(st, pair, key));
    }
    // The pair is closed before its bytes are read, because closing commits the changes still
    // pending. Bytes taken earlier could be those of an unfinished pair.
    CloseBankFiles(st, pair);
    good_dat = ReadFileBytes(dat);
    good_ndx = ReadFileBytes(ndx);
    // The hook closes the pair after the error, so the byte comparison in ExpectFatal also covers
    // whatever this close does to the files.
    st.StoreErrorHook = [this] {
      fprintf(stderr, "hook ran\n");
      CloseBankFiles(st, pair);
    };
  }

  // Opens the pair and walks every account, then looks each one up, then
  // adds one, which takes a record from the data file's free chain.
  void UseFiles() {
    // A refusal that merely returns false leaves no report behind, so a test that expects a fatal
    // error fails here rather than passing quietly.
    if (!OpenBankFiles(st, pair, dat, 61, ndx, 36)) return;
    AccountRec rec;
    std::string key;
    while (NextRecord(st, pair, rec, key)) {
    }
    // Results are ignored, and the deleted accounts 10 and 20 are asked for as well: only a fatal
    // report counts.
    for (int i = 1; i <= kAccounts; i++) {
      key = NumberedKey(i);
      FindRecord(st, pair, rec, key, true);
    }
    // Account 61 is new, so adding it needs a free record. The walk and the lookups have no need
    // of the free chain, so this step puts it to use.
    rec.Name = NumberedKey(kAccounts + 1);
    key = rec.Name;
    AddByKey(st, pair, rec, key);
    CloseBankFiles(st, pair);
  }

  // Overwrites exactly as many bytes as it is given, so the length stays the same and a case tests
  // the damaged value, not a changed file size. The offset plus the length of the new bytes must
  // lie within the file: I32(4) at offset 8 replaces bytes 8 to 11.
  std::string Patched(const std::string& bytes, size_t offset, const std::string& with) {
    std::string out = bytes;
    out.replace(offset, with.size(), with);
    return out;
  }

  static std::string I32(int32_t v) {
    std::string s(4, '\0');
    EncodeFixedInt32(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
  }

  // Several codes may be allowed, since the same damage can be met by different checks depending
  // on where it lies. The report must still carry one of them.
  void ExpectFatal(const std::string& what, const std::string& dat_bytes,
                   const std::string& ndx_bytes, std::initializer_list<int> codes) {
    WriteFileBytes(dat, dat_bytes);
    WriteFileBytes(ndx, ndx_bytes);
    // Removes the report of the case before, so that ReportedCode cannot read an old code when
    // this run writes none.
    remove((dir / "QMSTORE.ERR").c_str());
    EXPECT_STORE_FATAL(dir, UseFiles()) << what;
    const int code = ReportedCode(dir);
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << what << ": " << code;
    EXPECT_EQ(ReadFileBytes(dat), dat_bytes) << what;
    EXPECT_EQ(ReadFileBytes(ndx), ndx_bytes) << what;
  }
};

TEST_F(DamagedFileTest, SoundFilesWork) {
  ASSERT_TRUE(OpenBankFiles(st, pair, dat, 61, ndx, 36));
  // 60 accounts less the 2 deleted gives 58: freed records stay in the file but do not count as
  // used.
  EXPECT_EQ(CountUsedRecords(pair), kAccounts - 2);
  CloseBankFiles(st, pair);
}

TEST_F(DamagedFileTest, TruncatedIndexAtAnyLength) {
  const size_t page = PageSize(36);
  // Tries each length from 0 to 20, which cuts inside the header fields, then goes on in steps of
  // 211 to keep the number of runs down.
  for (size_t length = 0; length < good_ndx.size(); length += (length < 20 ? 1 : 211)) {
    ExpectFatal("index cut to " + std::to_string(length), good_dat, good_ndx.substr(0, length),
                {100, 1004, 1006});
  }
  // The index is four pages long, the header page and pages 1 to 3, so this cut takes a single
  // byte from the last page.
  ExpectFatal("index one byte short", good_dat, good_ndx.substr(0, 4 * page - 1), {100, 1006});
}

TEST_F(DamagedFileTest, TruncatedDataFileAtAnyLength) {
  // 97 is no multiple of 61, so the cuts fall at changing places within a record. One falls
  // between two records: 20 + 13 * 97 = 1281 = 21 * 61.
  for (size_t length = 0; length < good_dat.size(); length += (length < 20 ? 1 : 97)) {
    ExpectFatal("data cut to " + std::to_string(length), good_dat.substr(0, length), good_ndx,
                {100, 1003, 1006});
  }
}

TEST_F(DamagedFileTest, BrokenPagesAndLinks) {
  const size_t page = PageSize(36);
  const size_t root = 3 * page, leaf = 1 * page;
  // A page starts with a count byte and a 4-byte left child, so items begin at 5. An item is a
  // 4-byte record number, a 4-byte right child, a length byte and 36 characters: 45 bytes.
  const size_t item1 = 5, item_size = 45;
  struct Case {
    const char* what;
    bool in_index;
    size_t offset;
    std::string bytes;
  };
  // In both headers the free head is at 0 and the free count at 4; the index keeps its root page
  // at 8. A freed record starts with its link, so 10 at 10 * 61 makes record 10 follow itself. The
  // sound chain has 2 records, hence the counts 1 and 3. Records run from 0, the header, to 60, so
  // 61 is the first number outside.
  const Case cases[] = {
      {"item count 53", true, leaf, std::string(1, 53)},
      {"item count 255 in the root", true, root, std::string(1, '\xFF')},
      {"key of 37 characters", true, leaf + item1 + 8, std::string(1, 37)},
      {"child page outside the file", true, root + 1, I32(99)},
      {"negative child page", true, root + 1, I32(-2)},
      {"leaf item with a child", true, leaf + item1 + 4, I32(2)},
      {"root page outside the file", true, 8, I32(4)},
      {"root page negative", true, 8, I32(-1)},
      {"record number outside the data file", true, leaf + item1 + 2 * item_size, I32(9999)},
      {"record number 0", true, leaf + item1, I32(0)},
      {"page free count without a chain", true, 4, I32(3)},
      {"page free head outside the file", true, 0, I32(77)},
      {"child pointing at its own page", true, root + 1, I32(3)},
      {"data free chain loops", false, 10 * 61, I32(10)},
      {"data free chain too long for its count", false, 4, I32(1)},
      {"data free chain too short for its count", false, 4, I32(3)},
      {"data free link outside the file", false, 10 * 61, I32(500)},
      {"data free head outside the file", false, 0, I32(61)},
      {"account name longer than 36", false, 5 * 61, std::string(1, 40)},
      {"index of another key length", true, 12, std::string("\x28\x09", 2)},
  };
  for (const Case& c : cases) {
    // Only one file of the pair is patched; the other stays sound, so the report can only come
    // from the damage named.
    const std::string d = c.in_index ? good_dat : Patched(good_dat, c.offset, c.bytes);
    const std::string n = c.in_index ? Patched(good_ndx, c.offset, c.bytes) : good_ndx;
    ExpectFatal(c.what, d, n, {100, 1004, 1006});
  }
}

// Damage that every page passes on its own unless the tree's order is
// checked: each is the fatal error 1006, nothing written, whatever reads it.
TEST_F(DamagedFileTest, TreeOrderDamageIsError1006) {
  const size_t page = PageSize(36);
  const auto* n = reinterpret_cast<const uint8_t*>(good_ndx.data());
  // The pages are found by following the header and the root's links, so these cases do not depend
  // on the page numbers.
  const int32_t root = DecodeFixedInt32(n + 8);
  const size_t root_at = root * page;
  const int32_t left_leaf = DecodeFixedInt32(n + root_at + 1);
  const int32_t right_leaf = DecodeFixedInt32(n + root_at + 5 + 4);
  const size_t left_at = left_leaf * page, right_at = right_leaf * page;
  // With one item the root has just two children, its left child and that item's right child,
  // which are the two leaves used below.
  ASSERT_EQ(n[root_at], 1);
  // 26 is the fewest items a page below the root may hold, so the counts 20 and 25 below are too
  // low.
  ASSERT_GE(n[left_at], 26);
  const size_t item1 = 5, item_size = 45;
  const std::string first_item = good_ndx.substr(left_at + item1, item_size);
  const std::string second_item = good_ndx.substr(left_at + item1 + item_size, item_size);
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
  };
  // The keys K00000 and K99999 go to the first place of the right leaf and the last of the left
  // one. Each leaf stays in ascending order, and only the root's key between them shows the fault.
  // The last item is found from the count: with 26 items it starts at 5 + 25 * 45 = 1130 and its
  // key at 1138.
  const Case cases[] = {
      {"root item count 0", root_at, std::string(1, '\0')},
      {"leaf item count lowered to 20", left_at, std::string(1, 20)},
      {"right leaf item count lowered to 25", right_at, std::string(1, 25)},
      {"two items of a leaf swapped", left_at + item1, second_item + first_item},
      {"a key given twice in a leaf", left_at + item1, first_item + first_item},
      {"a leaf key below its parent's bound", right_at + item1 + 8, std::string("\x06K00000", 7)},
      {"a leaf key above its parent's bound", left_at + item1 + (n[left_at] - 1) * item_size + 8,
       std::string("\x06K99999", 7)},
      {"the root moved onto a leaf", 8, I32(left_leaf)},
      {"an empty tree beside accounts", 8, I32(0)},
      {"a key naming another account's record", left_at + item1, I32(DecodeFixedInt32(n + right_at + item1))},
  };
  for (const Case& c : cases) {
    ExpectFatal(c.what, good_dat, Patched(good_ndx, c.offset, c.bytes), {1006});
  }
}

// A long chain, as a purge leaves it, is walked ahead of the claims, not
// whole at the first: damage deep inside it is still the fatal error 1006
// before any record in use is taken from it, however many accounts come
// first, and the next open finds the files as they were.
TEST_F(DamagedFileTest, DamageDeepInALongFreeChainIsCaughtBeforeARecordInUseIsTaken) {
  constexpr int kMany = 400, kFreed = 300;
  ASSERT_TRUE(MakeBankFiles(st, pair, dat, 61, ndx, 36));
  for (int i = 1; i <= kMany; i++) {
    AccountRec rec;
    rec.Name = NumberedKey(i);
    std::string key = rec.Name;
    ASSERT_TRUE(StoreByKey(st, pair, rec, key));
  }
  // Records 1 to 300 freed in turn: the chain is 300, 299, ..., 1.
  for (int i = 1; i <= kFreed; i++) {
    std::string key = NumberedKey(i);
    ASSERT_TRUE(DeleteByKey(st, pair, key));
  }
  CloseBankFiles(st, pair);
  const std::string chained = ReadFileBytes(dat);
  const std::string index = ReadFileBytes(ndx);
  struct Case {
    const char* what;
    int32_t record, link;
  };
  const Case cases[] = {
      {"a loop back to a record claimed early", 150, 299},
      {"a loop to the chain's head", 2, 300},
      {"a link into a record in use", 100, 350},
      {"a link outside the file", 120, 5000},
      {"an end before the count", 200, -1},
  };
  for (const Case& c : cases) {
    const std::string bad = Patched(chained, static_cast<size_t>(c.record) * 61, I32(c.link));
    WriteFileBytes(dat, bad);
    WriteFileBytes(ndx, index);
    remove((dir / "QMSTORE.ERR").c_str());
    EXPECT_STORE_FATAL(dir, {
      OpenBankFiles(st, pair, dat, 61, ndx, 36);
      for (int i = 1; i <= kFreed + 1; i++) {
        AccountRec rec;
        rec.Name = "New " + std::to_string(i);
        std::string key = rec.Name;
        StoreByKey(st, pair, rec, key);
      }
      CloseBankFiles(st, pair);
    }) << c.what;
    EXPECT_EQ(ReportedCode(dir), 1006) << c.what;
    ASSERT_TRUE(OpenBankFiles(st, pair, dat, 61, ndx, 36)) << c.what;
    CloseBankFiles(st, pair);
    EXPECT_EQ(ReadFileBytes(dat), bad) << c.what;
    EXPECT_EQ(ReadFileBytes(ndx), index) << c.what;
  }
}

// A purge that walks a damaged index must not meet the same key for ever.
TEST_F(DamagedFileTest, DeletingAKeyJustReadThatIsNotThereIsError1006) {
  WriteFileBytes(dat, good_dat);
  WriteFileBytes(ndx, good_ndx);
  remove((dir / "QMSTORE.ERR").c_str());
  EXPECT_STORE_FATAL(dir, {
    ASSERT_TRUE(OpenBankFiles(st, pair, dat, 61, ndx, 36));
    std::string key = NumberedKey(10);  // deleted in SetUp
    DeleteReadAccount(st, pair, key);
  });
  // DeleteByKey answers false for a missing key, but a key just read from the tree must be there,
  // so its absence counts as damage.
  EXPECT_EQ(ReportedCode(dir), 1006);
  EXPECT_EQ(ReadFileBytes(dat), good_dat);
}

// A key naming a record past the end of the data file is reported against
// the data file with that record number.
TEST_F(DamagedFileTest, KeyBeyondTheDataFileIsReportedAgainstTheDataFile) {
  const size_t page = PageSize(36);
  const auto* n = reinterpret_cast<const uint8_t*>(good_ndx.data());
  const size_t root_at = DecodeFixedInt32(n + 8) * page;
  const size_t left_at = DecodeFixedInt32(n + root_at + 1) * page;
  ExpectFatal("record 9999", good_dat, Patched(good_ndx, left_at + 5, I32(9999)), {1006});
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(dir / "QMSTORE.ERR"));
  // This must be an ASSERT: the lines below index up to 5, which would run past the end of a
  // shorter report.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "File: " + dat.substr(0, 66));
  EXPECT_EQ(lines[5], "Record: 9999");
}

// Damage of the data file's own, beside an index that agrees with it so far
// as its counts go: the report names the data file, not the index.
TEST(DataFileDamage, TheReportNamesTheDataFile) {
  TempDir dir;
  const std::string dat = dir / "QUELM.DAT";
  const std::string ndx = dir / "QUELM.NDX";
  FakePlatform os;
  Store st;
  InitStore(st, os);
  BankFiles pair;
  ASSERT_TRUE(MakeBankFiles(st, pair, dat, 61, ndx, 36));
  AccountRec rec;
  rec.Name = NumberedKey(1);
  std::string key = rec.Name;
  ASSERT_TRUE(StoreByKey(st, pair, rec, key));
  CloseBankFiles(st, pair);
  const std::string good = ReadFileBytes(dat);
  ASSERT_EQ(good.size(), 2u * 61);
  auto patched = [&](size_t offset, int32_t v) {
    std::string out = good;
    EncodeFixedInt32(reinterpret_cast<uint8_t*>(&out[offset]), v);
    return out;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* record;
  };
  const Case cases[] = {
      {"cut inside its one account", good.substr(0, 61 + 30), "Record: 1"},
      {"one byte past its last record", good + std::string(1, '\0'), "Record: 2"},
      {"FreeCount equal to RecordCount", patched(4, 2), "Record: 0"},
  };
  st.StoreErrorHook = [&] {
    fprintf(stderr, "hook ran\n");
    CloseBankFiles(st, pair);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dat, c.bytes);
    remove((dir / "QMSTORE.ERR").c_str());
    EXPECT_STORE_FATAL(dir, OpenBankFiles(st, pair, dat, 61, ndx, 36));
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(dir / "QMSTORE.ERR"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(ReportedCode(dir), 1006);
    EXPECT_EQ(lines[4], "File: " + dat.substr(0, 66));
    EXPECT_EQ(lines[5], c.record);
    EXPECT_EQ(ReadFileBytes(dat), c.bytes);
  }
}

TEST_F(DamagedFileTest, DataFileOfAnotherRecordLength) {
  std::string d = good_dat;
  // The header keeps the record length at offset 12. It now says 60, while UseFiles opens the file
  // with 61.
  d[12] = 60;
  WriteFileBytes(dat, d);
  EXPECT_STORE_FATAL(dir, UseFiles());
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(dir / "QMSTORE.ERR"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Record Store Fatal Error generated at  9:5:3 3/7/1994");
  EXPECT_EQ(lines[2], "Error 1003: Check the disk and the file named below and try again.");
  EXPECT_EQ(lines[4], "File: " + dat.substr(0, 66));
  // Record 0 is the header, where the wrong length was found.
  EXPECT_EQ(lines[5], "Record: 0");
  EXPECT_EQ(ReadFileBytes(dat), d);
}

// Where a person is asked for a key, the program first gives back what other
// programs wait for (its pair and the flag file); the hook comes after.
TEST(FatalReport, TheLockGoesBeforeTheKeyWait) {
  class SayingScreen : public RecordingScreen {
   public:
    void WaitForKey() override { fprintf(stderr, "waits for a key\n"); }
  };
  TempDir dir;
  FakePlatform os;
  os.stdin_terminal = true;
  SayingScreen screen;
  Store st;
  InitStore(st, os, &screen);
  st.BeforeKeyWait = [&st] { fprintf(stderr, "gives the lock back%s\n", st.FatalInProgress ? "" : " too early"); };
  st.StoreErrorHook = [] { fprintf(stderr, "hook ran\n"); };
  RecordFile f;
  f.Name = "QUELM.DAT";
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) abort();
        FailStore(st, f, 3, kErrorDamagedFile);
      },
      ::testing::ExitedWithCode(0), "gives the lock back\nwaits for a key\nhook ran\n");
}

}  // namespace
}  // namespace quelm::testing
