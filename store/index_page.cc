// The rules of an index page; layout in index_page.h.
#include "store/index_page.h"

namespace quelm {

// The count is checked before any item is read, and a key's length before it is compared, so a
// damaged page is not read past its end.
BrokenRule FirstBrokenRule(const IndexPageView& page, const PageContext& context) {
  const int count = page.ItemCount();
  if (!ItemCountInRange(count, context.is_root)) return {PageRule::kItemCount, 0};
  // LeftChild alone decides between leaf and inner page; every item's child must then agree.
  const bool leaf = page.LeftChild() == 0;
  if (!leaf && !ChildInFile(page.LeftChild(), context.page_count)) return {PageRule::kChildOutside, 0};
  for (int i = 1; i <= count; i++) {
    const uint8_t* item = page.Item(i);
    if (!KeyFits(item, context.key_length)) return {PageRule::kKeyTooLong, i};
    const int32_t child = ItemRightChild(item);
    if (leaf && child != 0) return {PageRule::kLeafWithChild, i};
    if (!leaf && !ChildInFile(child, context.page_count)) return {PageRule::kChildOutside, i};
    // Item i - 1 passed the length check one round earlier; equal entries break the order too.
    if (i > 1 && CompareItems(page.Item(i - 1), item, context.allow_duplicates) >= 0) {
      return {PageRule::kKeyOrder, i};
    }
  }
  return {};
}

bool DecodeIndexPage(const uint8_t* bytes, uint8_t key_length, IndexPage* out, std::string* problem) {
  const IndexPageView page = IndexPageView::OnDisk(bytes, key_length);
  out->ItemCount = page.ItemCount();
  out->LeftChild = page.LeftChild();
  out->Items.clear();
  // With K = 36, item 53 would start at 5 + 52 x 45 = 2345, just past the page. A count of 0
  // passes.
  if (!ItemCountFits(out->ItemCount)) {
    *problem = "item count " + std::to_string(out->ItemCount) + " above 52";
    return false;
  }
  for (int i = 1; i <= out->ItemCount; i++) {
    const uint8_t* item = page.Item(i);
    if (!KeyFits(item, key_length)) {
      *problem = "key of item " + std::to_string(i) + " longer than " + std::to_string(key_length);
      // Items then holds only the items before this one, fewer than ItemCount.
      return false;
    }
    out->Items.push_back({ItemRecNo(item), ItemRightChild(item), ItemKeyText(item)});
  }
  return true;
}

}  // namespace quelm
