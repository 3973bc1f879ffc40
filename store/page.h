// A page image in the cache's in-memory form: the layout of index_page.h with
// items ItemSize bytes apart whatever the key length. Items are numbered from
// 1, as in the tree algorithms.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/coding.h"
#include "store/index_page.h"
#include "store/key_index.h"
#include "store/store.h"

namespace quelm {

inline int ItemCount(const uint8_t* page) { return IndexPageView::InCache(page).ItemCount(); }
inline void SetItemCount(uint8_t* page, int count) { page[kItemCountAt] = static_cast<uint8_t>(count); }
inline int32_t LeftChild(const uint8_t* page) { return IndexPageView::InCache(page).LeftChild(); }
inline void SetLeftChild(uint8_t* page, int32_t child) { EncodeFixedInt32(page + kLeftChildAt, child); }

inline uint8_t* Item(uint8_t* page, int i) { return page + kFirstItemAt + (i - 1) * ItemSize; }
inline const uint8_t* Item(const uint8_t* page, int i) { return IndexPageView::InCache(page).Item(i); }

inline void CopyItem(uint8_t* to, const uint8_t* from) { std::memmove(to, from, ItemSize); }

// Moves items first..last of a page by `by` places (positive: up).
inline void MoveItems(uint8_t* page, int first, int last, int by) {
  if (last < first) return;
  std::memmove(Item(page, first + by), Item(page, first),
               static_cast<size_t>(last - first + 1) * ItemSize);
}

// The child left of item i+1: LeftChild for 0, else item i's RightChild.
inline int32_t ChildAt(const uint8_t* page, int i) { return IndexPageView::InCache(page).Child(i); }

// CompareEntries of two items of an index's pages.
inline int CompareItems(const KeyIndex& ix, const uint8_t* a, const uint8_t* b) {
  return CompareItems(a, b, ix.AllowDuplicates);
}

// The items of its parents that bound a page: every entry of the page lies
// strictly between them. At the tree's edge a bound is absent. Copies, so
// that no eviction can change them under a descent.
struct PageBounds {
  uint8_t lower[ItemSize];
  uint8_t upper[ItemSize];
  bool has_lower = false;
  bool has_upper = false;
};

// The bounds of the child left of item r + 1 of a page (r from 0) that lies
// within page_bounds: its parent's items r and r + 1 where they exist.
PageBounds ChildBounds(const PageBounds& page_bounds, const uint8_t* page, int r);

// FetchPage, then the page's first and last entries held against the bounds:
// outside them the file is damaged (1006).
int FetchBoundedPage(Store& st, KeyIndex& ix, int32_t page_no, const PageBounds& bounds);

// A page to read, not to change: its slot's image when it is in the cache,
// else, when checked since the open, its bytes in place in the file's
// mapping, else FetchPage's slot. Valid until the next fetch, read or
// allocation of a page, as a slot is.
const uint8_t* ReadPage(Store& st, KeyIndex& ix, int32_t page_no);
// ReadPage, then the page's ends held against the bounds, as FetchBoundedPage.
const uint8_t* ReadBoundedPage(Store& st, KeyIndex& ix, int32_t page_no, const PageBounds& bounds);

// The page cache (page_cache.cc). Slot numbers are 0-based.
int FetchPage(Store& st, KeyIndex& ix, int32_t page_no);
int AllocatePage(Store& st, KeyIndex& ix, int32_t& page_no);
inline void MarkDirty(Store& st, int slot) { st.Cache.Slots[slot].Dirty = true; }
void ReleasePage(Store& st, int slot);
void FlushPages(Store& st, KeyIndex& ix);
// Forgets, without writing, every slot of an index whose handle is cleared.
void DropPages(Store& st, KeyIndex& ix);
inline uint8_t* SlotImage(Store& st, int slot) { return st.Cache.Slots[slot].Image; }
// A page in the cache holds its items at ItemSize apart; in the file, at the
// item size of its key length. PackPage turns a cached page into the bytes
// written to the file, UnpackPage the bytes read back into a cached page.
void PackPage(uint8_t* page, int key_length);
void UnpackPage(uint8_t* page, int key_length);

// Searches a page for (key, rec). Found: *m is the item. Otherwise *r is the
// item after which the entry would lie (0: before item 1).
bool SearchPage(const KeyIndex& ix, const uint8_t* page, const uint8_t* key, int len, int32_t rec,
                int* m, int* r);

}  // namespace quelm

namespace quelm {

// The exact search of LocateKey for a key given by bytes (cut to K by
// length, the caller's text untouched); sets the position.
bool ExactSearch(Store& st, KeyIndex& ix, const uint8_t* key, int len, int32_t& record_no);

}  // namespace quelm
