// The account files built from the fuzzer's bytes.
//
// Input, first byte odd ("image"): a 32-bit little-endian length n, n bytes
// of QUELM.DAT, the rest QUELM.NDX; then a fixed tour: open, walk forward and
// back, find the keys walked and some others, store a new and an existing
// account, delete one, flush, close, reopen, walk, close. With bit 1 of the
// first byte set too, the tour is the purge's instead: its walk erases the
// accounts last used a given number of days ago (the byte after the image's
// length, times 40), then the rebuild copies the rest. The walk must end, and
// a rebuild that ends well must have copied every account the pair held in
// use, each with its own record.
//
// First byte even ("script"): a fresh pair from MakeBankFiles, then the rest
// is a script of operations (below), checked against a map of what the pair
// must hold. One operation damages a byte of a closed file; after it only the
// way the store ends is checked, not the answers.
//
// Either way the store must finish, or end through its fatal report with a
// damaged-file code (a header that does not match: 1003, 1004; a header that
// is not all there: 100 for record 0; anything else broken: 1006). A crash, a
// sanitizer report, a hang (libFuzzer's timeout), another way out, or a wrong
// answer on sound files is a finding. Walks are bounded by what the files can
// hold, so only a loop inside the store can hang.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/coding.h"
#include "fuzz/fuzz_check.h"
#include "kit/rebuild_screen.h"
#include "kit/screen.h"
#include "purge/purge_run.h"
#include "store/bank_files.h"
#include "testing/memory_platform.h"

