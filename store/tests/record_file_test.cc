// Record files: the header's bytes, the free chain's order, and the failures
// that end in the fatal report (with QMSTORE.ERR's lines).
#include "store/record_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/tests/store_test_support.h"

namespace quelm::testing {
namespace {

// Fixture with one closed record file handle and a path in a fresh directory. Record 0 is the
// header, so the first data record is number 1.
class RecordFileTest : public ::testing::Test, public StoreFixture {
 protected:
  TempDir dir;
  RecordFile f;
  std::string path = dir / "TEST.DAT";

  // Installs a hook that prints a marker and closes the file, so the tests can see that the fatal
  // report ran it. It refers to this fixture and must not outlive it.
  void HookPrints() {
    st.StoreErrorHook = [this] {
      fprintf(stderr, "hook ran\n");
      CloseRecordFile(st, f);
    };
  }
  // The vector is a temporary that lives until the end of the full expression, long enough for a
  // call that takes its data() pointer.
  std::vector<uint8_t> Record(uint8_t fill) { return std::vector<uint8_t>(20, fill); }
};

TEST_F(RecordFileTest, NewFileHoldsOnlyTheHeader) {
  ASSERT_TRUE(CreateRecordFile(st, f, path, 20));
  // The count includes the header, so an empty file has a RecordCount of 1 and no used records.
  EXPECT_EQ(f.RecordCount, 1);
  EXPECT_EQ(CountUsedRecords(f), 0);
  CloseRecordFile(st, f);
  // The header fills one 20-byte record. Its first four bytes are the free chain's head, -1 for an
  // empty chain, and byte 12 holds the record length. The rest is zero.
  std::string expected(20, '\0');
  expected.replace(0, 4, "\xFF\xFF\xFF\xFF");
  expected[12] = 20;
  EXPECT_EQ(ReadFileBytes(path), expected);

  ASSERT_TRUE(OpenRecordFile(st, f, path, 20));
  int32_t n = 0;
  InsertRecord(st, f, n, Record(1).data());
  EXPECT_EQ(n, 1);
  InsertRecord(st, f, n, Record(2).data());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(CountUsedRecords(f), 2);
  CloseRecordFile(st, f);
}

TEST_F(RecordFileTest, FreedRecordsComeBackLastFirstThenTheFileGrows) {
  ASSERT_TRUE(CreateRecordFile(st, f, path, 20));
  int32_t n = 0;
  for (int i = 1; i <= 10; i++) InsertRecord(st, f, n, Record(static_cast<uint8_t>(i)).data());
  // Freeing 5 and then 9 builds the chain 9, 5, -1: the header points at 9, and each freed
  // record's first four bytes hold the next link. Record r starts at byte r * 20.
  FreeRecord(st, f, 5);
  FreeRecord(st, f, 9);
  EXPECT_EQ(f.FreeCount, 2);
  FlushRecordFile(st, f);
  const std::string bytes = ReadFileBytes(path);
  // Each freed record carries the chain's previous head.
  EXPECT_EQ(DecodeFixedInt32(reinterpret_cast<const uint8_t*>(bytes.data()) + 5 * 20), -1);
  EXPECT_EQ(DecodeFixedInt32(reinterpret_cast<const uint8_t*>(bytes.data()) + 9 * 20), 5);
  EXPECT_EQ(DecodeFixedInt32(reinterpret_cast<const uint8_t*>(bytes.data())), 9);
  EXPECT_EQ(DecodeFixedInt32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), 2);

  // Claims take the chain's head first, so 9 comes before 5. With the chain empty, the next number
  // is 11, one past the ten records inserted.
  ClaimRecord(st, f, n);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(f.FreeCount, 1);
  ClaimRecord(st, f, n);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(f.FreeCount, 0);
  ClaimRecord(st, f, n);
  EXPECT_EQ(n, 11);
  // Not flushed: the disk still shows the old chain.
  EXPECT_EQ(DecodeFixedInt32(reinterpret_cast<const uint8_t*>(ReadFileBytes(path).data())), 9);
  WriteRecord(st, f, 11, Record(11).data());
  CloseRecordFile(st, f);
  ASSERT_TRUE(OpenRecordFile(st, f, path, 20));
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.RecordCount, 12);
  CloseRecordFile(st, f);
}

