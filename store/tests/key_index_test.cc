// The B-tree index: page bytes after a split, key order and stepping,
// removal with borrowing and merging on trees built page by page, and two
// indexes sharing the cache.
#include "store/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "store/tests/store_test_support.h"

namespace quelm::testing {
namespace {

// Fixture for the index tests. Each test gets a fresh directory and one closed index handle, while
// st and os come from StoreFixture. Disk checks read the file itself, so a test must flush or
// close the index before it calls them.
class KeyIndexTest : public ::testing::Test, public StoreFixture {
 protected:
  TempDir dir;
  KeyIndex ix;
  std::string path = dir / "TEST.NDX";

  // InsertKey takes the key by reference and may shorten it, so the text is copied first. A failed
  // ASSERT returns from this helper but does not stop the calling test.
  void Insert(const std::string& text, int32_t rec) {
    std::string key = text;
    ASSERT_TRUE(InsertKey(st, ix, rec, key)) << text;
  }
  void Remove(const std::string& text) {
    std::string key = text;
    int32_t rec = 0;
    ASSERT_TRUE(RemoveKey(st, ix, rec, key)) << text;
  }
  // Walks the whole index from before the first key until ReadNextKey fails. This moves the
  // index's current position, so a test that relies on a position must set it again afterwards.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    std::string key;
    int32_t rec = 0;
    ResetPosition(ix);
    while (ReadNextKey(st, ix, rec, key)) keys.push_back(key);
    return keys;
  }
  // Page n starts at byte n * PageSize(k), because the header fills the place of page 0. With a k
  // other than the file's own, both the offset and the decoding would be wrong.
  IndexPage PageOnDisk(int32_t page_no, uint8_t k = 36) {
    const std::string bytes = ReadFileBytes(path);
    IndexPage page;
    std::string problem;
    EXPECT_TRUE(DecodeIndexPage(
        reinterpret_cast<const uint8_t*>(bytes.data()) + page_no * PageSize(k), k, &page,
        &problem));
    return page;
  }
  RecordFileHeader HeaderOnDisk() {
    return DecodeRecordFileHeader(reinterpret_cast<const uint8_t*>(ReadFileBytes(path).data()));
  }
  // Checks the file as it stands on disk, so unflushed changes would be missed. The message
  // indexes problems[0] only when the check fails, hence an empty list is not read.
  void ExpectSound(uint8_t k = 36) {
    const std::vector<std::string> problems = CheckIndexFile(os, path, k, false, nullptr);
    EXPECT_TRUE(problems.empty()) << problems[0];
  }
};

// A page of 36-byte keys holds 52 items, so key 53 forces the split: 26 stay, 27 goes up as
// separator, and 26 move to a new page. The first key is inserted and closed separately to show
// that a lone leaf is its own root.
TEST_F(KeyIndexTest, FiftyThreeAscendingKeysSplitTheRoot) {
  ASSERT_TRUE(CreateKeyIndex(st, ix, path, 36, false));
  Insert(NumberedKey(1), 1);
  CloseKeyIndex(st, ix);
  EXPECT_EQ(HeaderOnDisk().RootPage, 1);

  ASSERT_TRUE(OpenKeyIndex(st, ix, path, 36, false));
  for (int i = 2; i <= 53; i++) Insert(NumberedKey(i), i);
  CloseKeyIndex(st, ix);

  // Page 1 keeps items 1-26 (27-52 stay behind as bytes without meaning),
  // page 2 gets 28-53, page 3 is the root over them.
  std::vector<TestPage> pages = {Leaf(1, 52), Leaf(28, 53), {1, {{NumberedKey(27), 27, 2}}}};
  std::string expected = IndexFileBytes(36, 3, pages);
  // Leaf(1, 52) writes all 52 items with a count of 52. Setting the page's first byte, its item
  // count, to 26 gives the expected page, with the moved items' old bytes still behind it.
  expected[PageSize(36)] = 26;
  const std::string bytes = ReadFileBytes(path);
  // The three-iterator std::mismatch below does not know where expected ends, so the sizes must
  // agree first. Comparing the offset with the size makes a failure print the first differing
  // byte.
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_EQ(std::mismatch(bytes.begin(), bytes.end(), expected.begin()).first - bytes.begin(),
            static_cast<long>(bytes.size()));
}

TEST_F(KeyIndexTest, KeysOrderByBytesAndStepBothWays) {
  ASSERT_TRUE(CreateKeyIndex(st, ix, path, 36, false));
  // All seven keys carry record number 7, so a record number need not be unique and the order
  // comes from the keys. Capitals sort before small letters, which puts adam last, and a prefix
  // sorts before its extension.
  for (const char* k : {"ABD", "adam", "ABCD", "Zed", "ABC", "Jones", "Smith"}) Insert(k, 7);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"ABC", "ABCD", "ABD", "Jones", "Smith", "Zed",
                                              "adam"}));
  int32_t rec = 0;
  std::string key = "Smith";
  ASSERT_TRUE(LocateKey(st, ix, rec, key));
  ASSERT_TRUE(ReadNextKey(st, ix, rec, key));
  EXPECT_EQ(key, "Zed");
  ASSERT_TRUE(ReadPrevKey(st, ix, rec, key));
  EXPECT_EQ(key, "Smith");
  ASSERT_TRUE(ReadPrevKey(st, ix, rec, key));
  EXPECT_EQ(key, "Jones");

  // A failed search leaves the position on the last smaller key, here Jones. The next key is
  // therefore Smith, but the previous one is ABD: Jones itself is passed over when stepping back.
  key = "Miller";
  EXPECT_FALSE(LocateKey(st, ix, rec, key));
  ASSERT_TRUE(ReadNextKey(st, ix, rec, key));
  EXPECT_EQ(key, "Smith");
  key = "Miller";
  EXPECT_FALSE(LocateKey(st, ix, rec, key));
  ASSERT_TRUE(ReadPrevKey(st, ix, rec, key));
  EXPECT_EQ(key, "ABD");

  // Past either end: failure, variables kept, then the walk starts over.
  key = "adam";
  ASSERT_TRUE(LocateKey(st, ix, rec, key));
  EXPECT_FALSE(ReadNextKey(st, ix, rec, key));
  EXPECT_EQ(key, "adam");
  ASSERT_TRUE(ReadNextKey(st, ix, rec, key));
  EXPECT_EQ(key, "ABC");
  EXPECT_FALSE(ReadPrevKey(st, ix, rec, key));
  ASSERT_TRUE(ReadPrevKey(st, ix, rec, key));
  EXPECT_EQ(key, "adam");

  // SeekKey finds the first key not below the given one and puts it into the variable: B gives
  // Jones. Nothing follows zz, so that call fails and the variable keeps its text.
  key = "B";
  ASSERT_TRUE(SeekKey(st, ix, rec, key));
  EXPECT_EQ(key, "Jones");
  key = "zz";
  EXPECT_FALSE(SeekKey(st, ix, rec, key));
  EXPECT_EQ(key, "zz");

  // A duplicate is refused even with a different record number. PathDepth 0 shows that the refused
  // insertion leaves no path, so the earlier position is gone.
  key = "Jones";
  EXPECT_FALSE(InsertKey(st, ix, 8, key));
  EXPECT_EQ(ix.PathDepth, 0);
  CloseKeyIndex(st, ix);
}

