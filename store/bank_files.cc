// The account-file pair: data file and name index kept in step.
#include "store/bank_files.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "store/page.h"

namespace quelm {

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// An index entry naming a record outside the data file is a damaged pair,
// reported against the data file with the record asked for.
void CheckRecordNumber(Store& st, BankFiles& pair, int32_t record_no) {
  if (record_no < 1 || record_no >= pair.Data.RecordCount) {
    FailStore(st, pair.Data, record_no, kErrorDamagedFile);
  }
}

// The account a key names. A record that is no account record, or the
// account of another name, is a damaged pair: the door would credit the
// wrong caller, the purge erase by another's last use.
void ReadAccount(Store& st, BankFiles& pair, int32_t record_no, const std::string& key, AccountRec& buffer) {
  CheckRecordNumber(st, pair, record_no);
  uint8_t bytes[AccountRecSize] = {};
  if (pair.Data.RecordLength > AccountRecSize) {
    FailStore(st, pair.Data, 0, kErrorRecordTooLong);
  }
  ReadRecord(st, pair.Data, record_no, bytes);
  if (!DecodeAccountRec(bytes, &buffer) || !NameFitsKey(buffer.Name, key)) {
    FailStore(st, pair.Data, record_no, kErrorDamagedFile);
  }
}

// The headers of a sound pair agree: one key per account in use, so an empty
// tree goes with no accounts, and the pages in use hold them at 26 to 52 a
// page (the root at least one). An index whose root was set to 0 or whose
// pages were lost disagrees, before any lookup could miss an account and
// make a second one.
void CheckPairCounts(Store& st, const BankFiles& pair) {
  const int64_t accounts = CountUsedRecords(pair.Data);
  const int64_t pages = CountUsedRecords(pair.Index.Pages);
  const bool agree = pair.Index.Root == 0
                         ? accounts == 0 && pages == 0
                         : pages >= 1 && accounts >= HalfPage * (pages - 1) + 1 && accounts <= PageItems * pages;
  if (!agree) FailStore(st, pair.Index.Pages, 0, kErrorDamagedFile);
}

void ClearPair(Store& st, BankFiles& pair) {
  // Opening over an open pair would leave the old files' pages in the cache.
  pair.journal.Off();
  DropPages(st, pair.Index);
  pair.Data.file.reset();
  pair.Index.Pages.file.reset();
  pair.index_not_made = false;
}

}  // namespace

bool OpenBankFiles(Store& st, BankFiles& pair, const std::string& data_name,
                   uint16_t record_length, const std::string& index_name, uint8_t key_length) {
  ClearPair(st, pair);
  pair.journal.RecoverBeforeOpen(st, data_name, record_length, index_name, PageSize(key_length));
  if (!OpenRecordFile(st, pair.Data, data_name, record_length)) return false;
  if (!OpenKeyIndex(st, pair.Index, index_name, key_length, false)) return false;
  CheckPairCounts(st, pair);
  pair.journal.StartInterval(st, data_name);
  return true;
}

BankFilesFailure FailedBankFile(const Store& st, const BankFiles& pair, const std::string& data_name,
                                const std::string& index_name) {
  return {IsOpen(pair.Data) || pair.index_not_made ? index_name : data_name, st.StoreError};
}

bool OpenBankFilesReadOnly(Store& st, BankFiles& pair, const std::string& data_name,
                           uint16_t record_length, const std::string& index_name, uint8_t key_length) {
  ClearPair(st, pair);
  pair.journal.RecoverBeforeOpen(st, data_name, record_length, index_name, PageSize(key_length));
  if (!OpenRecordFile(st, pair.Data, data_name, record_length, true)) return false;
  if (!OpenKeyIndex(st, pair.Index, index_name, key_length, false, true)) return false;
  CheckPairCounts(st, pair);
  return true;
}

void RecoverBankFiles(Store& st, BankFiles& pair, const std::string& data_name,
                      uint16_t record_length, const std::string& index_name, uint8_t key_length) {
  ClearPair(st, pair);
  pair.journal.RecoverBeforeOpen(st, data_name, record_length, index_name, PageSize(key_length));
}

