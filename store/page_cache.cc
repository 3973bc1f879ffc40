// The page cache shared by all open indexes: 27 slots, least recently used
// first, changed pages written back on eviction and on flush or close. A
// slot is found through a small hash table of (index, page number), not by
// looking at every slot.
//
// Pages are checked as they first come in from the disk, so that the tree
// code can trust ItemCount, key lengths, key order and child page numbers. A
// page read again after its slot was reused is not checked again: since the
// open its bytes on disk are the ones checked or the ones this cache wrote.
// So a search or a walk, which changes no page, reads such a page in place
// in the file's mapping (ReadPage) instead of copying it into a slot; pages
// that change always come into a slot.
#include <cassert>
#include <cstring>
#include <vector>

#include "store/page.h"
#include "store/record_file.h"

namespace quelm {

namespace {

int BucketOf(const KeyIndex* owner, int32_t page_no) {
  const uint64_t h = (reinterpret_cast<uintptr_t>(owner) >> 4) * 0x9E3779B97F4A7C15ull +
                     static_cast<uint32_t>(page_no) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<int>(h >> 58);  // 64 buckets
}
static_assert(CacheBuckets == 64, "BucketOf gives six bits");

// The slot takes the page: it joins its bucket.
void Bind(Store& st, int slot, KeyIndex& owner, int32_t page_no) {
  CacheSlot& s = st.Cache.Slots[slot];
  s.Owner = &owner;
  s.PageNo = page_no;
  s.Dirty = false;
  int8_t& head = st.Cache.Buckets[BucketOf(&owner, page_no)];
  s.NextInBucket = head;
  head = static_cast<int8_t>(slot);
}

// The slot holds no page any more: it leaves its bucket.
void Unbind(Store& st, int slot) {
  CacheSlot& s = st.Cache.Slots[slot];
  if (s.Owner == nullptr) return;
  int8_t* link = &st.Cache.Buckets[BucketOf(s.Owner, s.PageNo)];
  while (*link != slot) link = &st.Cache.Slots[*link].NextInBucket;
  *link = s.NextInBucket;
  s.NextInBucket = -1;
  s.Owner = nullptr;
  s.Dirty = false;
}

int FindSlot(const Store& st, const KeyIndex& ix, int32_t page_no) {
  for (int slot = st.Cache.Buckets[BucketOf(&ix, page_no)]; slot != -1;
       slot = st.Cache.Slots[slot].NextInBucket) {
    const CacheSlot& s = st.Cache.Slots[slot];
    if (s.PageNo == page_no && s.Owner == &ix) return slot;
  }
  return -1;
}

void SetChecked(KeyIndex& ix, int32_t page_no, bool checked) {
  std::vector<bool>& pages = ix.CheckedPages;
  const size_t at = static_cast<size_t>(page_no);
  if (at >= pages.size()) {
    if (!checked) return;
    pages.resize(at + 1 + at / 4, false);
  }
  pages[at] = checked;
}

bool IsChecked(const KeyIndex& ix, int32_t page_no) {
  const size_t at = static_cast<size_t>(page_no);
  return at < ix.CheckedPages.size() && ix.CheckedPages[at];
}

// The page kept in place may change or move from here on.
void ForgetInPlace(KeyIndex& ix) { ix.InPlacePage = nullptr; }

void TouchSlot(Store& st, int slot) {
  uint8_t* order = st.Cache.SlotOrder;
  // The tree code fetches the same page again and again.
  if (order[CacheSlots - 1] == slot) return;
  const void* at = std::memchr(order, slot, CacheSlots - 1);
  assert(at != nullptr);  // SlotOrder holds every slot once
  const int pos = static_cast<int>(static_cast<const uint8_t*>(at) - order);
  std::memmove(order + pos, order + pos + 1, static_cast<size_t>(CacheSlots - 1 - pos));
  order[CacheSlots - 1] = static_cast<uint8_t>(slot);
}

void WriteBack(Store& st, CacheSlot& slot) {
  if (slot.Owner != nullptr && slot.Dirty) {
    ForgetInPlace(*slot.Owner);
    PackPage(slot.Image, slot.Owner->KeyLength);
    WriteRecord(st, slot.Owner->Pages, slot.PageNo, slot.Image);
    slot.Dirty = false;
    SetChecked(*slot.Owner, slot.PageNo, true);
  }
}

// Takes the least recently used slot, its page written back first.
int TakeOldestSlot(Store& st) {
  const int slot = st.Cache.SlotOrder[0];
  WriteBack(st, st.Cache.Slots[slot]);
  Unbind(st, slot);
  return slot;
}

// The rules of a page (index_page.h), and a root that is a leaf the only
// page in use: a root moved onto a page below it hides the rest of the tree.
bool PageIsSound(const KeyIndex& ix, int32_t page_no, const uint8_t* page) {
  PageContext context;
  context.key_length = ix.KeyLength;
  context.is_root = page_no == ix.Root;
  context.page_count = ix.Pages.RecordCount;
  context.allow_duplicates = ix.AllowDuplicates;
  if (FirstBrokenRule(IndexPageView::InCache(page), context).rule != PageRule::kSound) return false;
  return !(context.is_root && LeftChild(page) == 0 && CountUsedRecords(ix.Pages) != 1);
}

}  // namespace

void PackPage(uint8_t* page, int key_length) {
  const int packed = ItemSizeFor(key_length);
  if (packed == ItemSize) return;
  for (int i = 1; i <= PageItems; i++) {
    std::memmove(page + kFirstItemAt + (i - 1) * packed, Item(page, i), packed);
  }
}

void UnpackPage(uint8_t* page, int key_length) {
  const int packed = ItemSizeFor(key_length);
  if (packed == ItemSize) return;
  for (int i = PageItems; i >= 1; i--) {
    std::memmove(Item(page, i), page + kFirstItemAt + (i - 1) * packed, packed);
  }
}

int FetchPage(Store& st, KeyIndex& ix, int32_t page_no) {
  const int newest = st.Cache.SlotOrder[CacheSlots - 1];
  const CacheSlot& last = st.Cache.Slots[newest];
  if (last.PageNo == page_no && last.Owner == &ix) return newest;
  const int cached = FindSlot(st, ix, page_no);
  if (cached != -1) {
    TouchSlot(st, cached);
    return cached;
  }
  if (!ChildInFile(page_no, ix.Pages.RecordCount)) FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
  ForgetInPlace(ix);
  const int slot = TakeOldestSlot(st);
  CacheSlot& s = st.Cache.Slots[slot];
  ReadRecord(st, ix.Pages, page_no, s.Image);
  UnpackPage(s.Image, ix.KeyLength);
  if (!IsChecked(ix, page_no)) {
    if (!PageIsSound(ix, page_no, s.Image)) FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
    SetChecked(ix, page_no, true);
  }
  Bind(st, slot, ix, page_no);
  TouchSlot(st, slot);
  return slot;
}

const uint8_t* ReadPage(Store& st, KeyIndex& ix, int32_t page_no) {
  const int newest = st.Cache.SlotOrder[CacheSlots - 1];
  const CacheSlot& last = st.Cache.Slots[newest];
  if (last.PageNo == page_no && last.Owner == &ix) return last.Image;
  // Kept only while no slot holds it: a page comes into a slot by a fetch
  // or an allocation, and both forget it.
  if (ix.InPlacePage != nullptr && ix.InPlacePageNo == page_no) return ix.InPlacePage;
  const int cached = FindSlot(st, ix, page_no);
  if (cached != -1) {
    TouchSlot(st, cached);
    return st.Cache.Slots[cached].Image;
  }
  // A page checked since the open holds on disk what was checked or what
  // this cache wrote: read in place it needs neither a slot nor a copy. Only
  // a page of the longest key has the cache's form on disk.
  RecordFile& f = ix.Pages;
  if (ix.KeyLength == MaxKeyLength && IsChecked(ix, page_no) &&
      ChildInFile(page_no, f.RecordCount) && f.Held.empty()) {
    // A read that fails drops the mapping, the kept page's with it.
    ForgetInPlace(ix);
    const uint8_t* bytes =
        f.file->InPlace(static_cast<uint64_t>(page_no) * f.RecordLength, f.RecordLength);
    if (bytes != nullptr) {
      ix.InPlacePageNo = page_no;
      ix.InPlacePage = bytes;
      return bytes;
    }
  }
  return SlotImage(st, FetchPage(st, ix, page_no));
}

namespace {

// The page's first and last entries held against the bounds: outside them
// the file is damaged (1006). The page's own keys ascend (checked as it was
// read): its ends suffice.
void CheckBounds(Store& st, KeyIndex& ix, int32_t page_no, const uint8_t* page,
                 const PageBounds& bounds) {
  const int count = ItemCount(page);
  const uint8_t* lower = bounds.has_lower ? bounds.lower : nullptr;
  const uint8_t* upper = bounds.has_upper ? bounds.upper : nullptr;
  if (count > 0 && (!ItemWithinBounds(Item(page, 1), lower, nullptr, ix.AllowDuplicates) ||
                    !ItemWithinBounds(Item(page, count), nullptr, upper, ix.AllowDuplicates))) {
    FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
  }
}

}  // namespace

const uint8_t* ReadBoundedPage(Store& st, KeyIndex& ix, int32_t page_no, const PageBounds& bounds) {
  const uint8_t* page = ReadPage(st, ix, page_no);
  CheckBounds(st, ix, page_no, page, bounds);
  return page;
}

PageBounds ChildBounds(const PageBounds& page_bounds, const uint8_t* page, int r) {
  PageBounds child;
  child.has_lower = r > 0 || page_bounds.has_lower;
  if (r > 0) {
    CopyItem(child.lower, Item(page, r));
  } else if (page_bounds.has_lower) {
    CopyItem(child.lower, page_bounds.lower);
  }
  child.has_upper = r < ItemCount(page) || page_bounds.has_upper;
  if (r < ItemCount(page)) {
    CopyItem(child.upper, Item(page, r + 1));
  } else if (page_bounds.has_upper) {
    CopyItem(child.upper, page_bounds.upper);
  }
  return child;
}

int FetchBoundedPage(Store& st, KeyIndex& ix, int32_t page_no, const PageBounds& bounds) {
  const int slot = FetchPage(st, ix, page_no);
  CheckBounds(st, ix, page_no, SlotImage(st, slot), bounds);
  return slot;
}

int AllocatePage(Store& st, KeyIndex& ix, int32_t& page_no) {
  ForgetInPlace(ix);
  const int slot = TakeOldestSlot(st);
  ClaimRecord(st, ix.Pages, page_no);
  Bind(st, slot, ix, page_no);
  TouchSlot(st, slot);
  return slot;
}

void ReleasePage(Store& st, int slot) {
  CacheSlot& s = st.Cache.Slots[slot];
  KeyIndex* owner = s.Owner;
  const int32_t page_no = s.PageNo;
  ForgetInPlace(*owner);
  Unbind(st, slot);
  // A freed page holds a free-chain link, not a page: it is checked again
  // should anything lead to it.
  SetChecked(*owner, page_no, false);
  FreeRecord(st, owner->Pages, page_no);
}

void FlushPages(Store& st, KeyIndex& ix) {
  ForgetInPlace(ix);
  for (int i = 0; i < CacheSlots; i++) {
    CacheSlot& s = st.Cache.Slots[i];
    if (s.Owner != &ix) continue;
    WriteBack(st, s);
    Unbind(st, i);
  }
  ix.Pages.RootPage = ix.Root;
}

void DropPages(Store& st, KeyIndex& ix) {
  for (int i = 0; i < CacheSlots; i++) {
    if (st.Cache.Slots[i].Owner == &ix) Unbind(st, i);
  }
  ix.CheckedPages.clear();
  ForgetInPlace(ix);
}

}  // namespace quelm
