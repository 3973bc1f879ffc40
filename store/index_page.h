// Index page on disk, for key length K (36 for the account index), page size
// P = (K + 9) x 52 + 5:
//
//   offset          size   field
//   0               1      ItemCount, 0..52
//   1               4      LeftChild page; 0 in a leaf
//   5 + i*(K+9)     4      item i (from 0): RecNo, a record of the data file
//   9 + i*(K+9)     4      item i: RightChild page; 0 in a leaf
//   13 + i*(K+9)    K+1    item i: Key, a length byte and K bytes
//
// All numbers little-endian. In the page cache every item takes 45 bytes
// whatever K is (K + 9 for K = 36); the offsets within a page and an item are
// the same. Items are numbered from 1, as in the tree algorithms.
//
// A sound page holds at most 52 items, at least 26 below the root and at
// least one in the root; its keys are no longer than K and strictly
// ascending, all lie strictly between the keys of its parents that bound it;
// a leaf's children are all 0, an inner page's all pages of the file. A tree
// is no deeper than MaxTreeDepth.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/coding.h"
#include "store/key_order.h"
#include "store/record_file_format.h"
#include "store/store.h"

namespace quelm {

constexpr int kItemCountAt = 0;
constexpr int kLeftChildAt = 1;
constexpr int kFirstItemAt = 5;
// Within an item.
constexpr int kItemRecNoAt = 0;
constexpr int kItemRightChildAt = 4;
constexpr int kItemKeyAt = 8;

// Page numbers are full 32-bit, so the tree may grow past three levels. A
// valid tree of 2^31 pages has at most 8 levels; a descent allows more so
// that only a damaged file reaches the limit.
constexpr int MaxTreeDepth = 12;

constexpr int ItemSizeFor(int key_length) { return key_length + 9; }
constexpr uint16_t PageSize(int key_length) {
  return static_cast<uint16_t>(kFirstItemAt + PageItems * ItemSizeFor(key_length));
}
static_assert(PageImageSize == PageSize(MaxKeyLength), "the cache holds pages, items and keys of the longest key");

inline int32_t ItemRecNo(const uint8_t* item) { return DecodeFixedInt32(item + kItemRecNoAt); }
inline void SetItemRecNo(uint8_t* item, int32_t rec) { EncodeFixedInt32(item + kItemRecNoAt, rec); }
inline int32_t ItemRightChild(const uint8_t* item) { return DecodeFixedInt32(item + kItemRightChildAt); }
inline void SetItemRightChild(uint8_t* item, int32_t child) {
  EncodeFixedInt32(item + kItemRightChildAt, child);
}
inline int ItemKeyLength(const uint8_t* item) { return item[kItemKeyAt]; }
inline const uint8_t* ItemKey(const uint8_t* item) { return item + kItemKeyAt + 1; }
inline void SetItemKey(uint8_t* item, const uint8_t* key, int len) {
  item[kItemKeyAt] = static_cast<uint8_t>(len);
  std::memcpy(item + kItemKeyAt + 1, key, static_cast<size_t>(len));
}
inline std::string ItemKeyText(const uint8_t* item) {
  return std::string(reinterpret_cast<const char*>(ItemKey(item)), static_cast<size_t>(ItemKeyLength(item)));
}

// CompareEntries of two items.
inline int CompareItems(const uint8_t* a, const uint8_t* b, bool allow_duplicates) {
  return CompareEntries(ItemKey(a), ItemKeyLength(a), ItemRecNo(a), ItemKey(b), ItemKeyLength(b),
                        ItemRecNo(b), allow_duplicates);
}

// A page's bytes read at the offsets above: the disk's form (items K + 9
// bytes apart) or the cache's (ItemSize apart).
class IndexPageView {
 public:
  IndexPageView(const uint8_t* bytes, int item_size) : bytes_(bytes), item_size_(item_size) {}
  static IndexPageView OnDisk(const uint8_t* bytes, uint8_t key_length) {
    return IndexPageView(bytes, ItemSizeFor(key_length));
  }
  static IndexPageView InCache(const uint8_t* image) { return IndexPageView(image, ItemSize); }

  int ItemCount() const { return bytes_[kItemCountAt]; }
  int32_t LeftChild() const { return DecodeFixedInt32(bytes_ + kLeftChildAt); }
  const uint8_t* Item(int i) const { return bytes_ + kFirstItemAt + (i - 1) * item_size_; }
  // The child left of item i + 1: LeftChild for 0, else item i's RightChild.
  int32_t Child(int i) const { return i == 0 ? LeftChild() : ItemRightChild(Item(i)); }

 private:
  const uint8_t* bytes_;
  int item_size_;
};

// The rules of a page one by one, for readers that tell them apart.
inline bool ItemCountFits(int count) { return count <= PageItems; }
inline bool ItemCountInRange(int count, bool is_root) {
  return ItemCountFits(count) && count >= (is_root ? 1 : HalfPage);
}
inline bool KeyFits(const uint8_t* item, uint8_t key_length) { return ItemKeyLength(item) <= key_length; }
inline bool ChildInFile(int32_t child, int32_t page_count) { return RecordInFile(child, page_count); }
// Strictly between the bounds; a null bound is absent.
inline bool ItemWithinBounds(const uint8_t* item, const uint8_t* lower, const uint8_t* upper,
                             bool allow_duplicates) {
  return (lower == nullptr || CompareItems(lower, item, allow_duplicates) < 0) &&
         (upper == nullptr || CompareItems(item, upper, allow_duplicates) < 0);
}

enum class PageRule {
  kSound,
  kItemCount,     // above 52, below 26 under the root, or an empty root
  kKeyTooLong,
  kKeyOrder,      // not strictly ascending within the page
  kChildOutside,  // an inner page's child outside the file
  kLeafWithChild,
};

struct BrokenRule {
  PageRule rule = PageRule::kSound;
  int item = 0;  // the item (from 1) that breaks it; 0 for the page
};

struct PageContext {
  uint8_t key_length = 0;
  bool is_root = false;
  int32_t page_count = 0;  // records of the file, the header included
  bool allow_duplicates = false;
};

// The first rule of a page that it breaks, its bounds aside.
BrokenRule FirstBrokenRule(const IndexPageView& page, const PageContext& context);

// A page decoded whole, for tools and tests.
struct IndexItem {
  int32_t RecNo = 0;
  int32_t RightChild = 0;
  std::string Key;
};

struct IndexPage {
  int ItemCount = 0;
  int32_t LeftChild = 0;
  std::vector<IndexItem> Items;  // ItemCount of them
};

// Decodes one page of an index with key length K from its on-disk bytes
// (PageSize(K) of them). False with a description when the page breaks the
// format (ItemCount above 52, a key longer than K).
bool DecodeIndexPage(const uint8_t* bytes, uint8_t key_length, IndexPage* page, std::string* problem);

}  // namespace quelm
