/*
 * Checks the account data file and its index against each other from their raw bytes, and gathers
 * what is wrong in a report without changing either file. Each file is opened and its header
 * checked, then its free chain is marked in a state table with one byte per record or page. The
 * index tree is walked next over the same table, which shows pages that are used twice or not at
 * all, and yields the list of keys with their record numbers. Last, that list is matched with the
 * data records in both directions. The order matters: the walk relies on the free marks, and the
 * matching on both.
 */
#include "tools/account_check.h"

#include <cstring>
#include <map>
#include <memory>

#include "common/coding.h"
#include "store/account_rec.h"
#include "store/bank_files.h"
#include "store/file_reader.h"
#include "store/generations.h"

namespace quelm {
namespace {

// The free-chain link and the header are those of every store file; the
// page layout is that of the account index (key length 36):
//
//   page offset      size  field
//   0                1     ItemCount, 0..52
//   1                4     LeftChild; 0 in a leaf
//   5 + i*45         4     item i (from 0): RecNo in QUELM.DAT
//   9 + i*45         4     item i: RightChild; 0 in a leaf
//   13 + i*45        37    item i: Key, a length byte and 36 bytes
constexpr uint16_t kPageSize = (kBankKeyLength + 9) * PageItems + 5;
// With 36-byte keys an item takes 45 bytes, so a page of 52 items is 52 * 45 + 5 = 2345 bytes.
constexpr int kItemSize = kBankKeyLength + 9;
// A sound tree of 2^31 pages has fewer levels; deeper is a damaged file.
constexpr int kDeepestTree = 12;
// Lines shown per kind of finding; the rest are counted.
constexpr size_t kShownPerKind = 20;

// One table entry per record or page, numbered as in the file. The data file's table uses only the
// first two states; kReached is set by the tree walk.
enum PageState : uint8_t { kUnseen = 0, kFree = 1, kReached = 2 };

// Quotes a name or key for a finding, with control characters, quotes and backslashes as hex: a
// byte of 7 shows as \x07. Bytes from 128 up pass unchanged.
std::string Show(const std::string& text) {
  std::string out = "\"";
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

// Orders keys by unsigned byte value; where one is the beginning of the other, the shorter comes
// first, so "AB" is before "ABC". The result is 0 only for identical keys, which lets the walk
// report duplicates as an order error.
int CompareKeys(const std::string& a, const std::string& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  const int c = std::memcmp(a.data(), b.data(), common);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Keeps a badly damaged file from flooding the report: with 25 findings of one kind, 20 are listed
// and Finish adds "and 5 more". Finish belongs after the last Add and runs once, as a second call
// would repeat those lines.
class Findings {
 public:
  explicit Findings(CheckReport* report) : report_(report) {}
  void Add(Damage kind, const std::string& text) {
    size_t& n = counts_[kind];
    if (++n <= kShownPerKind) report_->findings.push_back({kind, text});
  }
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
  int32_t count = 0;  // whole records, the header included

  // A short read counts as a failure, so a caller that gets true has all n bytes.
  bool Read(uint64_t offset, size_t n, uint8_t* out) {
    size_t got = 0;
    return file->ReadAt(offset, out, n, &got) == 0 && got == n;
  }
};

// Opens and checks the header; false when the file cannot be read as a store
// file of that record length at all.
bool OpenRaw(Platform& os, const std::string& path, const std::string& label, uint16_t record_length,
             RawFile* raw, Findings& findings) {
  // The label is set before anything can fail, since later findings take the file's name from it.
  raw->label = label;
  int result = os.OpenFile(path, OpenMode::kRead, &raw->file);
  if (result != 0) {
    findings.Add(Damage::kMissingFile, label + ": cannot open " + path + ": " + ErrorText(result));
    return false;
  }
  result = raw->file->Size(&raw->size);
  uint8_t head[RecordFileHeaderSize];
  if (result != 0 || raw->size < RecordFileHeaderSize || !raw->Read(0, sizeof head, head)) {
    findings.Add(Damage::kTruncated, label + ": " + std::to_string(raw->size) +
                                         " bytes, shorter than the 14-byte header");
    return false;
  }
  raw->header = DecodeRecordFileHeader(head);
  // Another record length ends the check of this file: the offsets of its records and pages are
  // all multiples of this length.
  if (raw->header.RecordLength != record_length) {
    findings.Add(Damage::kHeader, label + ": the header's record length is " +
                                      std::to_string(raw->header.RecordLength) + ", not " +
                                      std::to_string(record_length));
    return false;
  }
  // An index of 7100 bytes holds 3 whole pages of 2345 and 65 bytes more: count is 3, and the
  // finding says it was cut off after record 2. The check goes on with the whole records. The cap
  // keeps the count within the int32_t that record numbers use.
  const uint64_t records = raw->size / record_length;
  raw->count = records > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(records);
  if (raw->size % record_length != 0) {
    findings.Add(Damage::kTruncated, label + ": " + std::to_string(raw->size) + " bytes is not a whole number of " +
                                         std::to_string(record_length) + "-byte records (cut off after record " +
                                         std::to_string(raw->count - 1) + ")");
  }
  // Record 0 is the header, so a count of 1 is a file without records, and valid; below 1 not even
  // the header's own record is whole.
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
  // The first callback reads the link in a free record's first 4 bytes; the second marks the
  // record, and meeting a mark already set is how a loop shows. The table must have raw.count
  // entries and hold no marks yet. Where a bad link cuts the chain short, the records behind it
  // stay kUnseen, and the later passes take them for used or lost.
  const FreeChainWalk walk = WalkFreeChain(
      raw.header.FreeHead, raw.header.FreeCount, raw.count,
      [&](int32_t link, int32_t* next) {
        uint8_t bytes[4];
        if (!raw.Read(static_cast<uint64_t>(link) * raw.header.RecordLength, 4, bytes)) return false;
        *next = DecodeFreeLink(bytes);
        return true;
      },
      [&](int32_t link) {
        if ((*state)[link] == kFree) return false;
        (*state)[link] = kFree;
        return true;
      });
  // Record 0 is the header and cannot be on the chain, so 0 stands for the link in the header
  // itself.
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
      findings.Add(Damage::kFreeChainLoop, raw.label + ": the free chain loops: " + from + " links back to record " +
                                               std::to_string(walk.link));
      break;
    case FreeChainFault::kCountDiffers:
      findings.Add(Damage::kFreeCount, raw.label + ": FreeCount says " + std::to_string(raw.header.FreeCount) +
                                           ", the free chain holds " + std::to_string(walk.length) + " records");
      break;
  }
}

// A key as found in the tree. The page serves only to tell the reader of a finding where the key
// stands.
struct Entry {
  std::string key;
  int32_t rec_no;
  int32_t page;
};

// Walks the index depth first, from the root on level 1. It shares the state table with the free
// chain, which must be marked beforehand. A leaf_depth of 0 means that no leaf has been met yet.
struct TreeWalk {
  RawFile& raw;
  std::vector<uint8_t>& state;
  Findings& findings;
  std::vector<Entry> entries;
  int leaf_depth = 0;
  bool too_deep = false;

  std::string Page(int32_t p) const { return raw.label + ": page " + std::to_string(p); }

  // Visits a page known to lie inside the file. lower/upper: the keys the
  // parent's separators bound it by (null: no bound).
  void Visit(int32_t page_no, int32_t parent, int depth, const std::string* lower, const std::string* upper) {
    // Bounds the recursion on a damaged file. Other branches may run too deep as well, so the flag
    // keeps this to one finding.
    if (depth > kDeepestTree) {
      if (!too_deep) findings.Add(Damage::kTooDeep, raw.label + ": the tree is deeper than 12 levels");
      too_deep = true;
      return;
    }
    if (state[page_no] == kReached) {
      findings.Add(Damage::kPageTwice, Page(page_no) + " is reached twice (again from page " +
                                           std::to_string(parent) + ")");
      return;
    }
    if (state[page_no] == kFree) {
      findings.Add(Damage::kPageTwice, Page(page_no) + " is in the tree (a child of page " + std::to_string(parent) +
                                           ") and on the free chain");
      // The page counts as reached from here on, so it is not reported as lost too. Its contents
      // are not read, so pages that only it leads to will appear as lost.
      state[page_no] = kReached;
      return;
    }
    // Marked before its children are visited, so a child link back to this page or to one above it
    // ends as a page reached twice instead of an endless descent.
    state[page_no] = kReached;
    std::vector<uint8_t> bytes(kPageSize);
    if (!raw.Read(static_cast<uint64_t>(page_no) * kPageSize, kPageSize, bytes.data())) return;
    const int count = bytes[0];
    // The count byte can say up to 255, but the buffer ends after item 52; the loop below must not
    // start with more. Leaving here also leaves out the page's keys and children, so further
    // findings about them may follow.
    if (count > PageItems) {
      findings.Add(Damage::kPageFormat, Page(page_no) + ": item count " + std::to_string(count) + " above 52");
      return;
    }
    std::vector<std::string> keys(count);
    std::vector<int32_t> rec_nos(count);
    // A page has one child more than it has items: children[i] holds the keys before keys[i], and
    // children[i + 1] those after it.
    std::vector<int32_t> children(count + 1);
    children[0] = DecodeFixedInt32(&bytes[1]);
    for (int i = 0; i < count; ++i) {
      const uint8_t* item = &bytes[5 + i * kItemSize];
      rec_nos[i] = DecodeFixedInt32(item);
      children[i + 1] = DecodeFixedInt32(item + 4);
      // The length byte is checked before the text is copied, since a longer key would run into
      // the next item or past the page. For i = 3 the item starts at 5 + 3 * 45 = 140, its length
      // is at 148 and its text at 149.
      if (item[8] > kBankKeyLength) {
        findings.Add(Damage::kPageFormat, Page(page_no) + ": item " + std::to_string(i + 1) + " has a key of " +
                                              std::to_string(item[8]) + " characters, above 36");
        return;
      }
      keys[i].assign(reinterpret_cast<const char*>(item + 9), item[8]);
    }

    // A parent of 0 marks the root, since page 0 is the header. The root may hold fewer than half
    // a page of items, but not none.
    if (parent != 0 && count < HalfPage) {
      findings.Add(Damage::kUnderfullPage, Page(page_no) + " holds " + std::to_string(count) +
                                               " items; pages below the root hold 26 to 52");
    }
    if (parent == 0 && count == 0) {
      findings.Add(Damage::kUnderfullPage, Page(page_no) + " is the root and holds no items (an empty tree has RootPage 0)");
    }
    // One misplaced key can put its neighbours in the wrong too, so only the first order error of
    // a page is reported. Both tests are strict: a key equal to its neighbour or to a separator
    // above is an error.
    for (int i = 0; i < count; ++i) {
      if (i > 0 && CompareKeys(keys[i - 1], keys[i]) >= 0) {
        findings.Add(Damage::kKeyOrder, Page(page_no) + ": item " + std::to_string(i + 1) + " " + Show(keys[i]) +
                                            " does not come after item " + std::to_string(i) + " " + Show(keys[i - 1]));
        break;
      }
      if ((lower != nullptr && CompareKeys(keys[i], *lower) <= 0) ||
          (upper != nullptr && CompareKeys(keys[i], *upper) >= 0)) {
        findings.Add(Damage::kKeyOrder, Page(page_no) + ": key " + Show(keys[i]) +
                                            " lies outside the range of its place under page " +
                                            std::to_string(parent) + " (" + (lower ? "after " + Show(*lower) : "") +
                                            (lower && upper ? ", " : "") + (upper ? "before " + Show(*upper) : "") + ")");
        break;
      }
    }

    // A page of 30 items has 31 children: 31 zeros make it a leaf, no zeros an inner page, and any
    // number between is damage. A mixed page is treated as an inner one, and its nonzero children
    // are still visited.
    int zero_children = 0;
    for (int32_t child : children) zero_children += child == 0 ? 1 : 0;
    const bool leaf = zero_children == count + 1;
    if (!leaf && zero_children != 0) {
      findings.Add(Damage::kChildren, Page(page_no) + ": " + std::to_string(zero_children) + " of its " +
                                          std::to_string(count + 1) +
                                          " children are 0 (an inner page needs all of them, a leaf none)");
    }
    if (leaf) {
      // The first leaf met sets the level that all later ones are compared with, so if that leaf
      // is the misplaced one, the findings name the others.
      if (leaf_depth == 0) {
        leaf_depth = depth;
      } else if (depth != leaf_depth) {
        findings.Add(Damage::kLeafDepth, Page(page_no) + " is a leaf on level " + std::to_string(depth) +
                                             "; the leaves before it are on level " + std::to_string(leaf_depth));
      }
    }

    // Child, key, child, key: in a sound tree this order puts the entries in ascending key order.
    for (int i = 0; i <= count; ++i) {
      const int32_t child = children[i];
      if (child != 0) {
        if (child < 1 || child >= raw.count) {
          findings.Add(Damage::kPageFormat, Page(page_no) + ": child page " + std::to_string(child) +
                                                " lies outside the file (pages 1 to " + std::to_string(raw.count - 1) + ")");
        } else {
          // The outermost children inherit this page's own bounds. With keys B and D under an
          // upper bound of F, the three children must lie before B, between B and D, and between D
          // and F. The pointers refer to keys in this call, which must stay unchanged until the
          // child returns.
          Visit(child, page_no, depth + 1, i == 0 ? lower : &keys[i - 1], i == count ? upper : &keys[i]);
        }
      }
      if (i < count) entries.push_back({keys[i], rec_nos[i], page_no});
    }
  }
};

}  // namespace

// The limit on listed findings does not affect the answer, because the first of each kind is
// always listed.
bool CheckReport::Has(Damage kind) const {
  for (const CheckFinding& f : findings) {
    if (f.kind == kind) return true;
  }
  return false;
}

// The path is put before the file names as it stands, so a directory needs its closing slash. A
// file that cannot be opened or has a bad header is left out of the later steps, while the other
// is still checked on its own.
CheckReport CheckAccountFiles(Platform& os, const std::string& data_path) {
  CheckReport report;
  Findings findings(&report);

  // The journal is the data file's name with the extension JNL.
  if (JournalHoldsChange(os, data_path + "QUELM.JNL")) {
    findings.Add(Damage::kUnfinishedChange, "QUELM.JNL: a change of the account files was cut off; the next "
                                            "program to open them rolls it back");
  }
  // An index without its data file among the temporary names can mean two things: a move to be
  // completed, or a leftover that nobody will use. IsHalfFinishedMove tells them apart, so it has
  // to be asked first.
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

  RawFile data;
  const bool data_ok = OpenRaw(os, data_path + kBankDataName, kBankDataName, kBankRecordLength, &data, findings);
  std::vector<uint8_t> record_state;
  if (data_ok) {
    record_state.assign(static_cast<size_t>(data.count), kUnseen);
    MarkFreeChain(data, &record_state, findings);
    // Both files share one header layout, but only the index has a tree, so the data file's root
    // must be 0.
    if (data.header.RootPage != 0) {
      findings.Add(Damage::kHeader, std::string(kBankDataName) + ": the header's RootPage is " +
                                        std::to_string(data.header.RootPage) + ", not 0");
    }
  }

  RawFile index;
  const bool index_ok = OpenRaw(os, data_path + kBankIndexName, kBankIndexName, kPageSize, &index, findings);
  std::vector<Entry> entries;
  if (index_ok) {
    std::vector<uint8_t> page_state(static_cast<size_t>(index.count), kUnseen);
    MarkFreeChain(index, &page_state, findings);
    TreeWalk walk{index, page_state, findings, {}, 0, false};
    const int32_t root = index.header.RootPage;
    // A root of 0 is an empty tree and needs no walk. With a root outside the file there is no
    // walk either, and the pages that are not free are then reported as lost.
    if (root != 0 && (root < 1 || root >= index.count)) {
      findings.Add(Damage::kHeader, std::string(kBankIndexName) + ": RootPage " + std::to_string(root) +
                                        " lies outside the file (pages 1 to " + std::to_string(index.count - 1) + ")");
    } else if (root != 0) {
      walk.Visit(root, 0, 1, nullptr, nullptr);
    }
    // Only after both the free chain and the tree have left their marks does kUnseen mean that a
    // page belongs to neither.
    for (int32_t p = 1; p < index.count; ++p) {
      if (page_state[p] == kUnseen) {
        findings.Add(Damage::kLostPage, std::string(kBankIndexName) + ": page " + std::to_string(p) +
                                            " is neither in the tree nor on the free chain");
      }
    }
    entries = std::move(walk.entries);
    // Counts the keys found in the tree, not the records in use; the two can differ in damaged
    // files.
    report.accounts = static_cast<int32_t>(entries.size());
  }

  if (data_ok) {
    // Which key names each record; the record itself read once.
    std::vector<int32_t> named_by(static_cast<size_t>(data.count), -1);
    for (size_t e = 0; e < entries.size(); ++e) {
      const Entry& entry = entries[e];
      const std::string key = "key " + Show(entry.key) + " (page " + std::to_string(entry.page) + ")";
      // The range is tested first because the record number, read from the file, indexes both
      // tables in the branches below.
      if (entry.rec_no < 1 || entry.rec_no >= data.count) {
        findings.Add(Damage::kKeyToBadRecord, key + " names record " + std::to_string(entry.rec_no) +
                                                  ", outside QUELM.DAT (records 1 to " + std::to_string(data.count - 1) + ")");
      } else if (record_state[entry.rec_no] == kFree) {
        findings.Add(Damage::kKeyToBadRecord, key + " names record " + std::to_string(entry.rec_no) +
                                                  ", which is on the free chain");
      } else if (named_by[entry.rec_no] >= 0) {
        findings.Add(Damage::kRecordTwice, "record " + std::to_string(entry.rec_no) + " is named by two keys: " +
                                               Show(entries[named_by[entry.rec_no]].key) + " and " + Show(entry.key));
      } else {
        // Holds the position in entries, with -1 for no key. The first key to name a record keeps
        // it; a second is reported and not compared with the record's name.
        named_by[entry.rec_no] = static_cast<int32_t>(e);
      }
    }
    std::vector<uint8_t> bytes(AccountRecSize);
    for (int32_t r = 1; r < data.count; ++r) {
      if (record_state[r] == kFree) continue;
      if (!data.Read(static_cast<uint64_t>(r) * AccountRecSize, AccountRecSize, bytes.data())) break;
      AccountRec rec;
      if (!DecodeAccountRec(bytes.data(), &rec)) {
        findings.Add(Damage::kBadRecord, std::string(kBankDataName) + ": record " + std::to_string(r) +
                                             " is in use but is no account record (name length " +
                                             std::to_string(bytes[0]) + ", above 36)");
        continue;
      }
      if (named_by[r] < 0) {
        // Without a readable index there are no entries, and each record in use would be reported
        // as unnamed.
        if (index_ok) {
          findings.Add(Damage::kUnnamedRecord, std::string(kBankDataName) + ": record " + std::to_string(r) + " (" +
                                                   Show(rec.Name) + ") is in use but no key names it");
        }
      } else if (!NameFitsKey(rec.Name, entries[named_by[r]].key)) {
        // The programs stop at such a key: it names another caller's account.
        findings.Add(Damage::kKeyToBadRecord, "key " + Show(entries[named_by[r]].key) + " names record " +
                                                  std::to_string(r) + ", the account of " + Show(rec.Name));
      } else if (rec.Name != entries[named_by[r]].key) {
        // The name differs from the key but NameFitsKey accepts the pair, so this is a note and
        // does not count as damage.
        report.notes.push_back("key " + Show(entries[named_by[r]].key) + " names record " + std::to_string(r) +
                               ", whose name is " + Show(rec.Name));
      }
    }
  }
  // The totals are complete only here, after the last check that can add a finding.
  findings.Finish();
  return report;
}

}  // namespace quelm
