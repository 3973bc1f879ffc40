// The account files: QUELM.DAT, a record file of 61-byte AccountRec records,
// and QUELM.NDX, a B-tree index (key length 36, no duplicates) from each
// account's Name to its record number. The operations keep the two in step:
// every record in use has one index entry and every entry names a record in
// use. CurrentRecNo (in the Store) is the record of the account last handled.
//
// Changes reach the disk completely only through FlushBankFiles or
// CloseBankFiles, each a commit: a rollback journal beside the data file
// (journal.h) keeps what the pair was at the last commit until the next one
// is done, and opening a pair rolls a cut-off change back. Each program's
// StoreErrorHook closes its pair; after a fatal error that close writes
// nothing, so the next open rolls the pair back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/account_rec.h"
#include "store/journal.h"
#include "store/key_index.h"
#include "store/record_file.h"
#include "store/store.h"

namespace quelm {

// File names of the pair, appended to the data directory.
constexpr const char* kBankDataName = "QUELM.DAT";
constexpr const char* kBankIndexName = "QUELM.NDX";
constexpr const char* kBankOldDataName = "QUELM.ODT";
constexpr const char* kBankOldIndexName = "QUELM.ONX";
constexpr const char* kBankTempDataName = "QMtemp.DAT";
constexpr const char* kBankTempIndexName = "QMtemp.NDX";
// The damaged pair as `qmtool repair` keeps it.
constexpr const char* kBankDamagedDataName = "QUELM.BDT";
constexpr const char* kBankDamagedIndexName = "QUELM.BNX";
constexpr uint16_t kBankRecordLength = AccountRecSize;
constexpr uint8_t kBankKeyLength = AccountNameLength;
static_assert(kBankRecordLength <= MaxRecordLength && kBankKeyLength <= MaxKeyLength);

// Shows a record of the data file free: the key of the name its bytes hold
// does not name it. Every key the programs make is its account's name; a
// key that differs from it in letter case (a note of the check) is not
// looked for.
class FreeAccountWitness : public FreeRecordWitness {
 public:
  explicit FreeAccountWitness(KeyIndex* index) : index_(index) {}
  bool ShowsFree(Store& st, RecordFile& file, int32_t record_no, const uint8_t* bytes) override;

 private:
  KeyIndex* index_;
};

struct BankFiles {
  BankFiles() {
    Data.guard = &journal;
    Index.Pages.guard = &journal;
    Data.witness = &witness;
  }
  BankFiles(const BankFiles&) = delete;
  BankFiles& operator=(const BankFiles&) = delete;

  RecordFile Data;
  KeyIndex Index;
  Journal journal{&Data, &Index};
  FreeAccountWitness witness{&Index};
  // MakeBankFiles failed at the index (a link or a directory at its name).
  bool index_not_made = false;
};

// Every opener holds the flag file (common/flag_file.h) from before the open
// to after the close: only then may a journal be rolled back. The programs
// open the current pair through account_pair.h, which completes a
// half-finished move first; these opens are its steps, and the way to any
// other pair (a rebuild's new one, a test's).

// Rolls the pair back first when a journal that fits it is there, or sets
// one that does not fit aside (journal.h). Opens both. StoreOk false when
// either cannot be opened; when the data file opened and the index did not,
// the data file stays open.
bool OpenBankFiles(Store& st, BankFiles& pair, const std::string& data_name,
                   uint16_t record_length, const std::string& index_name, uint8_t key_length);

// As OpenBankFiles, for reading only: after the journal's rollback nothing
// is written to the pair, no journal is kept, and closing rewrites nothing.
bool OpenBankFilesReadOnly(Store& st, BankFiles& pair, const std::string& data_name,
                           uint16_t record_length, const std::string& index_name, uint8_t key_length);

// Only the first step of an open: the journal rolled back or set aside.
void RecoverBankFiles(Store& st, BankFiles& pair, const std::string& data_name,
                      uint16_t record_length, const std::string& index_name, uint8_t key_length);

// Creates both, empty, replacing files of those names. StoreOk false only
// when the data file cannot be created (a failed index create is fatal).
bool MakeBankFiles(Store& st, BankFiles& pair, const std::string& data_name,
                   uint16_t record_length, const std::string& index_name, uint8_t key_length);

// After OpenBankFiles or MakeBankFiles returned false: the file that could
// not be opened or made (the data file, or the index when the data file is
// open) and the system's error number.
struct BankFilesFailure {
  std::string file;
  int error = 0;
};
BankFilesFailure FailedBankFile(const Store& st, const BankFiles& pair, const std::string& data_name,
                                const std::string& index_name);

// Commits what changed (as FlushBankFiles), then closes index and data file.
// Closed members are left alone, so a hook may call it whatever state the
// pair is in.
void CloseBankFiles(Store& st, BankFiles& pair);

// Data file, then index, committed to disk (each only when written), then
// the journal's header overwritten as the commit point; both stay open.
void FlushBankFiles(Store& st, BankFiles& pair);

void ResetPosition(BankFiles& pair);

// The next / previous account in key order into buffer and key. At the end:
// false, buffer, key and CurrentRecNo unchanged, position reset.
bool NextRecord(Store& st, BankFiles& pair, AccountRec& buffer, std::string& key);
bool PrevRecord(Store& st, BankFiles& pair, AccountRec& buffer, std::string& key);

// exact: the account with that key. Not exact: the first account at or after
// key whose key contains the given text; key receives the key found.
bool FindRecord(Store& st, BankFiles& pair, AccountRec& buffer, std::string& key, bool exact);

// Adds the account when the key is absent; false (nothing written,
// CurrentRecNo = the existing record) when present. Position reset.
bool AddByKey(Store& st, BankFiles& pair, const AccountRec& buffer, std::string& key);

// Overwrites the account with that key; false when absent.
bool RewriteByKey(Store& st, BankFiles& pair, const AccountRec& buffer, std::string& key);

// Adds, or overwrites when present. CurrentRecNo is the record written.
// Returns true (StoreOk) either way.
bool StoreByKey(Store& st, BankFiles& pair, const AccountRec& buffer, std::string& key);

// Frees the account's record and removes its key; false when absent.
// Position reset.
bool DeleteByKey(Store& st, BankFiles& pair, std::string& key);

// DeleteByKey of a key that a walk or the browser has just read from the
// index: when the search cannot find it again, the index is damaged (fatal
// error 1006), so that no walk meets the same key for ever.
void DeleteReadAccount(Store& st, BankFiles& pair, std::string& key);

// Follows a walk of every account in key order (ResetPosition, then
// NextRecord until it fails): the keys ascend strictly, no record comes
// twice, and the walk gives as many accounts as the data file holds in use.
// Anything else is a damaged pair, the fatal error 1006: a copy or a listing
// of it would drop or double accounts without a word.
class FullWalkCheck {
 public:
  explicit FullWalkCheck(const BankFiles& pair);
  // After each NextRecord that succeeded.
  void Account(Store& st, const BankFiles& pair, const std::string& key, int32_t record_no);
  // After the walk.
  void End(Store& st, const BankFiles& pair);

 private:
  std::string previous_;
  int32_t count_ = 0;
  std::vector<bool> seen_;
};

// The number of accounts.
int32_t CountUsedRecords(const BankFiles& pair);

}  // namespace quelm
