/*
 * Opens, recovers or creates the account pair at the two fixed names after data_path. Every path
 * first completes a half-finished move, then leaves journal and files to the bank_files functions.
 * OpenOrMakeAccountPair gets both steps through OpenAccountPair and creates files only after that
 * has failed.
 */
#include "store/account_pair.h"

#include <cassert>

#include "store/generations.h"

namespace quelm {

void RecoverAccountPair(Store& st, BankFiles& pair, [[maybe_unused]] const FlagLock& held,
                        const std::string& data_path) {
  assert(held.Held());
  // Comes before the recovery, which works on whatever files stand at these names.
  CompleteHalfFinishedMove(*st.os, data_path);
  RecoverBankFiles(st, pair, data_path + kBankDataName, kBankRecordLength, data_path + kBankIndexName,
                   kBankKeyLength);
}

bool OpenAccountPair(Store& st, BankFiles& pair, [[maybe_unused]] const FlagLock& held,
                     const std::string& data_path, BankFilesFailure* failure, PairAccess access) {
  assert(held.Held());
  CompleteHalfFinishedMove(*st.os, data_path);
  const std::string data_name = data_path + kBankDataName;
  const std::string index_name = data_path + kBankIndexName;
  const bool opened =
      access == PairAccess::kRead
          ? OpenBankFilesReadOnly(st, pair, data_name, kBankRecordLength, index_name, kBankKeyLength)
          : OpenBankFiles(st, pair, data_name, kBankRecordLength, index_name, kBankKeyLength);
  // On failure the file is named before the close, since FailedBankFile picks the index when
  // pair.Data is still open.
  if (opened) return true;
  *failure = FailedBankFile(st, pair, data_name, index_name);
  // Also closes a data file left open beside an index that did not open.
  CloseBankFiles(st, pair);
  return false;
}

PairOpened OpenOrMakeAccountPair(Store& st, BankFiles& pair, const FlagLock& held,
                                 const std::string& data_path, BankFilesFailure* failure) {
  if (OpenAccountPair(st, pair, held, data_path, failure)) return PairOpened::kOpened;
  const std::string data_name = data_path + kBankDataName;
  // *failure keeps what the failed open reported.
  if (st.os->EntryExists(data_name)) return PairOpened::kOpenFailed;
  const std::string index_name = data_path + kBankIndexName;
  // After kMade *failure still describes the failed open, so callers must go by the returned
  // value.
  if (MakeBankFiles(st, pair, data_name, kBankRecordLength, index_name, kBankKeyLength))
    return PairOpened::kMade;
  *failure = FailedBankFile(st, pair, data_name, index_name);
  return PairOpened::kMakeFailed;
}

}  // namespace quelm
