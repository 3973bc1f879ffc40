#include "store/rebuild.h"

#include "store/account_pair.h"
#include "store/generations.h"

namespace quelm {
namespace {

constexpr int32_t kShowEvery = 64;

}  // namespace

RebuildOutcome RebuildAccountFiles(Store& st, const FlagLock& held, const std::string& data_path,
                                   RebuildProgress& progress) {
  RebuildOutcome outcome;
  BankFiles old_pair;
  if (!OpenAccountPair(st, old_pair, held, data_path, &outcome.failure)) {
    outcome.end = RebuildEnd::kOpenFailed;
    return outcome;
  }
  const std::string new_data = data_path + kBankTempDataName;
  const std::string new_index = data_path + kBankTempIndexName;
  BankFiles new_pair;
  if (!MakeBankFiles(st, new_pair, new_data, kBankRecordLength, new_index, kBankKeyLength)) {
    outcome.failure = FailedBankFile(st, new_pair, new_data, new_index);
    CloseBankFiles(st, old_pair);
    outcome.end = RebuildEnd::kMakeFailed;
    return outcome;
  }
  KeepOwnerOfCurrentPair(*st.os, data_path, new_data, new_index);
  ResetPosition(old_pair);
  uint32_t total = 0;  // unsigned, so the sum wraps as the 32-bit total does
  progress.CopyStarts();

  AccountRec read_buffer;
  std::string read_key;
  AccountRec write_buffer;
  // Keys out of order, a record named twice or accounts the index lost mean
  // a damaged pair: a copy of it would lose or merge accounts for good.
  FullWalkCheck walk(old_pair);
  // The account under way and the number it gets in the new data file: a
  // fatal error shows it as the last progress line.
  int32_t copied = 0, shown_record_no = 0, at_record_no = 0;
  st.BeforeReport = [&] {
    if (at_record_no != 0) progress.ShowAccount(at_record_no, read_buffer.Name);
  };
  while (NextRecord(st, old_pair, read_buffer, read_key)) {
    at_record_no = copied + 1;
    walk.Account(st, old_pair, read_key, st.CurrentRecNo);
    write_buffer = read_buffer;
    std::string write_key = read_key;
    total += static_cast<uint32_t>(read_buffer.Balance);
    StoreByKey(st, new_pair, write_buffer, write_key);
    copied = st.CurrentRecNo;
    if (copied % kShowEvery == 0) {
      progress.ShowAccount(copied, write_buffer.Name);
      shown_record_no = copied;
    }
  }
  if (copied != shown_record_no) progress.ShowAccount(copied, write_buffer.Name);
  walk.End(st, old_pair);
  st.BeforeReport = nullptr;

  // The new pair is on the disk before any name moves.
  FlushBankFiles(st, new_pair);
  CloseBankFiles(st, old_pair);
  CloseBankFiles(st, new_pair);

  const int error = MoveGenerations(*st.os, data_path, &outcome.failure.file);
  if (error != 0) {
    outcome.failure.error = error;
    outcome.end = RebuildEnd::kMoveFailed;
    return outcome;
  }
  outcome.total = static_cast<int32_t>(total);
  return outcome;
}

}  // namespace quelm