// On an index without a root, searches, steps and removals all return false instead of ending in
// the fatal report.
TEST_F(KeyIndexTest, EmptyIndexAndLongKeys) {
  ASSERT_TRUE(CreateKeyIndex(st, ix, path, 36, false));
  int32_t rec = 0;
  std::string key = "x";
  EXPECT_FALSE(LocateKey(st, ix, rec, key));
  EXPECT_FALSE(SeekKey(st, ix, rec, key));
  EXPECT_FALSE(ReadNextKey(st, ix, rec, key));
  EXPECT_FALSE(ReadPrevKey(st, ix, rec, key));
  EXPECT_FALSE(RemoveKey(st, ix, rec, key));

  // Keys are cut to the key length in the caller's own variable. The 40 and 38 character strings
  // both shrink to the same 36 characters, so the second finds the record stored under the first.
  key = std::string(40, 'L');
  ASSERT_TRUE(InsertKey(st, ix, 3, key));
  EXPECT_EQ(key, std::string(36, 'L'));
  key = std::string(38, 'L');
  ASSERT_TRUE(LocateKey(st, ix, rec, key));
  EXPECT_EQ(rec, 3);
  CloseKeyIndex(st, ix);
}

TEST_F(KeyIndexTest, RemovingTheOnlyKeyFreesTheRootForReuse) {
  ASSERT_TRUE(CreateKeyIndex(st, ix, path, 36, false));
  Insert("Alone", 4);
  int32_t rec = 0;
  std::string key = "Alone";
  ASSERT_TRUE(RemoveKey(st, ix, rec, key));
  EXPECT_EQ(rec, 4);
  // Root 0 can stand for an empty tree because page 0 is the header. The flush that follows is
  // needed before the header on disk shows the change.
  EXPECT_EQ(ix.Root, 0);
  FlushKeyIndex(st, ix);
  EXPECT_EQ(HeaderOnDisk().FreeHead, 1);
  EXPECT_EQ(HeaderOnDisk().RootPage, 0);
  // The new root takes page 1 from the free chain instead of growing the file, and the chain's
  // head goes back to -1, meaning empty.
  Insert("Again", 5);
  EXPECT_EQ(ix.Root, 1);
  CloseKeyIndex(st, ix);
  EXPECT_EQ(HeaderOnDisk().FreeHead, -1);
  ExpectSound();
}

