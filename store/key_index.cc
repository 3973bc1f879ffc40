// Opening and closing an index, the key order, and the searches and steps
// through it. The changes to the tree are in tree_update.cc.
#include "store/key_index.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "store/page.h"
#include "store/record_file_internal.h"

namespace quelm {

namespace {

void ClearIndex(Store& st, KeyIndex& ix) {
  // Slots still naming this handle would pass for pages of the new file.
  DropPages(st, ix);
  ix.AllowDuplicates = false;
  ix.KeyLength = 0;
  ix.Root = 0;
  ix.PathDepth = 0;
  for (PathEntry& e : ix.Path) e = PathEntry();
}

// Adds page_no to the path as the next level, standing before its item 1. The depth is tested
// before it grows, so Path is never written past its last element, and child links that run in a
// circle end in error 1006 instead of an endless descent.
void EnterLevel(Store& st, KeyIndex& ix, int32_t page_no) {
  if (ix.PathDepth >= MaxTreeDepth) FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
  ix.PathDepth++;
  ix.Path[ix.PathDepth].PageNo = page_no;
  ix.Path[ix.PathDepth].ItemPos = 0;
}

void ReturnItem(const uint8_t* item, int32_t& record_no, std::string& key) {
  record_no = ItemRecNo(item);
  // Into the key's own buffer: a walk allocates nothing per step. Keys of
  // one length (most names of a page) go by a plain copy.
  const char* bytes = reinterpret_cast<const char*>(ItemKey(item));
  const size_t len = static_cast<size_t>(ItemKeyLength(item));
  if (key.size() == len) {
    std::memcpy(&key[0], bytes, len);
  } else {
    key.assign(bytes, len);
  }
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The entry at the position before a step: the step's entry must lie beyond
// it in key order, or a page holds keys outside its parent's bounds.
struct Neighbour {
  // A copy, not a pointer: the step fetches further pages, and the slot this one lies in may be
  // reused meanwhile.
  uint8_t item[ItemSize];
  bool present = false;
  void Take(const uint8_t* page, int item_pos) {
    present = item_pos >= 1 && item_pos <= ItemCount(page);
    if (present) CopyItem(item, Item(page, item_pos));
  }
};

}  // namespace

void TrimKey(std::string& key, uint8_t key_length) {
  if (key.size() > key_length) key.resize(key_length);
}

// Binary search in which an equal item moves both ends, so that lo - hi ends at 2 on a hit and 1
// on a miss. Of three items, a key equal to item 2 gives hi 1 and lo 3; one between items 2 and 3
// gives lo 3 and hi 2, so r is 2. An empty page gives r 0. After a hit r is m - 1, so a caller
// must go by m.
bool SearchPage(const KeyIndex& ix, const uint8_t* page, const uint8_t* key, int len, int32_t rec,
                int* m, int* r) {
  int lo = 1;
  int hi = ItemCount(page);
  assert(hi <= PageItems);  // every page in the cache passed PageIsSound
  int mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const uint8_t* item = Item(page, mid);
    const int order = CompareEntries(key, len, rec, ItemKey(item), ItemKeyLength(item), ItemRecNo(item),
                                     ix.AllowDuplicates);
    if (order <= 0) hi = mid - 1;
    if (order >= 0) lo = mid + 1;
  }
  *m = mid;
  *r = hi;
  return lo - hi > 1;
}

bool CreateKeyIndex(Store& st, KeyIndex& ix, const std::string& name, uint8_t key_length,
                    bool allow_duplicates) {
  return CreateKeyIndex(st, ix, name, key_length, allow_duplicates, nullptr);
}

bool CreateKeyIndex(Store& st, KeyIndex& ix, const std::string& name, uint8_t key_length,
                    bool allow_duplicates, int* refused) {
  ClearIndex(st, ix);
  const uint16_t page_size = PageSize(key_length);
  const int rc = CreateRecordFileRaw(st, ix.Pages, name, page_size);
  // Leaves before StoreError is set, so a refusal the caller asked to hear of raises no store
  // error.
  if (rc != 0 && refused != nullptr) {
    *refused = rc;
    ix.Pages.file.reset();
    return false;
  }
  st.StoreError = static_cast<uint16_t>(rc);
  if (key_length > MaxKeyLength) st.StoreError = kErrorKeyTooLong;
  CheckStoreError(st, ix.Pages, 0);
  InitialiseHeader(st, ix.Pages, page_size);
  ix.AllowDuplicates = allow_duplicates;
  ix.KeyLength = key_length;
  return true;
}

bool OpenKeyIndex(Store& st, KeyIndex& ix, const std::string& name, uint8_t key_length,
                  bool allow_duplicates, bool read_only) {
  ClearIndex(st, ix);
  const uint16_t page_size = PageSize(key_length);
  const int rc = OpenRecordFileRaw(st, ix.Pages, name, page_size, read_only);
  st.StoreError = static_cast<uint16_t>(rc);
  st.StoreOk = rc == 0;
  if (!st.StoreOk) return false;
  if (key_length > MaxKeyLength) {
    st.StoreError = kErrorKeyTooLong;
    CheckStoreError(st, ix.Pages, 0);
  }
  ReadHeader(st, ix.Pages, kErrorPageSizeDiffers);
  CheckHeaderAndFreeChain(st, ix.Pages);
  // Pages freed by merges, a purge's, can be many: the chain is walked ahead
  // of the claims, not whole at the first.
  ix.Pages.ProveChainAhead = true;
  const int32_t root = ix.Pages.RootPage;
  if (root != 0 && (root < 1 || root >= ix.Pages.RecordCount)) {
    FailStore(st, ix.Pages, 0, kErrorDamagedFile);
  }
  ix.AllowDuplicates = allow_duplicates;
  ix.KeyLength = key_length;
  ix.Root = root;
  ix.PathDepth = 0;
  ix.Pages.HeaderChecked = true;
  return true;
}

void CloseKeyIndex(Store& st, KeyIndex& ix) {
  if (!IsOpen(ix.Pages)) return;
  // The dirty pages must be written while the file is still open.
  FlushPages(st, ix);
  CloseRecordFile(st, ix.Pages);
}

void FlushKeyIndex(Store& st, KeyIndex& ix) {
  FlushPages(st, ix);
  FlushRecordFile(st, ix.Pages);
}

void ResetPosition(KeyIndex& ix) { ix.PathDepth = 0; }

int RecordsAhead(Store& st, KeyIndex& ix, int32_t* records, int n) {
  if (ix.PathDepth == 0) return 0;
  const PathEntry& e = ix.Path[ix.PathDepth];
  const uint8_t* page = ReadPage(st, ix, e.PageNo);
  int got = 0;
  for (int i = std::max(e.ItemPos, 1); i <= ItemCount(page) && got < n; i++) {
    records[got++] = ItemRecNo(Item(page, i));
  }
  return got;
}

// The exact search: on the entry when found, else on the last smaller entry
// or reset. The key is cut to K by length only; the caller's text is untouched.
bool ExactSearch(Store& st, KeyIndex& ix, const uint8_t* key, int len, int32_t& record_no) {
  len = std::min(len, static_cast<int>(ix.KeyLength));
  st.StoreOk = false;
  ix.PathDepth = 0;
  int32_t page_no = ix.Root;
  PageBounds bounds;
  int root_items = 0;
  while (page_no != 0 && !st.StoreOk) {
    EnterLevel(st, ix, page_no);
    const uint8_t* page = ReadBoundedPage(st, ix, page_no, bounds);
    if (ix.PathDepth == 1) root_items = ItemCount(page);
    // A tree of two levels is its root and the root's children, no page
    // more: a root that lost items hides the pages beyond them.
    if (ix.PathDepth == 2 && LeftChild(page) == 0 && CountUsedRecords(ix.Pages) != root_items + 2) {
      FailStore(st, ix.Pages, ix.Root, kErrorDamagedFile);
    }
    int m = 0, r = 0;
    if (SearchPage(ix, page, key, len, 0, &m, &r)) {
      record_no = ItemRecNo(Item(page, m));
      r = m;
      st.StoreOk = true;
    }
    page_no = ChildAt(page, r);
    if (page_no != 0 && !st.StoreOk) bounds = ChildBounds(bounds, page, r);
    ix.Path[ix.PathDepth].ItemPos = r;
  }
  if (!st.StoreOk && ix.PathDepth > 0) {
    while (ix.PathDepth > 1 && ix.Path[ix.PathDepth].ItemPos == 0) ix.PathDepth--;
    if (ix.Path[ix.PathDepth].ItemPos == 0) ix.PathDepth = 0;
  }
  return st.StoreOk;
}

bool LocateKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key) {
  TrimKey(key, ix.KeyLength);
  if (ExactSearch(st, ix, Bytes(key), static_cast<int>(key.size()), record_no)) return true;
  if (ix.AllowDuplicates) {
    // ReadNextKey overwrites key, so the wanted text is kept for the comparison. It fits because
    // key was cut to KeyLength, which opening holds to MaxKeyLength.
    uint8_t wanted[MaxKeyLength];
    const size_t len = key.size();
    std::memcpy(wanted, key.data(), len);
    if (ReadNextKey(st, ix, record_no, key)) {
      st.StoreOk = key.size() == len && std::memcmp(key.data(), wanted, len) == 0;
    }
  }
  return st.StoreOk;
}