// Long chains of neighbours, going down and up the file, as a purge leaves
// them; a loop deep inside such a chain is caught before the first record is
// taken from it. An open or a read alone does not walk the chain.
TEST_F(RecordFileTest, ChainsOfNeighboursOpenInOrderAndTheirLoopsAreCaught) {
  ASSERT_TRUE(CreateRecordFile(st, f, path, 20));
  int32_t n = 0;
  for (int i = 1; i <= 3000; i++) InsertRecord(st, f, n, Record(7).data());
  // Freeing upward makes each record link to the one below it. The second loop frees every other
  // record downward, so 2000 links to 2002 and so on to 2998, which links to 1500. The chain has
  // 1500 + 500 = 2000 records.
  for (int32_t r = 1; r <= 1500; r++) FreeRecord(st, f, r);
  for (int32_t r = 2998; r >= 2000; r -= 2) FreeRecord(st, f, r);
  CloseRecordFile(st, f);
  const std::string good = ReadFileBytes(path);

  ASSERT_TRUE(OpenRecordFile(st, f, path, 20));
  EXPECT_EQ(f.FreeCount, 2000);
  std::vector<int32_t> claimed;
  // One claim more than the chain is long: the first 500 climb from 2000 to 2998, the next 1500
  // fall from 1500 to 1, and the last grows the file to 3001.
  for (int i = 0; i < 2001; i++) {
    ClaimRecord(st, f, n);
    claimed.push_back(n);
  }
  EXPECT_EQ(claimed[0], 2000);
  EXPECT_EQ(claimed[499], 2998);
  EXPECT_EQ(claimed[500], 1500);
  EXPECT_EQ(claimed[1999], 1);
  EXPECT_EQ(claimed[2000], 3001);
  CloseRecordFile(st, f);

  struct Case {
    int32_t record, link;
  };
  // Each case bends one link back to a record the chain has already passed. Record 700 should lead
  // to 699, but pointing it at 900 makes the chain run from 900 down to 700 without end.
  for (const Case c : {Case{700, 900}, Case{2600, 2400}, Case{3, 1400}}) {
    std::string bad = good;
    EncodeFixedInt32(reinterpret_cast<uint8_t*>(&bad[static_cast<size_t>(c.record) * 20]), c.link);
    WriteFileBytes(path, bad);
    ASSERT_TRUE(OpenRecordFile(st, f, path, 20)) << c.record;
    // Record 2999 is in use, since the second loop freed even numbers. Reading it succeeds despite
    // the loop, and closing must leave the damaged file byte for byte as it was.
    ReadRecord(st, f, 2999, Record(0).data());
    CloseRecordFile(st, f);
    EXPECT_EQ(ReadFileBytes(path), bad);
    HookPrints();
    EXPECT_STORE_FATAL(dir, {
      OpenRecordFile(st, f, path, 20);
      ClaimRecord(st, f, n);
    }) << c.record;
    EXPECT_EQ(ReportedCode(dir), 1006) << c.record;
    EXPECT_EQ(ReadFileBytes(path), bad);
  }
}

TEST_F(RecordFileTest, MissingFileIsAnOrdinaryFailure) {
  EXPECT_FALSE(OpenRecordFile(st, f, dir / "NONE.DAT", 20));
  // Error number 2 is ENOENT. A missing file is reported through the return value and StoreError,
  // without the fatal report.
  EXPECT_EQ(st.StoreError, 2);
  EXPECT_FALSE(IsOpen(f));
  // A failed create keeps the system's error number too, for the message.
  EXPECT_FALSE(CreateRecordFile(st, f, dir / "no-dir/X.DAT", 20));
  EXPECT_EQ(st.StoreError, 2);
}