namespace {

using quelm::AccountRec;
using quelm::BankFiles;
using quelm::testing::MemoryPlatform;
using quelm::Store;

const char* const kData = "QUELM.DAT";
const char* const kIndex = "QUELM.NDX";

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  const uint8_t* Take(size_t* n) {
    if (*n > size_ - at_) *n = size_ - at_;
    const uint8_t* p = data_ + at_;
    at_ += *n;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// 256 names with upper and lower case, shared starts, and lengths around the
// key length of 36 (the longest are cut).
std::string NameOf(uint8_t k) {
  static const char* const kFirst[8] = {"Ann", "ann", "Bob Smith", "Zed", "adam", "Ann B", "", "~"};
  std::string name = kFirst[k & 7] + std::to_string(k >> 3);
  name.append(static_cast<size_t>((k >> 3) % 5) * 8, static_cast<char>('a' + (k % 26)));
  return name;
}

std::string BulkName(uint32_t n) {
  std::string digits = std::to_string(n);
  return "Caller " + std::string(6 - std::min<size_t>(6, digits.size()), '0') + digits;
}

std::string Trimmed(std::string key) {
  quelm::TrimKey(key, quelm::kBankKeyLength);
  return key;
}

AccountRec Account(const std::string& name, int32_t balance) {
  AccountRec rec;
  rec.Name = Trimmed(name);
  rec.LastUse.Year = 2024;
  rec.LastUse.Month = 1 + static_cast<uint16_t>(balance & 7);
  rec.LastUse.Day = 1;
  rec.Balance = balance;
  return rec;
}

struct Run {
  MemoryPlatform os;
  Store st;
  BankFiles pair;
  std::map<std::string, int32_t> model;  // key -> balance, while the files are sound
  bool damaged = false;
  bool open = false;
  int reported_error = -1;  // StoreError of the fatal report

  Run() {
    quelm::InitStore(st, os);
    // Closing resets StoreError, so the hook notes the code of the report first.
    st.StoreErrorHook = [this] {
      reported_error = st.StoreError;
      quelm::CloseBankFiles(st, pair);
    };
  }

  // The most steps a walk can take through files of this size.
  size_t WalkBound() {
    // Pages claimed but still only in the cache count too.
    const size_t pages = std::max<size_t>(os.FileBytes(kIndex).size() / quelm::PageSize(quelm::kBankKeyLength),
                                          static_cast<size_t>(std::max(0, pair.Index.Pages.RecordCount)));
    return (pages + 1) * quelm::PageItems + 2;
  }

  void Check(bool condition, const std::string& what) {
    if (!damaged) FUZZ_CHECK(condition, what);
  }

  bool Open() {
    open = quelm::OpenBankFiles(st, pair, kData, quelm::kBankRecordLength, kIndex, quelm::kBankKeyLength);
    if (!open) quelm::CloseBankFiles(st, pair);
    Check(open, "sound files did not open");
    return open;
  }

  void Close() {
    if (open) quelm::CloseBankFiles(st, pair);
    open = false;
  }

  // Walks the whole pair one way; the keys in the order met.
  std::vector<std::string> Walk(bool forward) {
    std::vector<std::string> keys;
    quelm::ResetPosition(pair);
    const size_t bound = WalkBound();
    AccountRec rec;
    std::string key;
    while (keys.size() < bound) {
      const bool ok = forward ? quelm::NextRecord(st, pair, rec, key) : quelm::PrevRecord(st, pair, rec, key);
      if (!ok) break;
      Check(rec.Name == key, "record's name differs from its key");
      keys.push_back(key);
    }
    if (!damaged) {
      FUZZ_CHECK(keys.size() == model.size(), "walk met " + std::to_string(keys.size()) + " of " +
                                                  std::to_string(model.size()) + " accounts");
      size_t i = 0;
      for (auto it = model.begin(); it != model.end(); ++it, ++i) {
        const std::string& want = it->first;
        const std::string& got = forward ? keys[i] : keys[keys.size() - 1 - i];
        FUZZ_CHECK(got == want, "walk out of key order at " + want);
      }
    }
    return keys;
  }

  void Find(const std::string& name) {
    std::string key = name;
    AccountRec rec;
    const bool found = quelm::FindRecord(st, pair, rec, key, true);
    auto it = model.find(Trimmed(name));
    Check(found == (it != model.end()), "find of \"" + name + "\" answered wrongly");
    if (found && it != model.end()) Check(rec.Balance == it->second, "found account has the wrong balance");
  }

  void FindSome(const std::string& name) {
    std::string key = name;
    AccountRec rec;
    const bool found = quelm::FindRecord(st, pair, rec, key, false);
    if (found) Check(key.find(Trimmed(name)) != std::string::npos, "inexact find gave a key without the text");
  }

  void Put(const std::string& name, int32_t balance) {
    std::string key = name;
    const int32_t before = quelm::CountUsedRecords(pair);
    const bool existed = model.count(Trimmed(name)) != 0;
    Check(quelm::StoreByKey(st, pair, Account(name, balance), key), "store failed");
    model[Trimmed(name)] = balance;
    Check(quelm::CountUsedRecords(pair) == before + (existed ? 0 : 1), "store miscounted the accounts");
  }

  void Delete(const std::string& name) {
    std::string key = name;
    const bool deleted = quelm::DeleteByKey(st, pair, key);
    Check(deleted == (model.erase(Trimmed(name)) != 0), "delete of \"" + name + "\" answered wrongly");
  }

  // Steps back and forth from the start; checks each answer against the map.
  void Steps(uint8_t pattern, uint8_t count) {
    quelm::ResetPosition(pair);
    auto it = model.end();  // end: no position
    AccountRec rec;
    std::string key;
    for (int i = 0; i < count; ++i) {
      const bool forward = (pattern >> (i & 7)) & 1;
      const bool ok = forward ? quelm::NextRecord(st, pair, rec, key) : quelm::PrevRecord(st, pair, rec, key);
      if (damaged) continue;
      if (forward) {
        it = it == model.end() ? model.begin() : std::next(it);
      } else {
        it = it == model.begin() ? model.end() : it == model.end() ? (model.empty() ? it : std::prev(it)) : std::prev(it);
      }
      FUZZ_CHECK(ok == (it != model.end()), "step answered wrongly");
      if (ok) FUZZ_CHECK(key == it->first, "step met " + key + " instead of " + it->first);
    }
  }

  // Changes one byte of a closed file; the pair is reopened afterwards.
  void Damage(uint8_t which, uint32_t offset, uint8_t mask) {
    auto& bytes = os.FileBytes(which & 1 ? kIndex : kData);
    if (which & 2) {
      // Cut the file short instead.
      bytes.resize(bytes.empty() ? 0 : offset % bytes.size());
    } else if (!bytes.empty() && mask != 0) {
      bytes[offset % bytes.size()] ^= mask;
    } else {
      return;
    }
    damaged = true;
  }
};

// The image's two files: a length and the data file, the rest the index.
void PutImage(Run& r, Input& in) {
  size_t data_size = in.U32();
  const uint8_t* data = in.Take(&data_size);
  r.os.PutFile(kData, data, data_size);
  size_t index_size = SIZE_MAX;
  const uint8_t* index = in.Take(&index_size);
  r.os.PutFile(kIndex, index, index_size);
  r.damaged = true;  // nothing is known of the files
}

void ImageTour(Run& r, Input& in) {
  PutImage(r, in);
  if (!r.Open()) return;
  std::vector<std::string> keys = r.Walk(true);
  r.Walk(false);
  for (size_t i = 0; i < keys.size() && i < 8; ++i) r.Find(keys[i]);
  r.Find("");
  r.Find("Zz");
  r.FindSome("a");
  r.Put("Fuzz Caller", 5);
  if (!keys.empty()) {
    r.Put(keys.back(), 7);
    r.Delete(keys.front());
  }
  quelm::FlushBankFiles(r.st, r.pair);
  r.Close();
  if (r.Open()) {
    r.Walk(true);
    r.Close();
  }
}

// The accounts of the pair by key, and how many records its data file holds
// in use.
std::map<std::string, AccountRec> AccountsOf(Run& r, int32_t* in_use) {
  std::map<std::string, AccountRec> accounts;
  *in_use = 0;
  if (!r.Open()) return accounts;
  *in_use = quelm::CountUsedRecords(r.pair);
  AccountRec rec;
  std::string key;
  quelm::ResetPosition(r.pair);
  const size_t bound = r.WalkBound();
  while (accounts.size() < bound && quelm::NextRecord(r.st, r.pair, rec, key)) accounts[key] = rec;
  r.Close();
  return accounts;
}

void PurgeTour(Run& r, Input& in) {
  const uint16_t age = static_cast<uint16_t>(in.Byte() * 40);
  PutImage(r, in);
  r.os.clock.year = 2024;
  r.os.clock.month = 6;
  r.os.clock.day = 1;

  quelm::kit::Screen screen(r.os, nullptr, nullptr);
  quelm::PurgeRun run{r.st, r.os, screen, {}};
  run.state.DataPath = "";
  run.state.LogFile = "QMPURGE.LOG";
  run.state.AgeLimit = age;
  r.st.StoreErrorHook = [&] {
    r.reported_error = r.st.StoreError;
    quelm::CloseBankFiles(r.st, run.state.Walk);
  };
  // An endless walk is libFuzzer's timeout.
  quelm::PurgeAccounts(run);

  r.st.StoreErrorHook = [&r] { r.reported_error = r.st.StoreError; };
  int32_t in_use = 0;
  const std::map<std::string, AccountRec> before = AccountsOf(r, &in_use);
  quelm::RebuildOnScreen(r.st, screen, r.os, run.state.Lock, "");
  // The rebuild ended well: nothing of the pair is lost.
  r.damaged = false;
  int32_t now_in_use = 0;
  const std::map<std::string, AccountRec> after = AccountsOf(r, &now_in_use);
  FUZZ_CHECK(now_in_use == in_use, "the rebuild copied " + std::to_string(now_in_use) + " of " +
                                       std::to_string(in_use) + " accounts in use");
  FUZZ_CHECK(after.size() == before.size(), "the rebuilt index holds another number of accounts");
  for (const auto& [key, rec] : before) {
    auto it = after.find(key);
    FUZZ_CHECK(it != after.end(), "the rebuild dropped " + key);
    FUZZ_CHECK(it->second.Name == rec.Name && it->second.Balance == rec.Balance,
               "the rebuild changed the account of " + key);
  }
}

void Script(Run& r, Input& in) {
  quelm::MakeBankFiles(r.st, r.pair, kData, quelm::kBankRecordLength, kIndex, quelm::kBankKeyLength);
  r.open = true;
  int operations = 0;
  // Enough for a tree of three levels, few enough to keep runs fast.
  uint32_t bulk_budget = 1600;
  int walks_left = 4;
  while (!in.Empty() && ++operations <= 64) {
    if (!r.open && !r.Open()) return;
    const uint8_t op = in.Byte();
    switch (op % 12) {
      case 0: r.Put(NameOf(in.Byte()), static_cast<int8_t>(in.Byte())); break;
      case 1: r.Delete(NameOf(in.Byte())); break;
      case 2: r.Find(NameOf(in.Byte())); break;
      case 3:
      case 4:
        // Whole walks of big trees are slow under the sanitizers: a few per run.
        if (walks_left > 0) {
          --walks_left;
          r.Walk(op % 12 == 3);
        }
        break;
      case 5: {  // many accounts at once, enough for a tree of three levels
        const uint32_t first = in.Byte() * 16u;
        const uint32_t count = std::min(in.Byte() * 8u, bulk_budget);
        bulk_budget -= count;
        for (uint32_t n = first; n < first + count; ++n) r.Put(BulkName(n), static_cast<int32_t>(n));
        break;
      }
      case 6: {
        const uint32_t first = in.Byte() * 16u;
        const uint32_t count = std::min(in.Byte() * 8u, bulk_budget);
        bulk_budget -= count;
        const uint8_t stride = static_cast<uint8_t>(1 + in.Byte() % 4);
        for (uint32_t n = first; n < first + count; n += stride) r.Delete(BulkName(n));
        break;
      }
      case 7: quelm::FlushBankFiles(r.st, r.pair); break;
      case 8: r.Close(); break;
      case 9: {
        const uint8_t which = in.Byte();
        const uint32_t offset = in.U32();
        const uint8_t mask = in.Byte();
        r.Close();
        r.Damage(which, offset, mask);
        break;
      }
      case 10: {
        const uint8_t pattern = in.Byte();
        r.Steps(pattern, in.Byte());
        break;
      }
      case 11: r.FindSome(NameOf(in.Byte()).substr(0, 3)); break;
    }
  }
  if (!r.open && !r.Open()) return;
  r.Walk(true);
  r.Close();
  if (r.Open()) {
    r.Walk(false);
    r.Close();
  }
}

// With QUELM_FUZZ_WRITE_IMAGE set, a script run leaves its files as an image
// input at that path: how the image seeds of the corpus were made.
void WriteImage(Run& r) {
  const char* path = std::getenv("QUELM_FUZZ_WRITE_IMAGE");
  if (path == nullptr || r.damaged) return;
  const auto& data = r.os.FileBytes(kData);
  const auto& index = r.os.FileBytes(kIndex);
  std::ofstream out(path, std::ios::binary);
  uint8_t head[5] = {1};
  quelm::EncodeFixed32(head + 1, static_cast<uint32_t>(data.size()));
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input in(data, size);
  Run r;
  const uint8_t kind = in.Byte();
  const bool image = kind & 1;
  try {
    if (image && (kind & 2)) PurgeTour(r, in);
    else if (image) ImageTour(r, in);
    else Script(r, in);
  } catch (const quelm::testing::ProgramExit& e) {
    FUZZ_CHECK(r.damaged, "sound files ended the run: code " + std::to_string(e.code) + ", store error " +
                              std::to_string(r.reported_error));
    FUZZ_CHECK(e.code == 0, "damaged files ended the run with code " + std::to_string(e.code));
    const int error = r.reported_error;
    std::string report;
    const auto& err = r.os.FileBytes("QMSTORE.ERR");
    report.assign(err.begin(), err.end());
    const bool header = report.find("Record: 0\r\n") != std::string::npos;
    FUZZ_CHECK(error == quelm::kErrorDamagedFile || error == quelm::kErrorRecordLengthDiffers ||
                   error == quelm::kErrorPageSizeDiffers || (error == quelm::kErrorReadFailed && header),
               "damaged files gave store error " + std::to_string(error) + "\n" + report);
    return 0;
  }
  if (!image) WriteImage(r);
  return 0;
}