bool SeekKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key) {
  TrimKey(key, ix.KeyLength);
  if (ExactSearch(st, ix, Bytes(key), static_cast<int>(key.size()), record_no)) return true;
  // The miss left the position on the last smaller entry, or reset, from where a step starts at
  // the tree's first entry. Either way the next entry is the first one beyond key.
  return ReadNextKey(st, ix, record_no, key);
}

bool ReadNextKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key) {
  if (ix.PathDepth > 0) {
    // Within a leaf: its keys ascend, as checked at its first read, so the
    // step needs no comparison with the entry before.
    PathEntry& e = ix.Path[ix.PathDepth];
    const uint8_t* page = ReadPage(st, ix, e.PageNo);
    if (e.ItemPos >= 1 && e.ItemPos < ItemCount(page) && LeftChild(page) == 0) {
      e.ItemPos++;
      ReturnItem(Item(page, e.ItemPos), record_no, key);
      st.StoreOk = true;
      return true;
    }
  }
  int32_t next = ix.Root;
  const uint8_t* page = nullptr;
  Neighbour previous;
  if (ix.PathDepth > 0) {
    const PathEntry& e = ix.Path[ix.PathDepth];
    page = ReadPage(st, ix, e.PageNo);
    previous.Take(page, e.ItemPos);
    next = ChildAt(page, std::min(e.ItemPos, ItemCount(page)));
  }
  while (next != 0) {
    EnterLevel(st, ix, next);
    page = ReadPage(st, ix, next);
    next = LeftChild(page);
  }
  if (ix.PathDepth > 0) {
    while (ix.PathDepth > 1 && ix.Path[ix.PathDepth].ItemPos >= ItemCount(page)) {
      ix.PathDepth--;
      page = ReadPage(st, ix, ix.Path[ix.PathDepth].PageNo);
    }
    PathEntry& e = ix.Path[ix.PathDepth];
    if (e.ItemPos < ItemCount(page)) {
      e.ItemPos++;
      if (previous.present && CompareItems(ix, previous.item, Item(page, e.ItemPos)) >= 0) {
        FailStore(st, ix.Pages, e.PageNo, kErrorDamagedFile);
      }
      ReturnItem(Item(page, e.ItemPos), record_no, key);
    } else {
      ix.PathDepth = 0;
    }
  }
  st.StoreOk = ix.PathDepth != 0;
  return st.StoreOk;
}

