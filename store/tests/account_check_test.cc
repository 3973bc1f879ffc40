// The checker against files the store writes, sound and then damaged at
// known places. Index pages of the account index are 2,345 bytes; item i
// (from 1) of a page starts at 5 + (i - 1) * 45: RecNo, RightChild, Key.
#include "store/account_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "common/coding.h"
#include "store/account_rec.h"
#include "store/bank_files.h"
#include "store/index_page.h"
#include "store/record_file_format.h"
#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr size_t kPage = 2345;
size_t ItemAt(int32_t page, int item) { return page * kPage + 5 + (item - 1) * 45; }

class CheckTest : public ::testing::Test {
 protected:
  TempDir dir;
  FakePlatform os;
  quelm::Store st;
  BankFiles pair;
  std::string path = dir.path() + "/";

  void SetUp() override { InitStore(st, os); }

  std::string Dat() const { return path + kBankDataName; }
  std::string Ndx() const { return path + kBankIndexName; }

  void Open() {
    if (!OpenBankFiles(st, pair, Dat(), kBankRecordLength, Ndx(), kBankKeyLength)) {
      ASSERT_TRUE(MakeBankFiles(st, pair, Dat(), kBankRecordLength, Ndx(), kBankKeyLength));
    }
  }
  void Put(const std::string& name) {
    AccountRec rec;
    rec.Name = name;
    rec.Balance = static_cast<int32_t>(name.size());
    std::string key = name;
    StoreByKey(st, pair, rec, key);
  }
  void Delete(const std::string& name) {
    std::string key = name;
    ASSERT_TRUE(DeleteByKey(st, pair, key)) << name;
  }
  // A closed pair holding these names.
  void Make(const std::vector<std::string>& names) {
    Open();
    for (const std::string& n : names) Put(n);
    CloseBankFiles(st, pair);
  }
  static std::vector<std::string> Names(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("Caller " + std::string(1, static_cast<char>('A' + i / 26)) +
                                                std::string(1, static_cast<char>('a' + i % 26)));
    return names;
  }
  void Patch(const std::string& file, size_t offset, const std::string& bytes) {
    std::string all = ReadFileBytes(file);
    ASSERT_LE(offset + bytes.size(), all.size());
    all.replace(offset, bytes.size(), bytes);
    WriteFileBytes(file, all);
  }
  void Patch32(const std::string& file, size_t offset, int32_t value) {
    uint8_t b[4];
    EncodeFixedInt32(b, value);
    Patch(file, offset, std::string(reinterpret_cast<char*>(b), 4));
  }
  int32_t Read32(const std::string& file, size_t offset) {
    std::string all = ReadFileBytes(file);
    return DecodeFixedInt32(reinterpret_cast<const uint8_t*>(all.data() + offset));
  }
  CheckReport Check() { return CheckAccountFiles(os, path); }
  static std::string Lines(const CheckReport& r) {
    std::string out;
    for (const CheckFinding& f : r.findings) out += f.text + "\n";
    for (const std::string& n : r.notes) out += "note: " + n + "\n";
    return out;
  }
};

TEST_F(CheckTest, PassesEveryPairTheStoreWrites) {
  Make({});
  CheckReport empty = Check();
  EXPECT_TRUE(empty.Sound()) << Lines(empty);
  EXPECT_EQ(empty.accounts, 0);

  // Random adds, overwrites and deletes against a model, checked whole
  // after each batch, through splits, borrowing, merging and a shrinking root.
  std::mt19937 rng(4711);
  std::map<std::string, int> model;
  for (int batch = 0; batch < 12; ++batch) {
    Open();
    const bool shrink = batch >= 8;
    for (int op = 0; op < 600; ++op) {
      std::string name = "N" + std::to_string(rng() % 3000);
      if (!shrink && rng() % 3 != 0) {
        Put(name);
        model[name] = 1;
      } else if (model.count(name) != 0 || (shrink && !model.empty())) {
        if (model.count(name) == 0) name = model.begin()->first;
        Delete(name);
        model.erase(name);
      }
    }
    CloseBankFiles(st, pair);
    CheckReport report = Check();
    ASSERT_TRUE(report.Sound()) << "batch " << batch << "\n" << Lines(report);
    EXPECT_TRUE(report.notes.empty());
    EXPECT_EQ(report.accounts, static_cast<int32_t>(model.size()));
  }
}

