// Account files made in a scratch directory and read back in key order, for
// the purge's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/screen.h"
#include "store/bank_files.h"
#include "store/record_file_format.h"
#include "store/store.h"
#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm::testing {

// Builds pairs of account files from short lists and turns what a purge leaves behind into values
// a test can compare. MakeAccountFiles creates a pair, stores the accounts through AddAccounts,
// deletes the unwanted keys and closes the pair; ReadAccountFiles opens it again and walks the
// index. Both use a BankFiles of their own, so a purge can run between them. The Store must have
// been through InitStore first.
struct TestAccount {
  TestAccount(std::string key_, std::string name_ = "", int year_ = 2024, int month_ = 1,
              int day_ = 1, int32_t balance_ = 0)
      : key(std::move(key_)), name(std::move(name_)), year(year_), month(month_), day(day_),
        balance(balance_) {}
  std::string key;   // the index key
  std::string name;  // Name; the key when empty
  int year, month, day;
  int32_t balance;
};

// One account as the walk met it; record_no is its place in the data file, which a rebuild can
// change while the key stays.
struct ReadAccount {
  int32_t record_no = 0;
  std::string key;
  AccountRec rec;
};

// ASSERT_TRUE leaves only this function when a store fails; the caller carries on with the
// accounts stored so far.
inline void AddAccounts(Store& st, BankFiles& pair, const std::vector<TestAccount>& accounts) {
  for (const TestAccount& a : accounts) {
    AccountRec rec;
    rec.Name = a.name.empty() ? a.key : a.name;
    rec.LastUse.Year = static_cast<uint16_t>(a.year);
    rec.LastUse.Month = static_cast<uint16_t>(a.month);
    rec.LastUse.Day = static_cast<uint16_t>(a.day);
    rec.LastUse.Hour = 13;
    rec.DepositedToday = 5;
    rec.WithdrawnToday = 7;
    rec.Balance = a.balance;
    std::string key = a.key;
    ASSERT_TRUE(StoreByKey(st, pair, rec, key));
  }
}

// A pair dir/QUELM.DAT, dir/QUELM.NDX (or other names) with the accounts,
// then the given keys deleted.
inline void MakeAccountFiles(Store& st, const std::string& prefix,
                             const std::vector<TestAccount>& accounts,
                             const std::vector<std::string>& deleted = {},
                             const std::string& data = kBankDataName,
                             const std::string& index = kBankIndexName) {
  BankFiles pair;
  ASSERT_TRUE(MakeBankFiles(st, pair, prefix + data, kBankRecordLength, prefix + index,
                            kBankKeyLength));
  AddAccounts(st, pair, accounts);
  // Each key must have been stored above: deleting one that is absent fails the test.
  for (std::string key : deleted) ASSERT_TRUE(DeleteByKey(st, pair, key));
  CloseBankFiles(st, pair);
}

inline std::vector<ReadAccount> ReadAccountFiles(Store& st, const std::string& prefix,
                                                 const std::string& data = kBankDataName,
                                                 const std::string& index = kBankIndexName) {
  std::vector<ReadAccount> out;
  BankFiles pair;
  if (!OpenBankFiles(st, pair, prefix + data, kBankRecordLength, prefix + index,
                     kBankKeyLength)) {
    // ADD_FAILURE, since ASSERT cannot be used where a value is returned. A test that expects no
    // accounts thus still fails when the files do not open.
    ADD_FAILURE() << "cannot open " << prefix + data;
    CloseBankFiles(st, pair);
    return out;
  }
  ResetPosition(pair);
  ReadAccount a;
  while (NextRecord(st, pair, a.rec, a.key)) {
    // The record number is state of the store, so it is taken before the next NextRecord moves on.
    a.record_no = st.CurrentRecNo;
    out.push_back(a);
  }
  CloseBankFiles(st, pair);
  return out;
}

inline std::vector<std::string> KeysOf(const std::vector<ReadAccount>& accounts) {
  std::vector<std::string> keys;
  for (const ReadAccount& a : accounts) keys.push_back(a.key);
  return keys;
}

// The free-chain count of a record file, from its header.
inline int32_t FreeCountOf(const std::string& bytes) {
  // Too few bytes for a header give -1, which no test takes for a count.
  if (bytes.size() < RecordFileHeaderSize) return -1;
  return DecodeRecordFileHeader(reinterpret_cast<const uint8_t*>(bytes.data())).FreeCount;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  size_t at = 0;
  // "a\n\nb\n" gives "a", "" and "b": a line end at the very end adds no empty line. The end must
  // not be empty, or the position would never advance.
  while (at < text.size()) {
    size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

}  // namespace quelm::testing
