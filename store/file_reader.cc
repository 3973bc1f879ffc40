// Reading and checking store files without the store's fatal report.
#include "store/file_reader.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "common/coding.h"
#include "store/key_index.h"
#include "store/store.h"

namespace quelm {

bool DecodeIndexPage(const uint8_t* bytes, uint8_t key_length, IndexPage* page,
                     std::string* problem) {
  const int item_size = key_length + 9;
  page->ItemCount = bytes[0];
  page->LeftChild = DecodeFixedInt32(bytes + 1);
  page->Items.clear();
  if (page->ItemCount > PageItems) {
    *problem = "item count " + std::to_string(page->ItemCount) + " above 52";
    return false;
  }
  for (int i = 0; i < page->ItemCount; i++) {
    const uint8_t* item = bytes + 5 + i * item_size;
    IndexItem it;
    it.RecNo = DecodeFixedInt32(item);
    it.RightChild = DecodeFixedInt32(item + 4);
    const int len = item[8];
    if (len > key_length) {
      *problem = "key of item " + std::to_string(i + 1) + " longer than " +
                 std::to_string(key_length);
      return false;
    }
    it.Key.assign(reinterpret_cast<const char*>(item + 9), len);
    page->Items.push_back(std::move(it));
  }
  return true;
}

int StoreFileReader::Open(Platform& os, const std::string& path) {
  int rc = os.OpenFile(path, OpenMode::kRead, &file_);
  if (rc != 0) return rc;
  rc = file_->Size(&size_);
  if (rc != 0) return rc;
  uint8_t bytes[RecordFileHeaderSize];
  size_t got = 0;
  rc = file_->ReadAt(0, bytes, sizeof bytes, &got);
  if (rc != 0) return rc;
  if (got != sizeof bytes) return -1;
  header_ = DecodeRecordFileHeader(bytes);
  if (header_.RecordLength < MinRecordLength) return -1;
  return 0;
}

int32_t StoreFileReader::RecordCount() const {
  if (header_.RecordLength == 0) return 0;
  const uint64_t count = size_ / header_.RecordLength;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int StoreFileReader::ReadRecord(int32_t record_no, std::vector<uint8_t>* out) {
  out->assign(header_.RecordLength, 0);
  if (record_no < 0) return -1;
  size_t got = 0;
  const int rc = file_->ReadAt(static_cast<uint64_t>(record_no) * header_.RecordLength,
                               out->data(), out->size(), &got);
  if (rc != 0) return rc;
  return got == out->size() ? 0 : -1;
}

namespace {

// Walks the free chain; adds problems and the free records to *free_set.
void CheckFreeChain(StoreFileReader& reader, std::set<int32_t>* free_set,
                    std::vector<std::string>* problems) {
  const RecordFileHeader& h = reader.Header();
  std::vector<uint8_t> bytes;
  const FreeChainWalk walk = WalkFreeChain(
      h.FreeHead, h.FreeCount, reader.RecordCount(),
      [&](int32_t record_no, int32_t* next) {
        if (reader.ReadRecord(record_no, &bytes) != 0) return false;
        *next = DecodeFreeLink(bytes.data());
        return true;
      },
      [&](int32_t record_no) { return free_set->insert(record_no).second; });
  const std::string link = std::to_string(walk.link);
  switch (walk.fault) {
    case FreeChainFault::kNone: break;
    case FreeChainFault::kLinkOutside: problems->push_back("free chain link " + link + " outside the file"); break;
    case FreeChainFault::kLoop: problems->push_back("free chain loops at record " + link); break;
    case FreeChainFault::kUnreadable: problems->push_back("free record " + link + " cannot be read"); break;
    case FreeChainFault::kCountDiffers:
      problems->push_back("free count " + std::to_string(h.FreeCount) + " but " + std::to_string(walk.length) +
                          " records in the free chain");
      break;
  }
}

// Opens a file for a check and holds its header's record length against
// want. False, with the problem added, when the rest of the check cannot go
// on; a length that is no whole number of records is added and the check goes
// on. what names the record length ("page size"), unit the records ("pages").
bool OpenForCheck(Platform& os, const std::string& path, uint16_t want, const char* what,
                  const char* unit, StoreFileReader* reader, std::vector<std::string>* problems) {
  const int rc = reader->Open(os, path);
  if (rc != 0) {
    problems->push_back(rc > 0 ? "cannot open: " + ErrorText(rc) : "no header");
    return false;
  }
  if (reader->Header().RecordLength != want) {
    problems->push_back(std::string(what) + " " + std::to_string(reader->Header().RecordLength) +
                        ", expected " + std::to_string(want));
    return false;
  }
  if (reader->FileSize() % want != 0) {
    problems->push_back(std::string("file length not a whole number of ") + unit);
  }
  return true;
}

struct TreeWalk {
  StoreFileReader* reader;
  uint8_t key_length;
  bool allow_duplicates;
  std::set<int32_t> seen;
  std::set<int32_t> free_set;
  int leaf_depth = -1;
  bool have_last = false;
  IndexEntry last;
  std::vector<IndexEntry>* entries;
  std::vector<std::string>* problems;

  void Problem(int32_t page_no, const std::string& text) {
    problems->push_back("page " + std::to_string(page_no) + ": " + text);
  }

  void Visit(const IndexItem& item, int32_t page_no) {
    IndexEntry e{item.Key, item.RecNo};
    if (have_last) {
      const int order = CompareEntries(
          reinterpret_cast<const uint8_t*>(last.Key.data()), static_cast<int>(last.Key.size()),
          last.RecNo, reinterpret_cast<const uint8_t*>(e.Key.data()),
          static_cast<int>(e.Key.size()), e.RecNo, allow_duplicates);
      if (order >= 0) Problem(page_no, "key \"" + e.Key + "\" out of order");
    }
    last = e;
    have_last = true;
    if (entries != nullptr) entries->push_back(e);
  }

  void Walk(int32_t page_no, int depth, bool is_root) {
    if (page_no < 1 || page_no >= reader->RecordCount()) {
      Problem(page_no, "outside the file");
      return;
    }
    if (!seen.insert(page_no).second) {
      Problem(page_no, "reached twice");
      return;
    }
    if (free_set.count(page_no) != 0) Problem(page_no, "in use and in the free chain");
    std::vector<uint8_t> bytes;
    if (reader->ReadRecord(page_no, &bytes) != 0) {
      Problem(page_no, "cannot be read");
      return;
    }
    IndexPage page;
    std::string problem;
    if (!DecodeIndexPage(bytes.data(), key_length, &page, &problem)) {
      Problem(page_no, problem);
      return;
    }
    if (!is_root && page.ItemCount < HalfPage) {
      Problem(page_no, std::to_string(page.ItemCount) + " items, fewer than 26");
    }
    if (page.ItemCount == 0) Problem(page_no, "no items");
    const bool leaf = page.LeftChild == 0;
    if (leaf) {
      if (leaf_depth == -1) leaf_depth = depth;
      if (depth != leaf_depth) Problem(page_no, "leaf at another depth");
      for (const IndexItem& item : page.Items) {
        if (item.RightChild != 0) Problem(page_no, "leaf with a child");
        Visit(item, page_no);
      }
      return;
    }
    Walk(page.LeftChild, depth + 1, false);
    for (const IndexItem& item : page.Items) {
      if (item.RightChild == 0) {
        Problem(page_no, "inner page with a missing child");
        continue;
      }
      Visit(item, page_no);
      Walk(item.RightChild, depth + 1, false);
    }
  }
};

}  // namespace

std::vector<std::string> CheckIndexFile(Platform& os, const std::string& path,
                                        uint8_t key_length, bool allow_duplicates,
                                        std::vector<IndexEntry>* entries) {
  std::vector<std::string> problems;
  StoreFileReader reader;
  if (!OpenForCheck(os, path, PageSize(key_length), "page size", "pages", &reader, &problems)) {
    return problems;
  }
  TreeWalk walk;
  walk.reader = &reader;
  walk.key_length = key_length;
  walk.allow_duplicates = allow_duplicates;
  walk.entries = entries;
  walk.problems = &problems;
  CheckFreeChain(reader, &walk.free_set, &problems);
  if (reader.Header().RootPage != 0) walk.Walk(reader.Header().RootPage, 1, true);
  const int32_t pages = reader.RecordCount() - 1;
  const int32_t accounted = static_cast<int32_t>(walk.seen.size() + walk.free_set.size());
  if (problems.empty() && accounted != pages) {
    problems.push_back(std::to_string(pages - accounted) + " pages neither in the tree nor free");
  }
  return problems;
}

std::vector<std::string> CheckRecordFile(Platform& os, const std::string& path,
                                         uint16_t record_length) {
  std::vector<std::string> problems;
  StoreFileReader reader;
  if (!OpenForCheck(os, path, record_length, "record length", "records", &reader, &problems)) {
    return problems;
  }
  std::set<int32_t> free_set;
  CheckFreeChain(reader, &free_set, &problems);
  return problems;
}

}  // namespace quelm
