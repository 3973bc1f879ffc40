// Insertion with page splits and removal with borrowing and merging. Both
// work on the cached page images and mark them dirty; the disk sees them on
// eviction or flush.
//
// A slot stays valid only until the next fetch may evict it, so every step
// fetches its pages again by number after a descent. Pages fetched one after
// another are the most recently used, so a later fetch never evicts them.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "store/key_index.h"
#include "store/page.h"

namespace quelm {

namespace {

// State that one insertion carries through the recursion. record_no comes out as the number
// stored, or as that of the entry already present.
struct InsertWork {
  const uint8_t* key;
  int len;
  int32_t record_no;
  // When set, record_no is claimed from this file once the key's place is
  // found, so that a present key claims nothing.
  RecordFile* claim_from = nullptr;
  // When set, a present key leaves the position on its entry, as LocateKey.
  bool position_on_present = false;
  // Set while carried still needs a place in the page above. A page with room clears it; a split
  // leaves it set, with the median in carried.
  bool carry = false;
  uint8_t carried[ItemSize];
};

// The root is depth 1. Links in a damaged file can form a loop, which this bound ends, and Descend
// calls it before using depth as an index into Path.
void CheckDepth(Store& st, KeyIndex& ix, int32_t page_no, int depth) {
  if (depth > MaxTreeDepth) FailStore(st, ix.Pages, page_no, kErrorDamagedFile);
}

// Places the carried item after item r of the page, splitting a full page.
void PlaceAfter(Store& st, KeyIndex& ix, InsertWork& w, int32_t page_no, int r) {
  const int slot = FetchPage(st, ix, page_no);
  uint8_t* page = SlotImage(st, slot);
  const int count = ItemCount(page);
  assert(r >= 0 && r <= count);
  if (count < PageItems) {
    MoveItems(page, r + 1, count, 1);
    CopyItem(Item(page, r + 1), w.carried);
    SetItemCount(page, count + 1);
    w.carry = false;
  } else {
    // The 52 items and the carried one make 53: 26 stay, the median goes up and 26 move to the
    // fresh page. The cases differ in where the carried item falls.
    int32_t new_no = 0;
    const int new_slot = AllocatePage(st, ix, new_no);
    uint8_t* fresh = SlotImage(st, new_slot);
    uint8_t median[ItemSize];
    if (r < HalfPage) {
      // With r = 10, item 26 is the median, 27..52 go to the fresh page and 11..25 move up by one.
      // The median is saved first because that move writes over item 26.
      CopyItem(median, Item(page, HalfPage));
      std::memcpy(Item(fresh, 1), Item(page, HalfPage + 1), HalfPage * ItemSize);
      MoveItems(page, r + 1, HalfPage - 1, 1);
      CopyItem(Item(page, r + 1), w.carried);
    } else if (r == HalfPage) {
      CopyItem(median, w.carried);
      std::memcpy(Item(fresh, 1), Item(page, HalfPage + 1), HalfPage * ItemSize);
    } else {
      // With r = 30, rr is 4: item 27 is the median, 28..30 become fresh items 1..3, the carried
      // item is the 4th and 31..52 fill 5..26.
      const int rr = r - HalfPage;
      CopyItem(median, Item(page, HalfPage + 1));
      std::memcpy(Item(fresh, 1), Item(page, HalfPage + 2),
                  static_cast<size_t>(rr - 1) * ItemSize);
      CopyItem(Item(fresh, rr), w.carried);
      std::memcpy(Item(fresh, rr + 1), Item(page, r + 1),
                  static_cast<size_t>(PageItems - r) * ItemSize);
    }
    SetItemCount(page, HalfPage);
    SetItemCount(fresh, HalfPage);
    // Keys between the median and the first fresh item lie under the median's right child. That
    // link must be handed over before the next line replaces it with the new page number.
    SetLeftChild(fresh, ItemRightChild(median));
    SetItemRightChild(median, new_no);
    CopyItem(w.carried, median);
    MarkDirty(st, new_slot);
  }
  MarkDirty(st, slot);
}

void Descend(Store& st, KeyIndex& ix, InsertWork& w, int32_t page_no, const PageBounds& bounds,
             int depth) {
  if (page_no == 0) {
    if (w.claim_from != nullptr) ClaimRecord(st, *w.claim_from, w.record_no);
    w.carry = true;
    // Zeroing also gives the item right child 0, meaning no page below it.
    std::memset(w.carried, 0, ItemSize);
    SetItemRecNo(w.carried, w.record_no);
    SetItemKey(w.carried, w.key, w.len);
    return;
  }
  CheckDepth(st, ix, page_no, depth);
  const uint8_t* page = SlotImage(st, FetchBoundedPage(st, ix, page_no, bounds));
  int m = 0, r = 0;
  const bool found = SearchPage(ix, page, w.key, w.len, w.record_no, &m, &r);
  ix.Path[depth].PageNo = page_no;
  ix.Path[depth].ItemPos = found ? m : r;
  // Nothing has been changed yet, so a present key leaves the tree as it was; StoreOk false
  // carries that answer up.
  if (found) {
    st.StoreOk = false;
    w.carry = false;
    w.record_no = ItemRecNo(Item(page, m));
    ix.PathDepth = depth;
    return;
  }
  // The arguments are worked out from page before the call. Afterwards its slot may hold another
  // page, so PlaceAfter is given the number.
  Descend(st, ix, w, ChildAt(page, r), ChildBounds(bounds, page, r), depth + 1);
  if (w.carry) PlaceAfter(st, ix, w, page_no, r);
}

// State of one removal. record_no goes into the search with the key and comes out as the removed
// entry's number; underflow tells the level above that the page just handled has fewer than 26
// items.
struct RemoveWork {
  const uint8_t* key;
  int len;
  int32_t record_no;
  bool underflow = false;
};

// child (reached from parent's position r) has fallen to 25 items: borrow
// from a sibling through the parent, or merge with it.
void Rebalance(Store& st, KeyIndex& ix, RemoveWork& w, int32_t parent_no, int32_t child_no, int r,
               const PageBounds& parent_bounds) {
  const int parent_slot = FetchPage(st, ix, parent_no);
  const int child_slot = FetchPage(st, ix, child_no);
  uint8_t* parent = SlotImage(st, parent_slot);
  uint8_t* child = SlotImage(st, child_slot);
  const int parent_count = ItemCount(parent);
  // Only a damaged file gets here with other figures.
  if (ItemCount(child) != HalfPage - 1 || parent_count < 1) {
    FailStore(st, ix.Pages, child_no, kErrorDamagedFile);
  }
  // Only the last child turns to its left sibling. After r++, item r is the separator between
  // child and right sibling.
  if (r < parent_count) {
    r++;
    const int32_t sibling_no = ItemRightChild(Item(parent, r));
    const int sibling_slot =
        FetchBoundedPage(st, ix, sibling_no, ChildBounds(parent_bounds, parent, r));
    uint8_t* sibling = SlotImage(st, sibling_slot);
    const int sibling_count = ItemCount(sibling);
    if (sibling_count < HalfPage) FailStore(st, ix.Pages, sibling_no, kErrorDamagedFile);
    // The surplus is halved: a sibling of 30 gives k = 2, leaving 27 in the child and 28 in the
    // sibling. A sibling of 26 gives k = 0, a merge.
    const int k = (sibling_count - (HalfPage - 1)) / 2;
    CopyItem(Item(child, HalfPage), Item(parent, r));
    // The separator comes down in both cases, and the sibling's old left subtree holds the keys
    // just after it.
    SetItemRightChild(Item(child, HalfPage), LeftChild(sibling));
    if (k > 0) {
      std::memcpy(Item(child, HalfPage + 1), Item(sibling, 1),
                  static_cast<size_t>(k - 1) * ItemSize);
      CopyItem(Item(parent, r), Item(sibling, k));
      SetItemRightChild(Item(parent, r), sibling_no);
      // Item k went up as the new separator, so its old right subtree becomes the sibling's left
      // child. This has to be read before the move writes over item k.
      SetLeftChild(sibling, ItemRightChild(Item(sibling, k)));
      MoveItems(sibling, k + 1, sibling_count, -k);
      SetItemCount(sibling, sibling_count - k);
      SetItemCount(child, HalfPage - 1 + k);
      w.underflow = false;
      MarkDirty(st, sibling_slot);
    } else {
      // 25 items, the separator and 26 more fill the page exactly. Taking the separator out of the
      // parent also drops the link to the sibling, whose page is then released.
      std::memcpy(Item(child, HalfPage + 1), Item(sibling, 1), HalfPage * ItemSize);
      MoveItems(parent, r + 1, parent_count, -1);
      SetItemCount(child, PageItems);
      SetItemCount(parent, parent_count - 1);
      ReleasePage(st, sibling_slot);
      // From here underflow speaks of the parent, which the next level up mends in turn.
      w.underflow = parent_count - 1 < HalfPage;
    }
    MarkDirty(st, child_slot);
    MarkDirty(st, parent_slot);
  } else {
    // Here r equals parent_count, which was checked to be at least 1, so a left sibling exists and
    // item r is the separator.
    const int32_t sibling_no = ChildAt(parent, r - 1);
    const int sibling_slot =
        FetchBoundedPage(st, ix, sibling_no, ChildBounds(parent_bounds, parent, r - 1));
    uint8_t* sibling = SlotImage(st, sibling_slot);
    const int sibling_count = ItemCount(sibling);
    if (sibling_count < HalfPage) FailStore(st, ix.Pages, sibling_no, kErrorDamagedFile);
    // t counts the separator too. A sibling of 30 gives t = 31 and k = 2: the separator becomes
    // child item 2, sibling item 30 becomes item 1 and item 29 goes up, leaving 28 and 27.
    int t = sibling_count + 1;
    const int k = (t - HalfPage) / 2;
    if (k > 0) {
      MoveItems(child, 1, HalfPage - 1, k);
      CopyItem(Item(child, k), Item(parent, r));
      SetItemRightChild(Item(child, k), LeftChild(child));
      t -= k;
      std::memcpy(Item(child, 1), Item(sibling, t + 1), static_cast<size_t>(k - 1) * ItemSize);
      SetLeftChild(child, ItemRightChild(Item(sibling, t)));
      CopyItem(Item(parent, r), Item(sibling, t));
      SetItemRightChild(Item(parent, r), child_no);
      SetItemCount(sibling, t - 1);
      SetItemCount(child, HalfPage - 1 + k);
      w.underflow = false;
      MarkDirty(st, child_slot);
    } else {
      // The merge goes into the left page: 26 items, the separator as the 27th and the child's 25.
      // The separator is the parent's last item, so lowering the count is enough to drop it.
      CopyItem(Item(sibling, t), Item(parent, r));
      SetItemRightChild(Item(sibling, t), LeftChild(child));
      std::memcpy(Item(sibling, t + 1), Item(child, 1), (HalfPage - 1) * ItemSize);
      SetItemCount(sibling, PageItems);
      SetItemCount(parent, parent_count - 1);
      ReleasePage(st, child_slot);
      w.underflow = parent_count - 1 < HalfPage;
    }
    MarkDirty(st, sibling_slot);
    MarkDirty(st, parent_slot);
  }
}

// Takes the greatest entry of the subtree at p into item m of found_no.
void ReplaceByPredecessor(Store& st, KeyIndex& ix, RemoveWork& w, int32_t p_no,
                          const PageBounds& p_bounds, int32_t found_no, int m, int depth) {
  CheckDepth(st, ix, p_no, depth);
  const uint8_t* p = SlotImage(st, FetchBoundedPage(st, ix, p_no, p_bounds));
  const int last = ItemCount(p);
  if (last == 0) FailStore(st, ix.Pages, p_no, kErrorDamagedFile);
  // The last right child leads towards the greatest entry. Each level mends the page below it on
  // the way back.
  const int32_t q_no = ItemRightChild(Item(p, last));
  if (q_no != 0) {
    ReplaceByPredecessor(st, ix, w, q_no, ChildBounds(p_bounds, p, last), found_no, m, depth + 1);
    if (w.underflow) Rebalance(st, ix, w, p_no, q_no, last, p_bounds);
    return;
  }
  const int found_slot = FetchPage(st, ix, found_no);
  const int p_slot = FetchPage(st, ix, p_no);
  uint8_t* found = SlotImage(st, found_slot);
  uint8_t* leaf = SlotImage(st, p_slot);
  uint8_t* item = Item(leaf, last);
  // The entry is replaced but the subtree to its right stays, so that link is put into the leaf's
  // item before the copy.
  SetItemRightChild(item, ItemRightChild(Item(found, m)));
  CopyItem(Item(found, m), item);
  SetItemCount(leaf, last - 1);
  w.underflow = last - 1 < HalfPage;
  MarkDirty(st, found_slot);
  MarkDirty(st, p_slot);
}

// An entry above the leaves is overwritten by the greatest one of the subtree before it, so the
// gap opens in a leaf and any shortage is mended upwards from there.
void Remove(Store& st, KeyIndex& ix, RemoveWork& w, int32_t page_no, const PageBounds& bounds,
            int depth) {
  if (page_no == 0) {
    st.StoreOk = false;
    w.underflow = false;
    return;
  }
  CheckDepth(st, ix, page_no, depth);
  const int slot = FetchBoundedPage(st, ix, page_no, bounds);
  uint8_t* page = SlotImage(st, slot);
  int m = 0, r = 0;
  const bool found = SearchPage(ix, page, w.key, w.len, w.record_no, &m, &r);
  // Kept as values, because the calls below may evict this page.
  const int32_t child_no = ChildAt(page, r);
  const PageBounds child_bounds = ChildBounds(bounds, page, r);
  if (found) {
    w.record_no = ItemRecNo(Item(page, m));
    if (child_no == 0) {
      const int count = ItemCount(page);
      MoveItems(page, m + 1, count, -1);
      SetItemCount(page, count - 1);
      w.underflow = count - 1 < HalfPage;
      MarkDirty(st, slot);
    } else {
      ReplaceByPredecessor(st, ix, w, child_no, child_bounds, page_no, m, depth + 1);
      if (w.underflow) Rebalance(st, ix, w, page_no, child_no, r, bounds);
    }
  } else {
    Remove(st, ix, w, child_no, child_bounds, depth + 1);
    if (w.underflow) Rebalance(st, ix, w, page_no, child_no, r, bounds);
  }
}

// One descent: the key is cut to K by length, the caller's text untouched.
bool Insert(Store& st, KeyIndex& ix, InsertWork& w) {
  w.len = std::min(w.len, static_cast<int>(ix.KeyLength));
  st.StoreOk = true;
  ix.PathDepth = 0;
  Descend(st, ix, w, ix.Root, PageBounds(), 1);
  // An item still carried has no page above it: the tree was empty (root 0) or the old root split.
  // The old root becomes the left child of a new one-item root.
  if (w.carry) {
    int32_t root_no = 0;
    const int slot = AllocatePage(st, ix, root_no);
    uint8_t* page = SlotImage(st, slot);
    SetItemCount(page, 1);
    SetLeftChild(page, ix.Root);
    CopyItem(Item(page, 1), w.carried);
    ix.Root = root_no;
    MarkDirty(st, slot);
  }
  // An insertion may have moved items between pages, so the recorded path is kept only for a
  // present key, and only on request.
  if (st.StoreOk || !w.position_on_present) ix.PathDepth = 0;
  return st.StoreOk;
}

}  // namespace

// Trims the caller's key even when it turns out to be present; InsertKeyClaiming trims only after
// success.
bool InsertKey(Store& st, KeyIndex& ix, int32_t record_no, std::string& key) {
  TrimKey(key, ix.KeyLength);
  InsertWork w;
  w.key = reinterpret_cast<const uint8_t*>(key.data());
  w.len = static_cast<int>(key.size());
  w.record_no = record_no;
  return Insert(st, ix, w);
}

bool InsertKeyClaiming(Store& st, KeyIndex& ix, RecordFile& data, int32_t& record_no,
                       std::string& key) {
  InsertWork w;
  w.position_on_present = true;
  w.key = reinterpret_cast<const uint8_t*>(key.data());
  w.len = static_cast<int>(key.size());
  w.record_no = 0;
  w.claim_from = &data;
  Insert(st, ix, w);
  record_no = w.record_no;
  if (st.StoreOk) TrimKey(key, ix.KeyLength);
  return st.StoreOk;
}

bool RemoveKeyByBytes(Store& st, KeyIndex& ix, const uint8_t* key, int len, int32_t& record_no) {
  st.StoreOk = true;
  RemoveWork w;
  w.key = key;
  w.len = std::min(len, static_cast<int>(ix.KeyLength));
  w.record_no = record_no;
  Remove(st, ix, w, ix.Root, PageBounds(), 1);
  // The root may hold fewer than 26 items, so only an empty one is replaced. Its left child is the
  // page a merge left, or 0 when the root was a leaf and the tree is now empty.
  if (w.underflow) {
    const int slot = FetchPage(st, ix, ix.Root);
    const uint8_t* root = SlotImage(st, slot);
    if (ItemCount(root) == 0) {
      ix.Root = LeftChild(root);
      ReleasePage(st, slot);
    }
  }
  // A key that was not found leaves the caller's number alone.
  if (st.StoreOk) record_no = w.record_no;
  ix.PathDepth = 0;
  return st.StoreOk;
}

bool RemoveKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key) {
  TrimKey(key, ix.KeyLength);
  return RemoveKeyByBytes(st, ix, reinterpret_cast<const uint8_t*>(key.data()),
                          static_cast<int>(key.size()), record_no);
}

}  // namespace quelm