TEST_F(RecordFileTest, WrongRecordLengthReportsFileAndRecordZero) {
  ASSERT_TRUE(CreateRecordFile(st, f, path, 61));
  CloseRecordFile(st, f);
  const std::string before = ReadFileBytes(path);
  HookPrints();
  // The file was made with 61-byte records and is opened with 60. The report names record 0, the
  // header, where the length is kept, and the file must stay unchanged.
  EXPECT_STORE_FATAL(dir, OpenRecordFile(st, f, path, 60));
  // The expected report has the time and date without leading zeros and the path cut to 66
  // characters, so the test also holds when the temporary directory's name is long.
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(dir / "QMSTORE.ERR"));
  const std::vector<std::string> expected = {
      "Record Store Fatal Error generated at  9:5:3 3/7/1994",
      "",
      "Error 1003: Check the disk and the file named below and try again.",
      "",
      "File: " + path.substr(0, 66),
      "Record: 0",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(RecordFileTest, LimitsAndReadsPastTheEndAreFatal) {
  struct Case { uint16_t length; int code; };
  // The two lengths are refused with different codes, 62 with 1000 and 13 with 1001. The file
  // exists after the report, so it is created before the length is refused.
  for (const Case& c : {Case{62, 1000}, Case{13, 1001}}) {
    HookPrints();
    EXPECT_STORE_FATAL(dir, CreateRecordFile(st, f, path, c.length));
    EXPECT_EQ(ReportedCode(dir), c.code) << c.length;
    EXPECT_TRUE(PathExists(path));
  }
  ASSERT_TRUE(CreateRecordFile(st, f, path, 20));
  int32_t n = 0;
  InsertRecord(st, f, n, Record(1).data());
  HookPrints();
  std::vector<uint8_t> buffer(20);
  // After one insertion RecordCount is 2, which is also the first number past the end, so the
  // report must name record 2.
  EXPECT_STORE_FATAL(dir, ReadRecord(st, f, f.RecordCount, buffer.data()));
  EXPECT_EQ(ReportedCode(dir), 100);
  EXPECT_NE(ReadFileBytes(dir / "QMSTORE.ERR").find("Record: 2\r\n"), std::string::npos);
  CloseRecordFile(st, f);
}

TEST_F(RecordFileTest, BoxShowsTheErrorAndTheStatusLine) {
  ASSERT_TRUE(CreateRecordFile(st, f, path, 20));
  CloseRecordFile(st, f);
  HookPrints();
  // The statement runs in a child process, so its chdir sends QMSTORE.ERR to the test's directory
  // without moving the test program. The pattern wants the box, then the status line, then the
  // hook's marker.
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) abort();
        OpenRecordFile(st, f, path, 30);
      },
      ::testing::ExitedWithCode(0),
      "BOX 1003: Check the disk and the file named below and try again.\\|"
      "See QMSTORE.ERR for more information\\|21\n(.|\n)*hook ran");
  // A directory where QMSTORE.ERR should be: the report says it could not be made.
  TempDir other;
  // A directory of the same name keeps the report file from being created. The box must then say
  // so instead of referring the user to the file.
  ASSERT_EQ(mkdir((other / "QMSTORE.ERR").c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (chdir(other.path().c_str()) != 0) abort();
        OpenRecordFile(st, f, path, 30);
      },
      ::testing::ExitedWithCode(0), "Could not create error file QMSTORE.ERR\\|20\n");
}

TEST_F(RecordFileTest, ErrorInsideTheHookEndsAtOnce) {
  ASSERT_TRUE(CreateRecordFile(st, f, path, 20));
  CloseRecordFile(st, f);
  int calls = 0;
  st.StoreErrorHook = [&] {
    // The counter changes in the child process. The pattern is anchored at both ends, so a second
    // box, a second hook call or the line after the nested open would fail the test.
    fprintf(stderr, "hook %d\n", ++calls);
    RecordFile other;
    OpenRecordFile(st, other, path, 25);  // fails again
    fprintf(stderr, "hook went on\n");
  };
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) abort();
        OpenRecordFile(st, f, path, 30);
      },
      ::testing::ExitedWithCode(0), "^BOX [^\n]*\nhook 1\n$");
}

TEST_F(RecordFileTest, NoMemoryForTheCacheEndsBeforeTheProgram) {
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) abort();
        Store other;
        InitStoreWithFreeMemory(other, os, &screen, 65965);
        fprintf(stderr, "went on\n");
      },
      ::testing::ExitedWithCode(0), "^BOX 1005: [^\n]*\n$");
  // Four lines instead of the six of a file error: no file is involved, so the File and Record
  // lines are left out.
  EXPECT_EQ(SplitLines(ReadFileBytes(dir / "QMSTORE.ERR")).size(), 4u);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The nested #if
// keeps compilers without __has_feature from having to parse the call.
#define QUELM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELM_ASAN 1
#endif
#endif

// An allocation that fails anywhere after the start-up is the report 1005,
// the hook and the store's exit code, not an abort.
TEST_F(RecordFileTest, AFailedAllocationLaterIsTheReport1005) {
#ifdef QUELM_ASAN
  GTEST_SKIP() << "the sanitizer's allocator ends the program itself";
#else
  // A code other than 0, which the other tests expect, shows that the exit uses this setting. The
  // request of 2^60 bytes is below a byte vector's maximum size, so it fails in the allocator and
  // not in the vector's own length check.
  st.FatalExitCode = 6;
  st.StoreErrorHook = [] { fprintf(stderr, "hook ran\n"); };
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) abort();
        // Far more than any machine gives: the allocation fails.
        std::vector<uint8_t> huge(size_t{1} << 60);
        fprintf(stderr, "went on %zu\n", huge.size());
      },
      ::testing::ExitedWithCode(6), "^BOX 1005: [^\n]*\nhook ran\n$");
  EXPECT_EQ(ReportedCode(dir), 1005);
#endif
}

}  // namespace
}  // namespace quelm::testing