bool ReadPrevKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key) {
  int32_t next = ix.Root;
  const uint8_t* page = nullptr;
  Neighbour following;
  if (ix.PathDepth > 0) {
    PathEntry& e = ix.Path[ix.PathDepth];
    page = ReadPage(st, ix, e.PageNo);
    following.Take(page, e.ItemPos);
    e.ItemPos = std::min(e.ItemPos, ItemCount(page) + 1) - 1;
    next = e.ItemPos <= 0 ? (e.ItemPos == 0 ? LeftChild(page) : 0) : ChildAt(page, e.ItemPos);
    if (e.ItemPos < 0) e.ItemPos = 0;
  }
  while (next != 0) {
    page = ReadPage(st, ix, next);
    EnterLevel(st, ix, next);
    ix.Path[ix.PathDepth].ItemPos = ItemCount(page);
    next = ChildAt(page, ItemCount(page));
  }
  if (ix.PathDepth > 0) {
    while (ix.PathDepth > 1 && ix.Path[ix.PathDepth].ItemPos == 0) {
      ix.PathDepth--;
      page = ReadPage(st, ix, ix.Path[ix.PathDepth].PageNo);
    }
    const PathEntry& e = ix.Path[ix.PathDepth];
    if (e.ItemPos > 0) {
      if (following.present && CompareItems(ix, Item(page, e.ItemPos), following.item) >= 0) {
        FailStore(st, ix.Pages, e.PageNo, kErrorDamagedFile);
      }
      ReturnItem(Item(page, e.ItemPos), record_no, key);
    } else {
      ix.PathDepth = 0;
    }
  }
  st.StoreOk = ix.PathDepth != 0;
  return st.StoreOk;
}

}  // namespace quelm
