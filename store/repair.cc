/*
 * Loads the whole data file into memory and passes over it twice. The first pass follows the free
 * chain and marks the records it reaches; the second decodes the unmarked ones and merges them by
 * name in a map, whose order becomes that of the result. The marks must be complete first, as only
 * they tell a freed record from one in use.
 */
#include "store/repair.h"

#include <algorithm>
#include <map>
#include <memory>

#include "store/key_order.h"
#include "store/record_file_format.h"

namespace quelm {
namespace {

// LastUse in time order.
bool UsedLater(const StoreDateTime& a, const StoreDateTime& b) {
  const uint16_t x[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Hundredths};
  const uint16_t y[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Hundredths};
  // The arguments are swapped: y before x means a is later. Equal times give false, so the earlier
  // record in the file stays.
  return std::lexicographical_compare(y, y + 7, x, x + 7);
}

struct KeyOrder {
  bool operator()(const std::string& a, const std::string& b) const { return CompareKeys(a, b) < 0; }
};

}  // namespace

bool SalvageAccounts(Platform& os, const std::string& data_name, SalvagedAccounts* out, std::string* error) {
  std::unique_ptr<File> file;
  int rc = os.OpenFile(data_name, OpenMode::kRead, &file);
  uint64_t size = 0;
  if (rc == 0) rc = file->Size(&size);
  if (rc != 0) {
    *error = ErrorText(rc);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  if (size > 0 && ((rc = file->ReadAt(0, bytes.data(), bytes.size(), &got)) != 0 || got != bytes.size())) {
    *error = rc != 0 ? ErrorText(rc) : "the file changed while it was read";
    return false;
  }
  file->Close();

  // Whole records after the header; a cut-off last record is no account.
  const int64_t count = static_cast<int64_t>(size / AccountRecSize);
  std::vector<bool> free_record(static_cast<size_t>(std::max<int64_t>(count, 1)), false);
  if (size >= 4) {
    // The chain up to its first broken link: a record named after it may
    // still be an account.
    const int32_t records = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    // The result is dropped, so the 0 passed as free count decides nothing. Links are
    // range-checked before either lambda indexes with them. With 4 -> 99 in a file of 6 records, 4
    // stays marked and the walk stops at 99.
    WalkFreeChain(
        DecodeFixedInt32(bytes.data() + kFreeHeadAt), 0, records,
        [&](int32_t link, int32_t* next) {
          *next = DecodeFreeLink(bytes.data() + static_cast<size_t>(link) * AccountRecSize);
          return true;
        },
        [&](int32_t link) {
          if (free_record[static_cast<size_t>(link)]) return false;
          free_record[static_cast<size_t>(link)] = true;
          return true;
        });
  }

  std::map<std::string, AccountRec, KeyOrder> by_name;
  for (int64_t r = 1; r < count; ++r) {
    if (free_record[static_cast<size_t>(r)]) continue;
    AccountRec rec;
    if (!DecodeAccountRec(bytes.data() + r * AccountRecSize, &rec) || !AccountRecIsSound(rec)) {
      ++out->skipped;
      continue;
    }
    auto [it, added] = by_name.emplace(rec.Name, rec);
    if (!added) {
      ++out->skipped;
      // Only the value is replaced; the map key keeps the first record's spelling.
      if (UsedLater(rec.LastUse, it->second.LastUse)) it->second = rec;
    }
  }
  out->accounts.reserve(by_name.size());
  for (auto& entry : by_name) out->accounts.push_back(std::move(entry.second));
  return true;
}

}  // namespace quelm
