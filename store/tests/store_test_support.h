// Shared pieces of the store's tests: a screen that only records, index
// files built page by page, and a check that a statement ends in the fatal
// report.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/coding.h"
#include "store/account_check.h"
#include "store/index_page.h"
#include "store/key_index.h"
#include "store/store.h"
#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm::testing {

// The files of a crash copied to another directory are other files: a
// journal among them is made to name the pair there (device, inode, birth
// time at offsets 29 and 53 of its header, whose checksum closes it at 85,
// or at 77 in a journal of the layout before), as it named the pair where
// the crash was. A journal of a pair still being made is left as it is.
inline void JournalNamesFilesIn(const std::string& dir) {
  const std::string path = dir + "/QUELM.JNL";
  std::string journal = ReadFileBytes(path);
  size_t checksum_at = 0;
  if (journal.size() >= 89 && journal.compare(0, 8, "QMJRNL03") == 0) checksum_at = 85;
  if (journal.size() >= 81 && journal.compare(0, 8, "QMJRNL02") == 0) checksum_at = 77;
  if (checksum_at == 0) return;
  uint8_t* h = reinterpret_cast<uint8_t*>(&journal[0]);
  if (DecodeFixed32(h + 61) == 0 && DecodeFixed32(h + 65) == 0) return;
  auto store_u64 = [](uint8_t* p, uint64_t v) {
    EncodeFixed32(p, static_cast<uint32_t>(v));
    EncodeFixed32(p + 4, static_cast<uint32_t>(v >> 32));
  };
  const char* names[2] = {"/QUELM.DAT", "/QUELM.NDX"};
  const size_t at[2] = {29, 53};
  for (int which = 0; which < 2; ++which) {
    struct statx st;
    if (statx(AT_FDCWD, (dir + names[which]).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return;
    store_u64(h + at[which], makedev(st.stx_dev_major, st.stx_dev_minor));
    store_u64(h + at[which] + 8, st.stx_ino);
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    store_u64(h + at[which] + 16,
              born ? static_cast<uint64_t>(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec : 0);
  }
  uint32_t fnv = 2166136261u;
  for (size_t i = 0; i < checksum_at; i++) fnv = (fnv ^ h[i]) * 16777619u;
  EncodeFixed32(h + checksum_at, fnv);
  WriteFileBytes(path, journal);
}

class RecordingScreen : public StoreReportScreen {
 public:
  std::vector<StoreErrorBox> boxes;
  int tones = 0, waits = 0, restores = 0;
  void Tone(int, int) override { tones++; }
  void ShowBox(const StoreErrorBox& box) override {
    boxes.push_back(box);
    // Death tests see the box on standard error.
    fprintf(stderr, "BOX %s|%s|%d\n", box.ErrorLine.c_str(), box.StatusLine.c_str(),
            box.StatusColumn);
  }
  void WaitForKey() override { waits++; }
  void Restore() override { restores++; }
};

// One store per test, on the fake platform.
struct StoreFixture {
  FakePlatform os;
  RecordingScreen screen;
  Store st;
  StoreFixture() {
    os.clock.year = 1994;
    os.clock.month = 3;
    os.clock.day = 7;
    os.clock.hour = 9;
    os.clock.minute = 5;
    os.clock.second = 3;
    InitStore(st, os, &screen);
  }
};

// An index page for building files: items of (key, record number, right child).
struct TestItem {
  std::string key;
  int32_t rec = 0;
  int32_t right = 0;
};
struct TestPage {
  int32_t left = 0;
  std::vector<TestItem> items;
};

// Record 0 of a record file of record length L: the header, then zeros.
inline std::string RecordFileHeaderBytes(int32_t free_head, int32_t free_count, int32_t root, uint16_t length) {
  std::string bytes(length, '\0');
  EncodeRecordFileHeader({free_head, free_count, root, length}, reinterpret_cast<uint8_t*>(&bytes[0]));
  return bytes;
}

// The bytes of an index file with key length K holding these pages (page 1 first).
inline std::string IndexFileBytes(uint8_t k, int32_t root, const std::vector<TestPage>& pages,
                                  int32_t free_head = -1, int32_t free_count = 0) {
  const size_t page_size = PageSize(k);
  std::string bytes((pages.size() + 1) * page_size, '\0');
  uint8_t* b = reinterpret_cast<uint8_t*>(&bytes[0]);
  EncodeRecordFileHeader({free_head, free_count, root, PageSize(k)}, b);
  for (size_t p = 0; p < pages.size(); p++) {
    uint8_t* page = b + (p + 1) * page_size;
    page[kItemCountAt] = static_cast<uint8_t>(pages[p].items.size());
    EncodeFixedInt32(page + kLeftChildAt, pages[p].left);
    for (size_t i = 0; i < pages[p].items.size(); i++) {
      uint8_t* item = page + kFirstItemAt + i * ItemSizeFor(k);
      const TestItem& it = pages[p].items[i];
      SetItemRecNo(item, it.rec);
      SetItemRightChild(item, it.right);
      SetItemKey(item, reinterpret_cast<const uint8_t*>(it.key.data()), static_cast<int>(it.key.size()));
    }
  }
  return bytes;
}

inline std::string NumberedKey(int i) {
  char text[16];
  snprintf(text, sizeof text, "K%05d", i);
  return text;
}

// A leaf of keys first..last (record number = key number).
inline TestPage Leaf(int first, int last) {
  TestPage page;
  for (int i = first; i <= last; i++) page.items.push_back({NumberedKey(i), i, 0});
  return page;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The error code on line 3 of QMSTORE.ERR in dir, or -1.
inline int ReportedCode(const TempDir& dir) {
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(dir / "QMSTORE.ERR"));
  if (lines.size() < 3 || lines[2].compare(0, 6, "Error ") != 0) return -1;
  return std::atoi(lines[2].c_str() + 6);
}

}  // namespace quelm::testing

// Runs statement in a child whose current directory is dir (where QMSTORE.ERR
// goes) and expects the fatal report's ending: exit code 0 after the hook,
// which the statement's store is to print as "hook ran".
#define EXPECT_STORE_FATAL(dir, statement)                                        \
  EXPECT_EXIT(                                                                    \
      {                                                                           \
        if (chdir((dir).path().c_str()) != 0) abort();                            \
        statement;                                                                \
        fprintf(stderr, "returned\n");                                            \
        exit(3);                                                                  \
      },                                                                          \
      ::testing::ExitedWithCode(0), "hook ran")