TEST_F(CheckTest, FreeChainDamage) {
  Make({"A", "B", "C", "D", "E"});
  Open();
  Delete("B");  // record 2
  Delete("D");  // record 4: the chain is 4 -> 2 -> end
  CloseBankFiles(st, pair);
  ASSERT_TRUE(Check().Sound());
  const std::string good = ReadFileBytes(Dat());

  Patch32(Dat(), 2 * 61, 4);
  CheckReport loop = Check();
  EXPECT_TRUE(loop.Has(Damage::kFreeChainLoop)) << Lines(loop);

  WriteFileBytes(Dat(), good);
  Patch32(Dat(), 2 * 61, 99);
  CheckReport outside = Check();
  EXPECT_TRUE(outside.Has(Damage::kFreeChainLink)) << Lines(outside);

  WriteFileBytes(Dat(), good);
  Patch32(Dat(), 4, 3);  // FreeCount
  CheckReport count = Check();
  EXPECT_TRUE(count.Has(Damage::kFreeCount)) << Lines(count);
}

// Record 0 is the header: no link, key or page may name it.
TEST_F(CheckTest, NothingNamesTheHeader) {
  Make({"A", "B", "C", "D", "E"});
  Open();
  Delete("B");  // record 2
  Delete("D");  // record 4: the chain is 4 -> 2 -> end
  CloseBankFiles(st, pair);
  const std::string good_dat = ReadFileBytes(Dat());
  const std::string good_ndx = ReadFileBytes(Ndx());
  struct Case {
    bool in_index;
    size_t offset;  // a number set to 0
    const char* finding;
  };
  const Case kCases[] = {
      {false, 0, "QUELM.DAT: the free chain's FreeHead links to record 0, outside the file (records 1 to 5)"},
      {false, 4 * 61, "QUELM.DAT: the free chain's record 4 links to record 0, outside the file (records 1 to 5)"},
      {true, 0, "QUELM.NDX: the free chain's FreeHead links to record 0, outside the file (records 1 to 1)"},
      {true, ItemAt(1, 1), "key \"A\" (page 1) names record 0, outside QUELM.DAT (records 1 to 5)"},
  };
  for (const Case& c : kCases) {
    WriteFileBytes(Dat(), good_dat);
    WriteFileBytes(Ndx(), good_ndx);
    Patch32(c.in_index ? Ndx() : Dat(), c.offset, 0);
    if (c.in_index && c.offset == 0) Patch32(Ndx(), 4, 1);  // and FreeCount 1
    const CheckReport report = Check();
    EXPECT_NE(Lines(report).find(std::string(c.finding) + "\n"), std::string::npos)
        << c.finding << "\n" << Lines(report);
  }
}

TEST_F(CheckTest, AnUnsortedPage) {
  Make({"Anna", "Bert", "Cleo"});  // one leaf, page 1
  const std::string item1 = ReadFileBytes(Ndx()).substr(ItemAt(1, 1), 45);
  const std::string item2 = ReadFileBytes(Ndx()).substr(ItemAt(1, 2), 45);
  Patch(Ndx(), ItemAt(1, 1), item2);
  Patch(Ndx(), ItemAt(1, 2), item1);
  CheckReport report = Check();
  EXPECT_TRUE(report.Has(Damage::kKeyOrder)) << Lines(report);
  EXPECT_FALSE(report.Has(Damage::kUnnamedRecord)) << Lines(report);
}

// A pair written byte by byte through the formats: a root (page 1) holding
// the separator "M" between a left leaf (page 2) of keys "A00".."A25" and a
// right leaf (page 3) of "N00".."N25"; record n holds the n-th key's account.
struct HandMadePair {
  std::vector<std::string> left, right;
  std::string separator = "M";

