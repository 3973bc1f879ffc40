// The page cache shared by all open indexes: 27 slots, least recently used
// first, changed pages written back on eviction and on flush or close.
//
// Pages are checked as they come in from the disk, so that the tree code can
// trust ItemCount, key lengths, key order and child page numbers.
#include <cstring>

#include "store/page.h"
#include "store/record_file.h"

namespace quelm {

namespace {

void TouchSlot(Store& st, int slot) {
  uint8_t* order = st.Cache.SlotOrder;
  // The tree code fetches the same page again and again.
  if (order[CacheSlots - 1] == slot) return;
  const void* at = std::memchr(order, slot, CacheSlots - 1);
  const int pos = static_cast<int>(static_cast<const uint8_t*>(at) - order);
  std::memmove(order + pos, order + pos + 1, static_cast<size_t>(CacheSlots - 1 - pos));
  order[CacheSlots - 1] = static_cast<uint8_t>(slot);
}

void PackPage(uint8_t* page, int key_length) {
  const int packed = key_length + 9;
  if (packed == ItemSize) return;
  for (int i = 1; i <= PageItems; i++) {
    std::memmove(page + 5 + (i - 1) * packed, page + 5 + (i - 1) * ItemSize, packed);
  }
}

void UnpackPage(uint8_t* page, int key_length) {
  const int packed = key_length + 9;
  if (packed == ItemSize) return;
  for (int i = PageItems; i >= 1; i--) {
    std::memmove(page + 5 + (i - 1) * ItemSize, page + 5 + (i - 1) * packed, packed);
  }
}

void WriteBack(Store& st, CacheSlot& slot) {
  if (slot.Owner != nullptr && slot.Dirty) {
    PackPage(slot.Image, slot.Owner->KeyLength);
    WriteRecord(st, slot.Owner->Pages, slot.PageNo, slot.Image);
    slot.Dirty = false;
  }
}

// Takes the least recently used slot, its page written back first.
int TakeOldestSlot(Store& st) {
  const int slot = st.Cache.SlotOrder[0];
  CacheSlot& s = st.Cache.Slots[slot];
  WriteBack(st, s);
  s.Owner = nullptr;
  return slot;
}

bool ChildInFile(const RecordFile& pages, int32_t child) {
  return child >= 1 && child < pages.RecordCount;
}

// ItemCount at most 52 and, below the root, at least 26; a root with at
// least one item; keys no longer than K and strictly ascending; a leaf's
// children all 0 and an inner page's all inside the file.
bool PageIsSound(const KeyIndex& ix, int32_t page_no, const uint8_t* page) {
  const int count = ItemCount(page);
  if (count > PageItems) return false;
  if (page_no == ix.Root ? count == 0 : count < HalfPage) return false;
  const bool leaf = LeftChild(page) == 0;
  if (!leaf && !ChildInFile(ix.Pages, LeftChild(page))) return false;
  for (int i = 1; i <= count; i++) {
    const uint8_t* item = Item(page, i);
    if (ItemKeyLength(item) > ix.KeyLength) return false;
    const int32_t child = ItemRightChild(item);
    if (leaf ? child != 0 : !ChildInFile(ix.Pages, child)) return false;
    if (i > 1 && CompareItems(ix, Item(page, i - 1), item) >= 0) return false;
  }
  return true;
}

}  // namespace

int FetchPage(Store& st, KeyIndex& ix, int32_t page_no) {
  const int newest = st.Cache.SlotOrder[CacheSlots - 1];
  const CacheSlot& last = st.Cache.Slots[newest];
  if (last.PageNo == page_no && last.Owner == &ix) return newest;
  for (int i = 0; i < CacheSlots; i++) {
    const CacheSlot& s = st.Cache.Slots[i];
    if (s.PageNo == page_no && s.Owner == &ix) {
      TouchSlot(st, i);
      return i;
    }
  }
  if (!ChildInFile(ix.Pages, page_no)) FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
  const int slot = TakeOldestSlot(st);
  CacheSlot& s = st.Cache.Slots[slot];
  ReadRecord(st, ix.Pages, page_no, s.Image);
  UnpackPage(s.Image, ix.KeyLength);
  if (!PageIsSound(ix, page_no, s.Image)) FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
  s.Owner = &ix;
  s.PageNo = page_no;
  s.Dirty = false;
  TouchSlot(st, slot);
  return slot;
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
  const uint8_t* page = SlotImage(st, slot);
  const int count = ItemCount(page);
  // The page's own keys ascend (checked as it was read): its ends suffice.
  if (count > 0 && ((bounds.has_lower && CompareItems(ix, bounds.lower, Item(page, 1)) >= 0) ||
                    (bounds.has_upper && CompareItems(ix, Item(page, count), bounds.upper) >= 0))) {
    FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
  }
  return slot;
}

int AllocatePage(Store& st, KeyIndex& ix, int32_t& page_no) {
  const int slot = TakeOldestSlot(st);
  ClaimRecord(st, ix.Pages, page_no);
  CacheSlot& s = st.Cache.Slots[slot];
  s.Owner = &ix;
  s.PageNo = page_no;
  s.Dirty = false;
  TouchSlot(st, slot);
  return slot;
}

void ReleasePage(Store& st, int slot) {
  CacheSlot& s = st.Cache.Slots[slot];
  KeyIndex* owner = s.Owner;
  s.Owner = nullptr;
  s.Dirty = false;
  FreeRecord(st, owner->Pages, s.PageNo);
}

void FlushPages(Store& st, KeyIndex& ix) {
  for (int i = 0; i < CacheSlots; i++) {
    CacheSlot& s = st.Cache.Slots[i];
    if (s.Owner != &ix) continue;
    WriteBack(st, s);
    s.Owner = nullptr;
  }
  ix.Pages.RootPage = ix.Root;
}

void DropPages(Store& st, KeyIndex& ix) {
  for (int i = 0; i < CacheSlots; i++) {
    CacheSlot& s = st.Cache.Slots[i];
    if (s.Owner == &ix) {
      s.Owner = nullptr;
      s.Dirty = false;
    }
  }
}

}  // namespace quelm