// Root page 4 over leaves 1, 2, 3 with the given key ranges.
struct ThreeLeaves {
  int a_last, b_last, c_last;
};

// The key after each leaf's last one is the separator in the root, so the next leaf starts two
// further on. With {26, 57, 84}, leaf 1 holds 1-26, the root 27 and 58, leaf 2 28-57 and leaf 3
// 59-84.
std::string ThreeLeafFile(const ThreeLeaves& t) {
  TestPage root{1, {{NumberedKey(t.a_last + 1), t.a_last + 1, 2},
                    {NumberedKey(t.b_last + 1), t.b_last + 1, 3}}};
  return IndexFileBytes(36, 4, {Leaf(1, t.a_last), Leaf(t.a_last + 2, t.b_last),
                                Leaf(t.b_last + 2, t.c_last), root});
}

TEST_F(KeyIndexTest, LeafBorrowsFromItsRightSibling) {
  // Leaf 1 has 26, leaf 2 has 30: after a removal from leaf 1, 2 items come over.
  WriteFileBytes(path, ThreeLeafFile({26, 57, 84}));
  ASSERT_TRUE(OpenKeyIndex(st, ix, path, 36, false));
  // The removal leaves 25 items, one below the minimum of 26. Keys 27 and 28 fill slots 25 and 26,
  // giving 27 items, and 29 becomes the separator, so leaf 2 drops from 30 to 28.
  Remove(NumberedKey(3));
  CloseKeyIndex(st, ix);
  EXPECT_EQ(PageOnDisk(1).ItemCount, 27);
  EXPECT_EQ(PageOnDisk(2).ItemCount, 28);
  // The separator and the sibling's first item came over; its second went up.
  EXPECT_EQ(PageOnDisk(1).Items[25].Key, NumberedKey(27));
  EXPECT_EQ(PageOnDisk(1).Items[26].Key, NumberedKey(28));
  EXPECT_EQ(PageOnDisk(4).Items[0].Key, NumberedKey(29));
  ExpectSound();
}

TEST_F(KeyIndexTest, LeafMergesWithARightSiblingOfTwentySix) {
  WriteFileBytes(path, ThreeLeafFile({26, 53, 80}));
  ASSERT_TRUE(OpenKeyIndex(st, ix, path, 36, false));
  // The sibling is at its minimum and can spare nothing. The 25 remaining items, separator 27 and
  // the sibling's 26 make exactly 52, a full page, so page 2 goes to the free chain and the root
  // loses one item.
  Remove(NumberedKey(3));
  CloseKeyIndex(st, ix);
  EXPECT_EQ(PageOnDisk(1).ItemCount, 52);
  EXPECT_EQ(PageOnDisk(4).ItemCount, 1);
  EXPECT_EQ(HeaderOnDisk().FreeHead, 2);
  EXPECT_EQ(HeaderOnDisk().FreeCount, 1);
  ExpectSound();
}

TEST_F(KeyIndexTest, LastLeafBorrowsFromOrMergesWithItsLeftSibling) {
  WriteFileBytes(path, ThreeLeafFile({26, 57, 84}));  // leaf 2: 30, leaf 3: 26
  ASSERT_TRUE(OpenKeyIndex(st, ix, path, 36, false));
  // Leaf 3 has no right neighbour and turns to the left one. Its 25 items gain separator 58 and
  // key 57, while 56 goes up, leaving 28-55 in leaf 2.
  Remove(NumberedKey(80));
  CloseKeyIndex(st, ix);
  EXPECT_EQ(PageOnDisk(3).ItemCount, 27);
  EXPECT_EQ(PageOnDisk(2).ItemCount, 28);
  EXPECT_EQ(PageOnDisk(4).Items[1].Key, NumberedKey(56));
  ExpectSound();

  WriteFileBytes(path, ThreeLeafFile({26, 53, 80}));
  ASSERT_TRUE(OpenKeyIndex(st, ix, path, 36, false));
  // Here 26 items, separator 54 and the remaining 25 fill page 2 to 52. The left page survives a
  // merge, so page 3 is the one freed.
  Remove(NumberedKey(80));
  CloseKeyIndex(st, ix);
  EXPECT_EQ(PageOnDisk(2).ItemCount, 52);
  EXPECT_EQ(HeaderOnDisk().FreeHead, 3);
  ExpectSound();
}