bool MakeBankFiles(Store& st, BankFiles& pair, const std::string& data_name,
                   uint16_t record_length, const std::string& index_name, uint8_t key_length) {
  ClearPair(st, pair);
  pair.journal.StartMade(st, data_name);
  if (!CreateRecordFile(st, pair.Data, data_name, record_length)) {
    pair.journal.Off();
    st.os->DeleteFile(JournalName(data_name));
    st.StoreOk = false;
    return false;
  }
  // A link or a directory at the index's name fails the make as one at the
  // data file's name does, not as a fatal error: the half-made pair goes.
  int refused = 0;
  if (!CreateKeyIndex(st, pair.Index, index_name, key_length, false, &refused)) {
    pair.journal.Off();
    pair.Data.file.reset();
    st.os->DeleteFile(data_name);
    st.os->DeleteFile(JournalName(data_name));
    pair.index_not_made = true;
    st.StoreError = static_cast<uint16_t>(refused);
    st.StoreOk = false;
    return false;
  }
  pair.journal.MadeFilesExist(st);
  return st.StoreOk;
}

void CloseBankFiles(Store& st, BankFiles& pair) {
  if (st.FatalInProgress) {
    // A change cut off by a fatal error is not committed half-done: the
    // journal stays and the next open rolls it back.
    pair.journal.Abandon();
    DropPages(st, pair.Index);
    pair.Data.HeaderChecked = false;
    pair.Index.Pages.HeaderChecked = false;
  } else if (IsOpen(pair.Data) && IsOpen(pair.Index.Pages) && pair.journal.NeedsCommit(st)) {
    FlushBankFiles(st, pair);
  }
  CloseKeyIndex(st, pair.Index);
  CloseRecordFile(st, pair.Data);
  pair.journal.Off();
}

void FlushBankFiles(Store& st, BankFiles& pair) {
  pair.journal.PrepareCommit(st);
  FlushRecordFile(st, pair.Data);
  FlushKeyIndex(st, pair.Index);
  pair.journal.FinishCommit(st);
}

void ResetPosition(BankFiles& pair) { ResetPosition(pair.Index); }

bool NextRecord(Store& st, BankFiles& pair, AccountRec& buffer, std::string& key) {
  if (ReadNextKey(st, pair.Index, st.CurrentRecNo, key)) {
    // A walk meets the records in key order, scattered over the data file:
    // on a page's first entry the records of all its entries are fetched
    // ahead, so that their reads wait for the memory together, not in turn.
    if (pair.Index.Path[pair.Index.PathDepth].ItemPos == 1) {
      int32_t ahead[PageItems];
      const int n = RecordsAhead(st, pair.Index, ahead, PageItems);
      for (int i = 1; i < n; i++) WillReadRecord(pair.Data, ahead[i]);
    }
    ReadAccount(st, pair, st.CurrentRecNo, key, buffer);
  }
  return st.StoreOk;
}

bool PrevRecord(Store& st, BankFiles& pair, AccountRec& buffer, std::string& key) {
  if (ReadPrevKey(st, pair.Index, st.CurrentRecNo, key)) {
    ReadAccount(st, pair, st.CurrentRecNo, key, buffer);
  }
  return st.StoreOk;
}

bool FindRecord(Store& st, BankFiles& pair, AccountRec& buffer, std::string& key, bool exact) {
  if (exact) {
    if (LocateKey(st, pair.Index, st.CurrentRecNo, key)) {
      ReadAccount(st, pair, st.CurrentRecNo, key, buffer);
    }
    return st.StoreOk;
  }
  char wanted[MaxKeyLength];
  const size_t len = key.size() < MaxKeyLength ? key.size() : MaxKeyLength;
  std::memcpy(wanted, key.data(), len);
  if (SeekKey(st, pair.Index, st.CurrentRecNo, key)) {
    // An empty text occurs in any key but an empty one.
    st.StoreOk = len == 0 ? !key.empty()
                          : key.find(std::string_view(wanted, len)) != std::string::npos;
    if (st.StoreOk) ReadAccount(st, pair, st.CurrentRecNo, key, buffer);
  }
  return st.StoreOk;
}

namespace {

// AddByKey, but a present key leaves the position on its entry.
bool AddOrFind(Store& st, BankFiles& pair, const AccountRec& buffer, std::string& key) {
  // One descent finds the place, and the record is claimed only there; only
  // an add cuts the caller's text.
  if (!InsertKeyClaiming(st, pair.Index, pair.Data, st.CurrentRecNo, key)) return false;
  uint8_t bytes[AccountRecSize];
  EncodeAccountRec(buffer, bytes);
  WriteRecord(st, pair.Data, st.CurrentRecNo, bytes);
  st.StoreOk = true;
  return true;
}

}  // namespace

