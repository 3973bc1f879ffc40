/*
 * Checks the bank's account files as raw bytes and collects what is wrong as findings, carrying on
 * after a fault wherever the rest can still be read. CheckAccountFiles looks for a change that was
 * cut off, then reads the data file, whose free chain marks the free records in a state vector,
 * then walks the index tree into a list of entries in tree order. The entries are matched to the
 * records, and the records still in use are decoded and compared with the keys naming them.
 * CheckIndexFile and CheckRecordFile run the index part and the data file part alone. Findings are
 * capped per kind, so Finish has to come after the last Add and before the report is handed out.
 */
#include "store/account_check.h"

#include <cstring>
#include <map>
#include <memory>

#include "store/account_rec.h"
#include "store/bank_files.h"
#include "store/generations.h"
#include "store/index_page.h"
#include "store/journal.h"
#include "store/record_file_format.h"

namespace quelm {
namespace {

// Lines shown per kind of finding; the rest are counted.
constexpr size_t kShownPerKind = 20;

// One such value is kept per record of a data file or per page of an index. In a data file
// kReached is not used: a record still kUnseen after the free chain walk counts as in use. In an
// index, a page still kUnseen after the tree walk is lost.
enum PageState : uint8_t { kUnseen = 0, kFree = 1, kReached = 2 };

// Quotes a key or name so that it stays on one line and its ends can be seen. A line feed becomes
// \x0A, and a quote or backslash is written as hex too. Bytes from 128 up pass through unchanged.
std::string Show(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: where char is signed, a byte of 128 or more would be negative,
  // count as below 32 and index kHex with a negative number.
  for (unsigned char c : text) {
    if (c < 32 || c == 127 || c == '"' || c == '\\') {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Writes into a report owned by the caller, which has to outlive this object.
class Findings {
 public:
  explicit Findings(CheckReport* report) : report_(report) {}
  void Add(Damage kind, const std::string& text) {
    size_t& n = counts_[kind];
    // The count goes on past the limit while the texts are dropped, so Finish can tell how many
    // were left out. With 23 findings of one kind, 20 are stored and Finish adds "and 3 more like
    // the above".
    if (++n <= kShownPerKind) report_->findings.push_back({kind, text});
  }
  // Call it once, after the last Add: a second call would append the same summary lines again. The
  // summaries go to the end of the list in the order of the Damage values, not next to the
  // findings they count.
  void Finish() {
    for (const auto& [kind, n] : counts_) {
      if (n > kShownPerKind) {
        report_->findings.push_back({kind, "and " + std::to_string(n - kShownPerKind) + " more like the above"});
      }
    }
  }

 private:
  CheckReport* report_;
  std::map<Damage, size_t> counts_;
};

// A store file read as raw bytes.
struct RawFile {
  std::unique_ptr<File> file;
  std::string label;  // the file's name in findings
  uint64_t size = 0;
  RecordFileHeader header;
  // Valid numbers run from 0, the header, to count - 1. A partial record at the end of the file is
  // not counted, and the loops over records start at 1.
  int32_t count = 0;  // whole records, the header included

  // A short read is a failure as well, so a true result means that all n bytes of out are filled.
  // No finding is added here.
  bool Read(uint64_t offset, size_t n, uint8_t* out) {
    size_t got = 0;
    return file->ReadAt(offset, out, n, &got) == 0 && got == n;
  }
};

// Opens and checks the header; false when the file cannot be read as a store
// file of that record length at all.
bool OpenRaw(Platform& os, const std::string& path, const std::string& label, uint16_t record_length,
             RawFile* raw, Findings& findings) {
  raw->label = label;
  int result = os.OpenFile(path, OpenMode::kRead, &raw->file);
  if (result != 0) {
    findings.Add(Damage::kMissingFile, label + ": cannot open " + path + ": " + ErrorText(result));
    return false;
  }
  result = raw->file->Size(&raw->size);
  uint8_t head[RecordFileHeaderSize];
  // The size is tested before the read, so a file too short for a header is reported with its
  // actual size.
  if (result != 0 || raw->size < RecordFileHeaderSize || !raw->Read(0, sizeof head, head)) {
    findings.Add(Damage::kTruncated, label + ": " + std::to_string(raw->size) +
                                         " bytes, shorter than the 14-byte header");
    return false;
  }
  raw->header = DecodeRecordFileHeader(head);
  // Offsets of all records are computed from the record length, so with a different one nothing
  // after the header could be located and the check of this file ends.
  if (raw->header.RecordLength != record_length) {
    findings.Add(Damage::kHeader, label + ": the header's record length is " +
                                      std::to_string(raw->header.RecordLength) + ", not " +
                                      std::to_string(record_length));
    return false;
  }
  const uint64_t records = raw->size / record_length;
  // Record numbers are int32_t, so the count is capped at the largest one instead of wrapping to a
  // negative number.
  raw->count = records > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(records);
  // Not fatal: the whole records before the cut are still checked. With records of 100 bytes, a
  // file of 350 gives a count of 3, that is records 0 to 2, and the text says it was cut off after
  // record 2.
  if (raw->size % record_length != 0) {
    findings.Add(Damage::kTruncated, label + ": " + std::to_string(raw->size) + " bytes is not a whole number of " +
                                         std::to_string(record_length) + "-byte records (cut off after record " +
                                         std::to_string(raw->count - 1) + ")");
  }
  // A file can hold the 14 header bytes and still be shorter than one record, which gives a count
  // of 0. Refusing it here lets the later code rely on record 0 being there and on count - 1 not
  // being negative.
  if (raw->count < 1) {
    findings.Add(Damage::kTruncated, label + ": the header record is not complete");
    return false;
  }
  if (raw->header.FreeCount < 0) {
    findings.Add(Damage::kHeader, label + ": FreeCount is " + std::to_string(raw->header.FreeCount));
  }
  return true;
}

// Marks the free records; reports links outside the file, a loop and a
// FreeCount that differs from the chain.
void MarkFreeChain(RawFile& raw, std::vector<uint8_t>* state, Findings& findings) {
  // The walk gets two callbacks: the first fetches the link stored in a free record, the second
  // marks a record as free. The state vector must already have one element per record of the file,
  // since the links index it directly.
  const FreeChainWalk walk = WalkFreeChain(
      raw.header.FreeHead, raw.header.FreeCount, raw.count,
      [&](int32_t link, int32_t* next) {
        // A free record carries the number of the next one in its first four bytes.
        uint8_t bytes[4];
        if (!raw.Read(static_cast<uint64_t>(link) * raw.header.RecordLength, 4, bytes)) return false;
        *next = DecodeFreeLink(bytes);
        return true;
      },
      [&](int32_t link) {
        // The free mark doubles as the record of where the walk has been: finding it already set
        // means that the chain has come back to this record.
        if ((*state)[link] == kFree) return false;
        (*state)[link] = kFree;
        return true;
      });
  // Record 0 is the header and cannot be a link's source on the chain, so a from of 0 stands for
  // the header's FreeHead.
  const std::string from = walk.from == 0 ? "FreeHead" : "record " + std::to_string(walk.from);
  switch (walk.fault) {
    case FreeChainFault::kNone:
    case FreeChainFault::kUnreadable:
      break;
    case FreeChainFault::kLinkOutside:
      findings.Add(Damage::kFreeChainLink, raw.label + ": the free chain's " + from + " links to record " +
                                               std::to_string(walk.link) + ", outside the file (records 1 to " +
                                               std::to_string(raw.count - 1) + ")");
      break;
    case FreeChainFault::kLoop:
      findings.Add(Damage::kFreeChainLoop,
                   raw.label + ": the free chain loops: " + from + " links back to record " + std::to_string(walk.link));
      break;
    case FreeChainFault::kCountDiffers:
      findings.Add(Damage::kFreeCount, raw.label + ": FreeCount says " + std::to_string(raw.header.FreeCount) +
                                           ", the free chain holds " + std::to_string(walk.length) + " records");
      break;
  }
}

// One key of the index with the record it names. The page is kept so that a later finding about
// the key can say where it is stored.
struct Entry {
  std::string key;
  int32_t rec_no;
  int32_t page;
};

// The walk of an index's tree from its root, every page against the rules of
// index_page.h and the bounds its parents set, the entries collected in key
// order. A page is visited once it is known to lie inside the file.
class TreeWalk {
 public:
  // raw, state and findings are held by reference and must outlive the walk. The state must
  // already carry the free chain's marks, or a page that is both free and in the tree would not be
  // noticed.
  TreeWalk(RawFile& raw, uint8_t key_length, bool allow_duplicates, std::vector<uint8_t>& state,
           Findings& findings)
      : raw_(raw),
        key_length_(key_length),
        page_size_(PageSize(key_length)),
        allow_duplicates_(allow_duplicates),
        state_(state),
        findings_(findings) {}

  // lower, upper: the items of the parents that bound the page (null: none).
  void Visit(int32_t page_no, int32_t parent, int depth, const uint8_t* lower, const uint8_t* upper) {
    if (!Enter(page_no, parent, depth)) return;
    // Each level of the recursion has its own buffer. The bounds passed down to the children point
    // into it, so it has to live until VisitChildren returns.
    std::vector<uint8_t> bytes(page_size_);
    if (!raw_.Read(static_cast<uint64_t>(page_no) * page_size_, page_size_, bytes.data())) return;
    const IndexPageView page = IndexPageView::OnDisk(bytes.data(), key_length_);
    // This gate comes before the other checks because they step through the items by the stored
    // count and read keys by their stored length. The three checks after it report without
    // stopping the walk. The children of a page refused here are not visited from it, so
    // CheckIndex may go on to report them as lost.
    if (!CheckFormat(page_no, page)) return;
    CheckItemCount(page_no, page, parent);
    CheckKeyOrder(page_no, page, parent, lower, upper);
    CheckChildren(page_no, page, depth);
    VisitChildren(page_no, page, depth, lower, upper);
  }

  // Filled by an in-order walk: the order is that of the tree, which is key order as long as
  // CheckKeyOrder finds nothing. CheckIndex moves the list out when the walk is over.
  std::vector<Entry> entries;

 private:
  std::string Page(int32_t p) const { return raw_.label + ": page " + std::to_string(p); }

  // Within the depth limit and not reached before: the page is marked reached.
  bool Enter(int32_t page_no, int32_t parent, int depth) {
    // The root is on level 1. The limit bounds the recursion, and the flag keeps it to one finding
    // however many pages lie too deep. Such a page is turned away before it is marked, so it can
    // also show up as lost.
    if (depth > MaxTreeDepth) {
      if (!too_deep_) {
        findings_.Add(Damage::kTooDeep,
                      raw_.label + ": the tree is deeper than " + std::to_string(MaxTreeDepth) + " levels");
      }
      too_deep_ = true;
      return false;
    }
    // The number indexes the vector unchecked, so callers must have tested that it lies in the
    // file, as CheckIndex does for the root and VisitChildren for children. Stopping at a page
    // already reached also ends a cycle, such as a child link that leads back to an ancestor.
    if (state_[page_no] == kReached) {
      findings_.Add(Damage::kPageTwice, Page(page_no) + " is reached twice (again from page " +
                                            std::to_string(parent) + ")");
      return false;
    }
    // Read before the mark is overwritten. A page on the free chain has a chain link in its first
    // four bytes, so its content is not examined as a tree page and the walk stops there.
    const bool free = state_[page_no] == kFree;
    state_[page_no] = kReached;
    if (free) {
      findings_.Add(Damage::kPageTwice, Page(page_no) + " is in the tree (a child of page " +
                                            std::to_string(parent) + ") and on the free chain");
    }
    return !free;
  }

  // The page can be read item by item: a count that fits, keys that fit.
  bool CheckFormat(int32_t page_no, const IndexPageView& page) {
    const int count = page.ItemCount();
    // Tested before the loop, since a larger count would make Item(i) reach past the items a page
    // has room for.
    if (!ItemCountFits(count)) {
      findings_.Add(Damage::kPageFormat, Page(page_no) + ": item count " + std::to_string(count) + " above " +
                                             std::to_string(PageItems));
      return false;
    }
    for (int i = 1; i <= count; ++i) {
      const uint8_t* item = page.Item(i);
      if (!KeyFits(item, key_length_)) {
        findings_.Add(Damage::kPageFormat, Page(page_no) + ": item " + std::to_string(i) + " has a key of " +
                                               std::to_string(ItemKeyLength(item)) + " characters, above " +
                                               std::to_string(key_length_));
        return false;
      }
    }
    return true;
  }

  void CheckItemCount(int32_t page_no, const IndexPageView& page, int32_t parent) {
    const int count = page.ItemCount();
    // Page 0 is the header and cannot be a parent, so CheckIndex passes 0 as the parent of the
    // root.
    const bool is_root = parent == 0;
    if (ItemCountInRange(count, is_root)) return;
    if (is_root) {
      findings_.Add(Damage::kUnderfullPage,
                    Page(page_no) + " is the root and holds no items (an empty tree has RootPage 0)");
    } else {
      findings_.Add(Damage::kUnderfullPage, Page(page_no) + " holds " + std::to_string(count) +
                                                " items; pages below the root hold " + std::to_string(HalfPage) +
                                                " to " + std::to_string(PageItems));
    }
  }

  // Keys ascending within the page and between its bounds; the first item
  // out of place is reported.
  void CheckKeyOrder(int32_t page_no, const IndexPageView& page, int32_t parent, const uint8_t* lower,
                     const uint8_t* upper) {
    for (int i = 1; i <= page.ItemCount(); ++i) {
      const uint8_t* item = page.Item(i);
      // An equal result is out of order too, whichever way duplicates are set. Only neighbours
      // need comparing, because ascending neighbours make the whole page ascending.
      if (i > 1 && CompareItems(page.Item(i - 1), item, allow_duplicates_) >= 0) {
        findings_.Add(Damage::kKeyOrder, Page(page_no) + ": item " + std::to_string(i) + " " +
                                             Show(ItemKeyText(item)) + " does not come after item " +
                                             std::to_string(i - 1) + " " + Show(ItemKeyText(page.Item(i - 1))));
        return;
      }
      // The bounds catch what a look at one page cannot: a page sorted in itself but hung in the
      // wrong place. A null bound is open, as on the left and right edges of the tree.
      if (!ItemWithinBounds(item, lower, upper, allow_duplicates_)) {
        const std::string after = lower != nullptr ? "after " + Show(ItemKeyText(lower)) : "";
        const std::string before = upper != nullptr ? "before " + Show(ItemKeyText(upper)) : "";
        findings_.Add(Damage::kKeyOrder, Page(page_no) + ": key " + Show(ItemKeyText(item)) +
                                             " lies outside the range of its place under page " +
                                             std::to_string(parent) + " (" + after +
                                             (lower && upper ? ", " : "") + before + ")");
        return;
      }
    }
  }

  static bool IsLeaf(const IndexPageView& page) { return ZeroChildren(page) == page.ItemCount() + 1; }

  // A page of n items has n + 1 children, numbered 0 to n, hence the loop up to and including
  // ItemCount.
  static int ZeroChildren(const IndexPageView& page) {
    int zero = 0;
    for (int i = 0; i <= page.ItemCount(); ++i) zero += page.Child(i) == 0 ? 1 : 0;
    return zero;
  }

  // All children of an inner page, none of a leaf; all leaves on one level.
  void CheckChildren(int32_t page_no, const IndexPageView& page, int depth) {
    const int zero = ZeroChildren(page);
    const int children = page.ItemCount() + 1;
    // A page with 20 items has 21 children: 21 zeros make it a leaf, none an inner page, and a
    // number in between is a finding.
    if (zero != children && zero != 0) {
      findings_.Add(Damage::kChildren, Page(page_no) + ": " + std::to_string(zero) + " of its " +
                                           std::to_string(children) +
                                           " children are 0 (an inner page needs all of them, a leaf none)");
    }
    // Inner and mixed pages end here, so neither of them sets or is compared with the leaf level.
    if (zero != children) return;
    // Levels start at 1, so 0 can mean that no leaf has been met yet. The first leaf in tree order
    // sets the level and the later ones are measured against it, which means a first leaf at the
    // wrong depth makes the others the reported ones.
    if (leaf_depth_ == 0) {
      leaf_depth_ = depth;
    } else if (depth != leaf_depth_) {
      findings_.Add(Damage::kLeafDepth, Page(page_no) + " is a leaf on level " + std::to_string(depth) +
                                            "; the leaves before it are on level " +
                                            std::to_string(leaf_depth_));
    }
  }

  // Each child within the bounds of the items beside it, the entries between
  // them in order.
  void VisitChildren(int32_t page_no, const IndexPageView& page, int depth, const uint8_t* lower,
                     const uint8_t* upper) {
    const int count = page.ItemCount();
    for (int i = 0; i <= count; ++i) {
      const int32_t child = page.Child(i);
      // A bad child link skips that subtree alone. The item to its right is still collected and
      // the remaining children are still visited.
      if (child != 0 && !ChildInFile(child, raw_.count)) {
        findings_.Add(Damage::kPageFormat, Page(page_no) + ": child page " + std::to_string(child) +
                                               " lies outside the file (pages 1 to " +
                                               std::to_string(raw_.count - 1) + ")");
      } else if (child != 0) {
        // The outermost children inherit the page's own bounds. With items D and M, child 0 runs
        // from lower to D, child 1 from D to M and child 2 from M to upper.
        Visit(child, page_no, depth + 1, i == 0 ? lower : page.Item(i), i == count ? upper : page.Item(i + 1));
      }
      // Child i comes before item i + 1, so adding the item after the visit keeps the entries in
      // order. The last child has no item after it.
      if (i < count) {
        const uint8_t* item = page.Item(i + 1);
        entries.push_back({ItemKeyText(item), ItemRecNo(item), page_no});
      }
    }
  }

  RawFile& raw_;
  const uint8_t key_length_;
  const uint16_t page_size_;
  const bool allow_duplicates_;
  // Shared with CheckIndex, which looks through it after the walk for pages left unseen.
  std::vector<uint8_t>& state_;
  Findings& findings_;
  int leaf_depth_ = 0;
  bool too_deep_ = false;
};

// A data file: header, free chain (its records marked in *state) and a
// RootPage of 0. False when it cannot be read as a record file of that length.
bool CheckDataFile(Platform& os, const std::string& path, const std::string& label, uint16_t record_length,
                   RawFile* data, std::vector<uint8_t>* state, Findings& findings) {
  if (!OpenRaw(os, path, label, record_length, data, findings)) return false;
  // The number of records is known only once the header has been checked, so the vector is sized
  // here. When the file is refused above, it stays as the caller passed it.
  state->assign(static_cast<size_t>(data->count), kUnseen);
  MarkFreeChain(*data, state, findings);
  // A data file holds no tree, so a root page in its header is reported, but the records can still
  // be used.
  if (data->header.RootPage != 0) {
    findings.Add(Damage::kHeader, label + ": the header's RootPage is " + std::to_string(data->header.RootPage) +
                                      ", not 0");
  }
  return true;
}

// An index: header, free chain, the tree from RootPage, and every page in
// the tree or free. False when it cannot be read as an index of that key
// length; *entries receives its entries in key order.
bool CheckIndex(Platform& os, const std::string& path, const std::string& label, uint8_t key_length,
                bool allow_duplicates, std::vector<Entry>* entries, Findings& findings) {
  RawFile index;
  if (!OpenRaw(os, path, label, PageSize(key_length), &index, findings)) return false;
  std::vector<uint8_t> page_state(static_cast<size_t>(index.count), kUnseen);
  // The free chain has to be marked before the tree is walked: Enter recognises a page that is in
  // both by the mark left here.
  MarkFreeChain(index, &page_state, findings);
  TreeWalk walk(index, key_length, allow_duplicates, page_state, findings);
  const int32_t root = index.header.RootPage;
  // Visit uses the number as an index into page_state without a test of its own, so a root outside
  // the file must be stopped here. A root of 0 is an empty tree and no fault.
  if (root != 0 && !RecordInFile(root, index.count)) {
    findings.Add(Damage::kHeader, label + ": RootPage " + std::to_string(root) +
                                      " lies outside the file (pages 1 to " + std::to_string(index.count - 1) + ")");
  } else if (root != 0) {
    walk.Visit(root, 0, 1, nullptr, nullptr);
  }
  // Page 0 is the header and is left out. Pages below a link or page that the walk refused are
  // still unseen, so one broken page high in the tree can bring many of these findings.
  for (int32_t p = 1; p < index.count; ++p) {
    if (page_state[p] == kUnseen) {
      findings.Add(Damage::kLostPage, label + ": page " + std::to_string(p) +
                                          " is neither in the tree nor on the free chain");
    }
  }
  *entries = std::move(walk.entries);
  return true;
}

// A hit here does not end the check: CheckAccountFiles goes on with the files as they stand, so
// some of the later findings may be effects of the same unfinished change.
void CheckUnfinishedChanges(Platform& os, const std::string& data_path, Findings& findings) {
  if (JournalHoldsChange(os, JournalName(data_path + kBankDataName))) {
    findings.Add(Damage::kUnfinishedChange, "QUELM.JNL: a change of the account files was cut off; the next "
                                            "program to open them rolls it back");
  }
  // Has to be asked first, because both branches concern a temporary index without its data file.
  // In a half-finished move that data file has already taken its final name; otherwise the index
  // is a leftover that must stay where it is.
  if (IsHalfFinishedMove(os, data_path)) {
    findings.Add(Damage::kUnfinishedChange, std::string(kBankTempIndexName) + " without " + kBankTempDataName +
                                                ": a rebuild stopped while it moved the files; the next program to "
                                                "open them completes the move");
  } else if (os.EntryExists(data_path + kBankTempIndexName) && !os.EntryExists(data_path + kBankTempDataName)) {
    findings.Add(Damage::kUnfinishedChange,
                 std::string(kBankTempIndexName) + " without " + kBankTempDataName +
                     " is left over from a rebuild that stopped before its move; it does not belong to the "
                     "account files and no program puts it in their place (the next rebuild replaces it)");
  }
}

// Which entry names each record of the data file (-1: none); a key naming a
// record outside the file, a free one or one named already is a finding.
std::vector<int32_t> MatchKeysToRecords(const RawFile& data, const std::vector<uint8_t>& record_state,
                                        const std::vector<Entry>& entries, Findings& findings) {
  // Holds positions in entries, not record numbers. Its size matches record_state, so one record
  // number indexes both.
  std::vector<int32_t> named_by(static_cast<size_t>(data.count), -1);
  for (size_t e = 0; e < entries.size(); ++e) {
    const Entry& entry = entries[e];
    const std::string key = "key " + Show(entry.key) + " (page " + std::to_string(entry.page) + ")";
    // The range test comes first because the tests after it index the two vectors with this record
    // number.
    if (!RecordInFile(entry.rec_no, data.count)) {
      findings.Add(Damage::kKeyToBadRecord, key + " names record " + std::to_string(entry.rec_no) + ", outside " +
                                                data.label + " (records 1 to " + std::to_string(data.count - 1) + ")");
    } else if (record_state[entry.rec_no] == kFree) {
      findings.Add(Damage::kKeyToBadRecord, key + " names record " + std::to_string(entry.rec_no) +
                                                ", which is on the free chain");
    } else if (named_by[entry.rec_no] >= 0) {
      findings.Add(Damage::kRecordTwice, "record " + std::to_string(entry.rec_no) + " is named by two keys: " +
                                             Show(entries[named_by[entry.rec_no]].key) + " and " + Show(entry.key));
    } else {
      // The first key in tree order keeps the record. If three keys name record 7, there are two
      // findings, and both quote the first key.
      named_by[entry.rec_no] = static_cast<int32_t>(e);
    }
  }
  return named_by;
}

// Every record in use an account record the programs could have written
// (AccountRecIsSound), named by a key that fits its name
// (a key differing in letter case only is a note). Each record is read once.
void CheckRecordsInUse(RawFile& data, const std::vector<uint8_t>& record_state, const std::vector<Entry>& entries,
                       const std::vector<int32_t>& named_by, bool index_read, Findings& findings,
                       std::vector<std::string>* notes) {
  // Offsets here use AccountRecSize, while CheckAccountFiles opened the file with
  // kBankRecordLength, so the two must be the same length.
  std::vector<uint8_t> bytes(AccountRecSize);
  for (int32_t r = 1; r < data.count; ++r) {
    // Whatever the free chain did not reach counts as in use. If the chain breaks off early, the
    // free records behind the break are examined here as accounts and can bring findings of their
    // own.
    if (record_state[r] == kFree) continue;
    if (!data.Read(static_cast<uint64_t>(r) * AccountRecSize, AccountRecSize, bytes.data())) break;
    AccountRec rec;
    if (!DecodeAccountRec(bytes.data(), &rec)) {
      findings.Add(Damage::kBadRecord, data.label + ": record " + std::to_string(r) +
                                           " is in use but is no account record (name length " +
                                           std::to_string(bytes[0]) + ", above 36)");
      continue;
    }
    // An empty text means the record is sound. The test needs decoded fields, so it follows
    // DecodeAccountRec.
    const std::string fault = AccountRecFault(rec);
    if (!fault.empty()) {
      findings.Add(Damage::kBadRecord, data.label + ": record " + std::to_string(r) + " (" + Show(rec.Name) +
                                           ") is in use but is no account record: " + fault);
      continue;
    }
    if (named_by[r] < 0) {
      // Without a readable index no record has a key, and each would be reported. The continue
      // below applies in both cases, since -1 must not be used as an index into entries.
      if (index_read) {
        findings.Add(Damage::kUnnamedRecord, data.label + ": record " + std::to_string(r) + " (" + Show(rec.Name) +
                                                 ") is in use but no key names it");
      }
      continue;
    }
    const std::string& key = entries[named_by[r]].key;
    if (!NameFitsKey(rec.Name, key)) {
      // The programs stop at such a key: it names another caller's account.
      findings.Add(Damage::kKeyToBadRecord, "key " + Show(key) + " names record " + std::to_string(r) +
                                                ", the account of " + Show(rec.Name));
    } else if (rec.Name != key) {
      // The key "JOHN DOE" for the name "John Doe" ends up here. Notes go straight into their own
      // list, so they are neither findings nor subject to the limit per kind.
      notes->push_back("key " + Show(key) + " names record " + std::to_string(r) + ", whose name is " +
                       Show(rec.Name));
    }
  }
}

// Drops the kinds and leaves out the notes, for the two entry points that return plain lines.
std::vector<std::string> Texts(const CheckReport& report) {
  std::vector<std::string> texts;
  for (const CheckFinding& f : report.findings) texts.push_back(f.text);
  return texts;
}

}  // namespace

// The limit per kind does not affect the answer, since the first findings of a kind are always
// stored.
bool CheckReport::Has(Damage kind) const {
  for (const CheckFinding& f : findings) {
    if (f.kind == kind) return true;
  }
  return false;
}

CheckReport CheckAccountFiles(Platform& os, const std::string& data_path) {
  CheckReport report;
  Findings findings(&report);
  CheckUnfinishedChanges(os, data_path, findings);
  RawFile data;
  std::vector<uint8_t> record_state;
  const bool data_read = CheckDataFile(os, data_path + kBankDataName, kBankDataName, kBankRecordLength, &data,
                                       &record_state, findings);
  std::vector<Entry> entries;
  // Duplicates are not allowed in the account index, so two equal keys are reported as a fault in
  // key order.
  const bool index_read =
      CheckIndex(os, data_path + kBankIndexName, kBankIndexName, kBankKeyLength, false, &entries, findings);
  // Counts the entries the walk could collect, which in a damaged index may be fewer than the
  // accounts stored. If the index cannot be read, the field keeps its initial value.
  if (index_read) report.accounts = static_cast<int32_t>(entries.size());
  // An unreadable index leaves entries empty, and the records are still decoded and checked on
  // their own. Without the data file there is nothing to match the keys against, and the index
  // findings stand alone.
  if (data_read) {
    const std::vector<int32_t> named_by = MatchKeysToRecords(data, record_state, entries, findings);
    CheckRecordsInUse(data, record_state, entries, named_by, index_read, findings, &report.notes);
  }
  findings.Finish();
  return report;
}

// An empty result means no findings. The path also serves as the label in the texts. entries may
// be null; otherwise it is cleared and filled with what the walk collected, even when there are
// findings, and is left empty if the file could not be read as an index.
std::vector<std::string> CheckIndexFile(Platform& os, const std::string& path, uint8_t key_length,
                                        bool allow_duplicates, std::vector<IndexEntry>* entries) {
  CheckReport report;
  Findings findings(&report);
  std::vector<Entry> found;
  CheckIndex(os, path, path, key_length, allow_duplicates, &found, findings);
  findings.Finish();
  if (entries != nullptr) {
    entries->clear();
    for (const Entry& e : found) entries->push_back({e.key, e.rec_no});
  }
  return Texts(report);
}

// Covers the header, the file size, the free chain and the zero RootPage. The contents of the
// records are not decoded, so it works for a record file of any layout.
std::vector<std::string> CheckRecordFile(Platform& os, const std::string& path, uint16_t record_length) {
  CheckReport report;
  Findings findings(&report);
  RawFile data;
  std::vector<uint8_t> record_state;
  CheckDataFile(os, path, path, record_length, &data, &record_state, findings);
  findings.Finish();
  return Texts(report);
}

}  // namespace quelm
