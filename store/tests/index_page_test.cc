// The rules of an index page one by one: each page below breaks at most one,
// and FirstBrokenRule names it and the item that breaks it. Every page the
// cache reads is held to these rules, so a rule that goes unchecked lets a
// damaged page into the tree.
#include "store/index_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quelm {
namespace {

constexpr uint8_t kKeyLength = 8;
constexpr int32_t kPages = 10;  // the file's records: pages 1 to 9 lie in it

// A page on the disk: count items keyed "K01", "K02", ... with records 1,
// 2, ...; an inner page's children are pages of the file, a leaf's all 0.
struct Page {
  Page(int count, bool inner) : bytes(PageSize(kKeyLength), 0) {
    for (int i = 1; i <= count && i <= PageItems; ++i) {
      char key[8];
      std::snprintf(key, sizeof key, "K%02d", i);
      SetKey(i, key);
      SetItemRecNo(item(i), i);
      SetItemRightChild(item(i), inner ? 1 + i % (kPages - 1) : 0);
    }
    bytes[kItemCountAt] = static_cast<uint8_t>(count);
    EncodeFixedInt32(&bytes[kLeftChildAt], inner ? 1 : 0);
  }
  uint8_t* item(int i) { return &bytes[kFirstItemAt + (i - 1) * ItemSizeFor(kKeyLength)]; }
  void SetKey(int i, const std::string& key) {
    SetItemKey(item(i), reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
  }
  std::vector<uint8_t> bytes;
};

TEST(IndexPage, FirstBrokenRuleNamesTheRuleAndItsItem) {
  struct Case {
    const char* what;
    int count;
    bool inner;
    bool is_root;
    bool allow_duplicates;
    std::function<void(Page&)> change;
    PageRule rule;
    int item;
  };
  const auto none = [](Page&) {};
  const Case kCases[] = {
      {"a full leaf", PageItems, false, false, false, none, PageRule::kSound, 0},
      {"a half-full inner page", HalfPage, true, false, false, none, PageRule::kSound, 0},
      {"a root of one item", 1, false, true, false, none, PageRule::kSound, 0},
      {"one item more than a page holds", PageItems + 1, false, false, false, none, PageRule::kItemCount, 0},
      {"one item fewer than half below the root", HalfPage - 1, false, false, false, none,
       PageRule::kItemCount, 0},
      {"an empty root", 0, false, true, false, none, PageRule::kItemCount, 0},
      {"a key one longer than the index's", HalfPage, false, false, false,
       [](Page& p) { p.item(5)[kItemKeyAt] = kKeyLength + 1; }, PageRule::kKeyTooLong, 5},
      {"a key as long as the index's", HalfPage, false, false, false,
       [](Page& p) { p.SetKey(HalfPage, "K9999999"); }, PageRule::kSound, 0},
      {"a key below the one before", HalfPage, false, false, false, [](Page& p) { p.SetKey(7, "K01"); },
       PageRule::kKeyOrder, 7},
      {"a key twice", HalfPage, false, false, false, [](Page& p) { p.SetKey(8, "K07"); }, PageRule::kKeyOrder,
       8},
      {"a key twice where duplicates are allowed, records ascending", HalfPage, false, false, true,
       [](Page& p) { p.SetKey(8, "K07"); }, PageRule::kSound, 0},
      {"a key twice where duplicates are allowed, records descending", HalfPage, false, false, true,
       [](Page& p) {
         p.SetKey(8, "K07");
         SetItemRecNo(p.item(8), 1);
       },
       PageRule::kKeyOrder, 8},
      {"a left child beyond the file", HalfPage, true, false, false,
       [](Page& p) { EncodeFixedInt32(&p.bytes[kLeftChildAt], kPages); }, PageRule::kChildOutside, 0},
      {"an inner page's item without a child", HalfPage, true, false, false,
       [](Page& p) { SetItemRightChild(p.item(3), 0); }, PageRule::kChildOutside, 3},
      {"an item's child beyond the file", HalfPage, true, false, false,
       [](Page& p) { SetItemRightChild(p.item(4), kPages); }, PageRule::kChildOutside, 4},
      {"a leaf's item with a child", HalfPage, false, false, false,
       [](Page& p) { SetItemRightChild(p.item(4), 2); }, PageRule::kLeafWithChild, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Page page(c.count, c.inner);
    c.change(page);
    PageContext context;
    context.key_length = kKeyLength;
    context.is_root = c.is_root;
    context.page_count = kPages;
    context.allow_duplicates = c.allow_duplicates;
    const BrokenRule broken = FirstBrokenRule(IndexPageView::OnDisk(page.bytes.data(), kKeyLength), context);
    EXPECT_EQ(broken.rule, c.rule);
    EXPECT_EQ(broken.item, c.item);
  }
}

}  // namespace
}  // namespace quelm