bool AddByKey(Store& st, BankFiles& pair, const AccountRec& buffer, std::string& key) {
  if (AddOrFind(st, pair, buffer, key)) return true;
  ResetPosition(pair.Index);
  return false;
}

bool RewriteByKey(Store& st, BankFiles& pair, const AccountRec& buffer, std::string& key) {
  if (LocateKey(st, pair.Index, st.CurrentRecNo, key)) {
    CheckRecordNumber(st, pair, st.CurrentRecNo);
    uint8_t bytes[AccountRecSize];
    EncodeAccountRec(buffer, bytes);
    WriteRecord(st, pair.Data, st.CurrentRecNo, bytes);
  }
  return st.StoreOk;
}

bool StoreByKey(Store& st, BankFiles& pair, const AccountRec& buffer, std::string& key) {
  if (AddOrFind(st, pair, buffer, key)) return true;
  // Present: the descent left the position on the entry, as RewriteByKey's
  // search would.
  TrimKey(key, pair.Index.KeyLength);
  CheckRecordNumber(st, pair, st.CurrentRecNo);
  uint8_t bytes[AccountRecSize];
  EncodeAccountRec(buffer, bytes);
  WriteRecord(st, pair.Data, st.CurrentRecNo, bytes);
  st.StoreOk = true;
  return true;
}

bool DeleteByKey(Store& st, BankFiles& pair, std::string& key) {
  int32_t record_no = st.CurrentRecNo;
  if (RemoveKeyByBytes(st, pair.Index, Bytes(key), static_cast<int>(key.size()), record_no)) {
    st.CurrentRecNo = record_no;
    TrimKey(key, pair.Index.KeyLength);
    CheckRecordNumber(st, pair, record_no);
    FreeRecord(st, pair.Data, record_no);
    st.StoreOk = true;
  }
  ResetPosition(pair.Index);
  return st.StoreOk;
}

void DeleteReadAccount(Store& st, BankFiles& pair, std::string& key) {
  if (!DeleteByKey(st, pair, key)) FailStore(st, pair.Index.Pages, 0, kErrorDamagedFile);
}

bool FreeAccountWitness::ShowsFree(Store& st, RecordFile&, int32_t record_no, const uint8_t* bytes) {
  AccountRec rec;
  // Bytes that hold no name: no key fits them.
  if (!DecodeAccountRec(bytes, &rec) || rec.Name.empty()) return true;
  KeyIndex& ix = *index_;
  if (!IsOpen(ix.Pages) || ix.Root == 0) return true;
  // The claim comes in the middle of an insert's descent: its position and
  // outcome stay as they are.
  const bool ok = st.StoreOk;
  const int32_t depth = ix.PathDepth;
  PathEntry path[MaxTreeDepth + 1];
  std::copy(std::begin(ix.Path), std::end(ix.Path), path);
  int32_t named = 0;
  const bool in_use = ExactSearch(st, ix, Bytes(rec.Name), static_cast<int>(rec.Name.size()), named) &&
                named == record_no;
  std::copy(path, path + MaxTreeDepth + 1, ix.Path);
  ix.PathDepth = depth;
  st.StoreOk = ok;
  return !in_use;
}

FullWalkCheck::FullWalkCheck(const BankFiles& pair)
    : seen_(static_cast<size_t>(pair.Data.RecordCount > 0 ? pair.Data.RecordCount : 0), false) {}

void FullWalkCheck::Account(Store& st, const BankFiles& pair, const std::string& key, int32_t record_no) {
  if (count_ > 0 && CompareEntries(Bytes(previous_), static_cast<int>(previous_.size()), 0, Bytes(key),
                                   static_cast<int>(key.size()), 0, false) >= 0) {
    FailStore(st, pair.Index.Pages, 0, kErrorDamagedFile);
  }
  // NextRecord has read the record, so it lies inside the data file.
  const size_t at = static_cast<size_t>(record_no);
  if (at >= seen_.size() || seen_[at]) FailStore(st, pair.Data, record_no, kErrorDamagedFile);
  seen_[at] = true;
  previous_ = key;
  ++count_;
}

void FullWalkCheck::End(Store& st, const BankFiles& pair) {
  if (count_ != CountUsedRecords(pair)) FailStore(st, pair.Data, 0, kErrorDamagedFile);
}

int32_t CountUsedRecords(const BankFiles& pair) { return CountUsedRecords(pair.Data); }

}  // namespace quelm