  HandMadePair() {
    for (int i = 0; i < HalfPage; ++i) {
      const std::string n = std::string(1, static_cast<char>('0' + i / 10)) + static_cast<char>('0' + i % 10);
      left.push_back("A" + n);
      right.push_back("N" + n);
    }
  }

  void Write(const std::string& dat, const std::string& ndx) const {
    std::vector<std::string> keys = left;
    keys.push_back(separator);
    keys.insert(keys.end(), right.begin(), right.end());
    std::vector<uint8_t> data((keys.size() + 1) * AccountRecSize, 0);
    EncodeRecordFileHeader({kEndOfFreeChain, 0, 0, AccountRecSize}, data.data());
    for (size_t r = 1; r <= keys.size(); ++r) {
      AccountRec rec;
      rec.Name = keys[r - 1];
      EncodeAccountRec(rec, &data[r * AccountRecSize]);
    }
    const uint16_t page_size = PageSize(kBankKeyLength);
    std::vector<uint8_t> index(4 * page_size, 0);
    EncodeRecordFileHeader({kEndOfFreeChain, 0, 1, page_size}, index.data());
    int32_t rec_no = 1;
    auto put = [&](int32_t page_no, int i, const std::string& key, int32_t right_child) {
      uint8_t* page = &index[page_no * page_size];
      page[kItemCountAt] = static_cast<uint8_t>(i);
      uint8_t* item = page + kFirstItemAt + (i - 1) * ItemSizeFor(kBankKeyLength);
      SetItemRecNo(item, rec_no++);
      SetItemRightChild(item, right_child);
      SetItemKey(item, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
    };
    for (int i = 1; i <= HalfPage; ++i) put(2, i, left[i - 1], 0);
    put(1, 1, separator, 3);
    EncodeFixedInt32(&index[page_size + kLeftChildAt], 2);
    for (int i = 1; i <= HalfPage; ++i) put(3, i, right[i - 1], 0);
    WriteFileBytes(dat, std::string(data.begin(), data.end()));
    WriteFileBytes(ndx, std::string(index.begin(), index.end()));
  }
};

// Each leaf is sorted in itself; only its parent's separator tells that a key
// is out of place, and a key equal to the separator is out of place too.
TEST_F(CheckTest, AChildsKeysLieBetweenItsParentsSeparators) {
  HandMadePair sound;
  sound.Write(Dat(), Ndx());
  CheckReport report = Check();
  EXPECT_TRUE(report.Sound()) << Lines(report);
  EXPECT_EQ(report.accounts, 2 * HalfPage + 1);

  struct Case {
    bool left_leaf;  // else the right one
    int item;        // from 1
    const char* key;
    const char* finding;
  };
  const Case kCases[] = {
      {true, HalfPage, "Z", "QUELM.NDX: page 2: key \"Z\" lies outside the range of its place under page 1 "
                            "(before \"M\")\n"},
      {true, HalfPage, "M", "QUELM.NDX: page 2: key \"M\" lies outside the range of its place under page 1 "
                            "(before \"M\")\n"},
      {false, 1, "B", "QUELM.NDX: page 3: key \"B\" lies outside the range of its place under page 1 "
                      "(after \"M\")\n"},
      {false, 1, "M", "QUELM.NDX: page 3: key \"M\" lies outside the range of its place under page 1 "
                      "(after \"M\")\n"},
  };
  for (const Case& c : kCases) {
    HandMadePair pair;
    (c.left_leaf ? pair.left : pair.right)[c.item - 1] = c.key;
    pair.Write(Dat(), Ndx());
    report = Check();
    EXPECT_EQ(Lines(report), c.finding) << c.key;
    EXPECT_EQ(CheckIndexFile(os, Ndx(), kBankKeyLength, false, nullptr).size(), 1u) << c.key;
  }
}

// An index written page by page: page p (from 1) of the list is page p of
// the file, page 1 the root; items are (key, right child), record n the n-th.
struct HandMadePage {
  int32_t left_child;
  std::vector<std::pair<std::string, int32_t>> items;
};

void WriteHandMadeIndex(const std::string& ndx, const std::vector<HandMadePage>& pages) {
  const uint16_t page_size = PageSize(kBankKeyLength);
  std::vector<uint8_t> index((pages.size() + 1) * page_size, 0);
  EncodeRecordFileHeader({kEndOfFreeChain, 0, 1, page_size}, index.data());
  int32_t rec_no = 1;
  for (size_t p = 0; p < pages.size(); ++p) {
    uint8_t* page = &index[(p + 1) * page_size];
    page[kItemCountAt] = static_cast<uint8_t>(pages[p].items.size());
    EncodeFixedInt32(page + kLeftChildAt, pages[p].left_child);
    for (size_t i = 0; i < pages[p].items.size(); ++i) {
      const std::string& key = pages[p].items[i].first;
      uint8_t* item = page + kFirstItemAt + i * ItemSizeFor(kBankKeyLength);
      SetItemRecNo(item, rec_no++);
      SetItemRightChild(item, pages[p].items[i].second);
      SetItemKey(item, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
    }
  }
  WriteFileBytes(ndx, std::string(index.begin(), index.end()));
}

// Every leaf on the level of the first one reached (the root is level 1),
// whether a later leaf lies below it or above it.
TEST_F(CheckTest, EveryLeafOnTheLevelOfTheFirst) {
  struct Case {
    const char* what;
    std::vector<HandMadePage> pages;
    std::vector<std::string> findings;  // about the leaves' levels, after the file's path
  };
  const Case kCases[] = {
      {"all leaves on one level",
       {{2, {{"M", 3}}}, {4, {{"F", 5}}}, {6, {{"T", 7}}}, {0, {{"A", 0}}}, {0, {{"H", 0}}},
        {0, {{"P", 0}}}, {0, {{"X", 0}}}},
       {}},
      {"later leaves deeper",
       {{2, {{"M", 3}}}, {0, {{"A", 0}}}, {4, {{"T", 5}}}, {0, {{"P", 0}}}, {0, {{"X", 0}}}},
       {"page 4 is a leaf on level 3; the leaves before it are on level 2",
        "page 5 is a leaf on level 3; the leaves before it are on level 2"}},
      {"a later leaf shallower",
       {{2, {{"M", 3}}}, {4, {{"F", 5}}}, {0, {{"T", 0}}}, {0, {{"A", 0}}}, {0, {{"H", 0}}}},
       {"page 3 is a leaf on level 2; the leaves before it are on level 3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteHandMadeIndex(Ndx(), c.pages);
    std::vector<std::string> levels;
    for (const std::string& f : CheckIndexFile(os, Ndx(), kBankKeyLength, false, nullptr)) {
      if (f.find("is a leaf on level") != std::string::npos) levels.push_back(f);
    }
    std::vector<std::string> expected;
    for (const std::string& f : c.findings) expected.push_back(Ndx() + ": " + f);
    EXPECT_EQ(levels, expected);
  }
}

// 52 items fill a page; a count of 53 names an item beyond its end.
TEST_F(CheckTest, AFullPageIsSoundAndOneItemMoreIsNoPage) {
  Make(Names(PageItems));  // the root, a leaf, page 1
  CheckReport report = Check();
  EXPECT_TRUE(report.Sound()) << Lines(report);
  EXPECT_EQ(report.accounts, PageItems);
  Patch(Ndx(), kPage, std::string(1, PageItems + 1));
  report = Check();
  ASSERT_FALSE(report.findings.empty());
  EXPECT_EQ(report.findings[0].text, "QUELM.NDX: page 1: item count 53 above 52") << Lines(report);
  EXPECT_EQ(report.findings[0].kind, Damage::kPageFormat);
}

// A chain of pages, each the left child of the one before: a tree of that
// many levels, as deep as MaxTreeDepth allows and one level deeper.
TEST_F(CheckTest, ATreeOneLevelDeeperThanTheLimitIsReported) {
  for (int levels : {MaxTreeDepth, MaxTreeDepth + 1}) {
    const uint16_t page_size = PageSize(kBankKeyLength);
    std::vector<uint8_t> index((levels + 1) * page_size, 0);
    EncodeRecordFileHeader({kEndOfFreeChain, 0, 1, page_size}, index.data());
    for (int32_t page_no = 1; page_no <= levels; ++page_no) {
      uint8_t* page = &index[page_no * page_size];
      page[kItemCountAt] = 1;
      EncodeFixedInt32(page + kLeftChildAt, page_no < levels ? page_no + 1 : 0);
      const std::string key = "K" + std::to_string(50 - page_no);  // descending, as each is a left child
      SetItemKey(page + kFirstItemAt, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
      SetItemRecNo(page + kFirstItemAt, page_no);
    }
    WriteFileBytes(Ndx(), std::string(index.begin(), index.end()));
    const CheckReport report = Check();
    int too_deep = 0;
    for (const CheckFinding& f : report.findings) {
      if (f.kind != Damage::kTooDeep) continue;
      ++too_deep;
      EXPECT_EQ(f.text, "QUELM.NDX: the tree is deeper than 12 levels");
    }
    EXPECT_EQ(too_deep, levels > MaxTreeDepth ? 1 : 0) << levels << " levels\n" << Lines(report);
  }
}

// The root holds at least one item: an empty tree has RootPage 0 instead.
TEST_F(CheckTest, ARootWithoutItemsIsAFinding) {
  Make({"Anna"});  // the root, a leaf, page 1
  ASSERT_TRUE(Check().Sound());
  Patch(Ndx(), kPage, std::string(1, 0));
  const CheckReport report = Check();
  ASSERT_FALSE(report.findings.empty());
  EXPECT_EQ(report.findings[0].text,
            "QUELM.NDX: page 1 is the root and holds no items (an empty tree has RootPage 0)")
      << Lines(report);
  EXPECT_EQ(report.findings[0].kind, Damage::kUnderfullPage);
}

TEST_F(CheckTest, AnUnderfullPage) {
  Make(Names(53));  // pages 1 and 2 of 26 items under the root, page 3
  ASSERT_EQ(Read32(Ndx(), 8), 3);
  Patch(Ndx(), 2 * kPage, std::string(1, 25));
  CheckReport report = Check();
  EXPECT_TRUE(report.Has(Damage::kUnderfullPage)) << Lines(report);
  // The key cut off the page leaves its record unnamed.
  EXPECT_TRUE(report.Has(Damage::kUnnamedRecord)) << Lines(report);
}

TEST_F(CheckTest, APageReachedTwiceAndALostPage) {
  Make(Names(53));
  Patch32(Ndx(), ItemAt(3, 1) + 4, 1);  // the root's right child: page 1 again
  CheckReport report = Check();
  EXPECT_TRUE(report.Has(Damage::kPageTwice)) << Lines(report);
  EXPECT_TRUE(report.Has(Damage::kLostPage)) << Lines(report);
}

TEST_F(CheckTest, ARecordInUseThatNoKeyNames) {
  Make({"Anna", "Bert"});
  std::string dat = ReadFileBytes(Dat());
  WriteFileBytes(Dat(), dat + dat.substr(61, 61));  // a copy of Anna's record as record 3
  CheckReport report = Check();
  EXPECT_TRUE(report.Has(Damage::kUnnamedRecord)) << Lines(report);
  EXPECT_NE(Lines(report).find("record 3"), std::string::npos) << Lines(report);
}

TEST_F(CheckTest, TwoKeysForOneRecord) {
  Make({"Anna", "Bert", "Cleo"});
  Patch32(Ndx(), ItemAt(1, 2), Read32(Ndx(), ItemAt(1, 1)));
  CheckReport report = Check();
  EXPECT_TRUE(report.Has(Damage::kRecordTwice)) << Lines(report);
  EXPECT_TRUE(report.Has(Damage::kUnnamedRecord)) << Lines(report);
}

TEST_F(CheckTest, KeysNamingNoRecordInUse) {
  Make({"Anna", "Bert", "Cleo"});
  Open();
  Delete("Cleo");
  CloseBankFiles(st, pair);
  const std::string good = ReadFileBytes(Ndx());
  Patch32(Ndx(), ItemAt(1, 1), 3);  // Cleo's record, now free
  EXPECT_TRUE(Check().Has(Damage::kKeyToBadRecord));
  WriteFileBytes(Ndx(), good);
  Patch32(Ndx(), ItemAt(1, 1), 40);
  EXPECT_TRUE(Check().Has(Damage::kKeyToBadRecord));
}

TEST_F(CheckTest, AKeyThatDiffersFromItsRecordsNameInCaseIsANote) {
  Make({"Anna", "Bert"});
  Patch(Dat(), 61 + 1, "a");  // "anna"
  CheckReport report = Check();
  EXPECT_TRUE(report.Sound()) << Lines(report);
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_NE(report.notes[0].find("\"anna\""), std::string::npos);
}

// A key naming the account of another name is what the programs stop at.
TEST_F(CheckTest, AKeyNamingTheAccountOfAnotherNameIsAFinding) {
  Make({"Anna", "Bert"});
  Patch(Dat(), 61 + 1, "E");  // "Enna"
  CheckReport report = Check();
  EXPECT_TRUE(report.Has(Damage::kKeyToBadRecord)) << Lines(report);
  EXPECT_TRUE(report.notes.empty());
}

// The check holds each record in use to the rule repair and import keep:
// control bytes in a name are what the BBS gives, a day the calendar lacks
// is what no program writes.
TEST_F(CheckTest, ARecordNoProgramWritesIsAFindingAControlByteIsNone) {
  std::vector<std::string> names;
  for (int first = 1; first <= 255; first += 36) {
    std::string name;
    for (int b = first; b < first + 36 && b <= 255; ++b) name += static_cast<char>(b);
    names.push_back(name);
  }
  names.push_back("Dora");
  Make(names);
  CheckReport sound = Check();
  EXPECT_TRUE(sound.Sound()) << Lines(sound);
  EXPECT_EQ(sound.accounts, 9);

  const std::string good = ReadFileBytes(Dat());
  const size_t dora = good.find("\x04" "Dora");
  ASSERT_NE(dora, std::string::npos);
  ASSERT_EQ(dora % AccountRecSize, 0u);
  const std::string record = std::to_string(dora / AccountRecSize);
  auto last_use = [](uint16_t year, uint16_t month, uint16_t day, uint16_t hour) {
    uint8_t b[8];
    EncodeFixed16(b, year), EncodeFixed16(b + 2, month), EncodeFixed16(b + 4, day), EncodeFixed16(b + 6, 2);
    uint8_t t[2];
    EncodeFixed16(t, hour);
    return std::string(reinterpret_cast<char*>(b), 8) + std::string(reinterpret_cast<char*>(t), 2);
  };
  struct Case {
    const char* what;
    size_t at;  // in the record
    std::string bytes;
    const char* text;
  };
  const Case kCases[] = {
      {"an empty name", 0, std::string(1, '\0'), "the name is empty"},
      {"a byte 0 in the name", 2, std::string(1, '\0'), "a byte 0 at character 2"},
      {"30 February 2021", 37, last_use(2021, 2, 30, 12), "2021-02-30"},
      {"29 February 2021", 37, last_use(2021, 2, 29, 12), "2021-02-29"},
      {"hour 24", 37, last_use(2024, 3, 5, 24), "24:00"},
  };
  for (const Case& c : kCases) {
    WriteFileBytes(Dat(), good);
    Patch(Dat(), dora + c.at, c.bytes);
    CheckReport report = Check();
    ASSERT_EQ(report.findings.size(), 1u) << c.what << "\n" << Lines(report);
    EXPECT_EQ(report.findings[0].kind, Damage::kBadRecord) << c.what;
    EXPECT_NE(report.findings[0].text.find("record " + record + " "), std::string::npos) << report.findings[0].text;
    EXPECT_NE(report.findings[0].text.find(c.text), std::string::npos) << report.findings[0].text;
  }
  // 29 February of a leap year is a day like any other.
  WriteFileBytes(Dat(), good);
  Patch(Dat(), dora + 37, last_use(2020, 2, 29, 12));
  EXPECT_TRUE(Check().Sound());
}

TEST_F(CheckTest, TruncatedAndMissingFiles) {
  Make(Names(60));
  const std::string dat = ReadFileBytes(Dat());
  const std::string ndx = ReadFileBytes(Ndx());
  struct Case {
    const char* what;
    bool index;
    size_t keep;
    Damage expected;
  };
  const Case kCases[] = {
      {"data file of 5 bytes", false, 5, Damage::kTruncated},
      {"data file cut in a record", false, dat.size() - 10, Damage::kTruncated},
      {"data file cut to its header", false, 61, Damage::kKeyToBadRecord},
      {"index shorter than a page", true, 1000, Damage::kTruncated},
      {"index cut in the last page", true, ndx.size() - 100, Damage::kTruncated},
      {"index without its root, the last page", true, 3 * kPage, Damage::kHeader},
      {"empty index", true, 0, Damage::kTruncated},
  };
  for (const Case& c : kCases) {
    WriteFileBytes(Dat(), c.index ? dat : dat.substr(0, c.keep));
    WriteFileBytes(Ndx(), c.index ? ndx.substr(0, c.keep) : ndx);
    CheckReport report = Check();
    EXPECT_TRUE(report.Has(c.expected)) << c.what << "\n" << Lines(report);
  }
  std::remove(Ndx().c_str());
  EXPECT_TRUE(Check().Has(Damage::kMissingFile));
}

TEST_F(CheckTest, UnfinishedChangesAreReported) {
  Make({"Anna"});
  WriteFileBytes(path + "QMtemp.NDX", ReadFileBytes(Ndx()));
  // Not a move stopped between its renames (QUELM.NDX is no previous
  // generation): a leftover that no program puts in the index's place.
  CheckReport report = Check();
  ASSERT_TRUE(report.Has(Damage::kUnfinishedChange));
  EXPECT_NE(Lines(report).find("QMtemp.NDX without QMtemp.DAT is left over from a rebuild"), std::string::npos)
      << Lines(report);
  // A move stopped between its renames.
  ASSERT_EQ(link(Ndx().c_str(), (path + "QUELM.ONX").c_str()), 0);
  report = Check();
  EXPECT_NE(Lines(report).find("a rebuild stopped while it moved the files"), std::string::npos) << Lines(report);
}

// The journal stays beside the pair after a commit, saying that nothing is
// left to roll back: only one that holds a change is reported. (Over 256
// new accounts in one commit interval make the journal hold their old
// sizes before the commit.)
TEST_F(CheckTest, OnlyAJournalHoldingAChangeIsReported) {
  Make({"Anna"});
  Open();
  Put("Bert");
  CloseBankFiles(st, pair);
  EXPECT_TRUE(testing::PathExists(path + "QUELM.JNL"));
  EXPECT_FALSE(Check().Has(Damage::kUnfinishedChange)) << Lines(Check());
  Open();
  for (const std::string& n : Names(300)) Put(n);
  EXPECT_TRUE(Check().Has(Damage::kUnfinishedChange));
  CloseBankFiles(st, pair);
  EXPECT_FALSE(Check().Has(Damage::kUnfinishedChange)) << Lines(Check());
}

TEST_F(CheckTest, NeverCrashesOnDamagedBytes) {
  Make(Names(200));
  Open();
  for (int i = 0; i < 200; i += 3) Delete(Names(200)[i]);
  CloseBankFiles(st, pair);
  const std::string dat = ReadFileBytes(Dat());
  const std::string ndx = ReadFileBytes(Ndx());
  std::mt19937 rng(99);
  int damaged = 0;
  for (int round = 0; round < 300; ++round) {
    std::string d = dat, n = ndx;
    std::string& target = rng() % 2 ? d : n;
    for (int flips = 1 + rng() % 8; flips > 0; --flips) {
      size_t at = rng() % target.size();
      // Mostly the bytes that steer the walk: counts, links, key lengths.
      target[at] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng() % 256);
    }
    if (rng() % 10 == 0) target.resize(rng() % target.size());
    WriteFileBytes(Dat(), d);
    WriteFileBytes(Ndx(), n);
    CheckReport report = Check();
    damaged += report.Sound() ? 0 : 1;
  }
  EXPECT_GT(damaged, 50);  // the point is that none of them crashed
}

}  // namespace
}  // namespace quelm