TEST_F(KeyIndexTest, InnerKeyIsReplacedByItsPredecessor) {
  WriteFileBytes(path, ThreeLeafFile({30, 60, 90}));
  ASSERT_TRUE(OpenKeyIndex(st, ix, path, 36, false));
  int32_t rec = 0;
  std::string key = NumberedKey(31);
  // Key 31 sits in the root. Its predecessor 30 moves up from leaf 1, which keeps 29 items and
  // needs no borrowing. The record number returned must still be that of 31, not of the key that
  // replaced it.
  ASSERT_TRUE(RemoveKey(st, ix, rec, key));
  EXPECT_EQ(rec, 31);
  CloseKeyIndex(st, ix);
  EXPECT_EQ(PageOnDisk(4).Items[0].Key, NumberedKey(30));
  EXPECT_EQ(PageOnDisk(1).ItemCount, 29);
  ExpectSound();
}

TEST_F(KeyIndexTest, MergeEmptiesTheRootAndTheTreeShrinks) {
  TestPage root{1, {{NumberedKey(27), 27, 2}}};
  WriteFileBytes(path, IndexFileBytes(36, 3, {Leaf(1, 26), Leaf(28, 53), root}));
  ASSERT_TRUE(OpenKeyIndex(st, ix, path, 36, false));
  // The merge makes 25 + 1 + 26 = 52 items in page 1 and takes the root's only separator. The
  // empty root is freed too, and page 1 becomes the root.
  Remove(NumberedKey(1));
  CloseKeyIndex(st, ix);
  EXPECT_EQ(HeaderOnDisk().RootPage, 1);
  EXPECT_EQ(HeaderOnDisk().FreeHead, 3);  // the right leaf first, then the old root
  EXPECT_EQ(HeaderOnDisk().FreeCount, 2);
  EXPECT_EQ(PageOnDisk(1).ItemCount, 52);
  ExpectSound();
}

TEST_F(KeyIndexTest, ShortKeysArePackedOnDisk) {
  const std::string short_path = dir / "SHORT.NDX";
  ASSERT_TRUE(CreateKeyIndex(st, ix, short_path, 8, false));
  for (int i = 1; i <= 53; i++) {
    // The numbered part is six characters, so cutting to eight leaves K00001-l and the like, still
    // distinct. The 53 keys again need two leaves and a root, which with the header makes four
    // pages.
    std::string key = NumberedKey(i) + "-long-tail";
    ASSERT_TRUE(InsertKey(st, ix, i, key));
    EXPECT_EQ(key, NumberedKey(i).append("-l"));
  }
  CloseKeyIndex(st, ix);
  std::vector<IndexEntry> entries;
  EXPECT_TRUE(CheckIndexFile(os, short_path, 8, false, &entries).empty());
  ASSERT_EQ(entries.size(), 53u);
  EXPECT_EQ(entries[52].Key, "K00053-l");
  EXPECT_EQ(ReadFileBytes(short_path).size(), 4u * PageSize(8));
}

TEST_F(KeyIndexTest, TwoIndexesEvictEachOthersPages) {
  KeyIndex other;
  const std::string other_path = dir / "OTHER.NDX";
  ASSERT_TRUE(CreateKeyIndex(st, ix, path, 36, false));
  ASSERT_TRUE(CreateKeyIndex(st, other, other_path, 20, false));
  std::map<std::string, int32_t> a, b;
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; i++) {
    // Unsigned arithmetic wraps, so every run gives the same sequence. Multiplier and increment
    // are odd, so the seed's lowest bit flips at each step: the first index gets even numbers and
    // the second odd ones.
    seed = seed * 1103515245 + 12345;
    std::string key = "N" + std::to_string(seed % 100000);
    if (i % 2 == 0) {
      std::string k = key;
      // The model takes a key only when the index accepted it, so after a repeat both keep the
      // first record number.
      if (InsertKey(st, ix, i + 1, k)) a[key] = i + 1;
    } else {
      std::string k = key;
      if (InsertKey(st, other, i + 1, k)) b[key] = i + 1;
    }
  }
  CloseKeyIndex(st, ix);
  CloseKeyIndex(st, other);
  for (auto [file, k, model] : {std::tuple{path, 36, &a}, std::tuple{other_path, 20, &b}}) {
    std::vector<IndexEntry> entries;
    const auto problems = CheckIndexFile(os, file, static_cast<uint8_t>(k), false, &entries);
    EXPECT_TRUE(problems.empty()) << problems[0];
    // The sizes must match before the walk in step, or the iterator could run past the model's
    // end. std::map orders strings by unsigned bytes, the same order as the index.
    ASSERT_EQ(entries.size(), model->size());
    auto it = model->begin();
    for (const IndexEntry& e : entries) {
      EXPECT_EQ(e.Key, it->first);
      EXPECT_EQ(e.RecNo, it->second);
      ++it;
    }
  }
}

}  // namespace
}  // namespace quelm::testing
