// The files of one crash trial: setting up account files, the power-loss
// cut back to what was committed, the recovery every program makes before it
// uses the pair, and reading the accounts back without the store's report.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/account_rec.h"

namespace quelm::crash {

// Name -> the account's 61 bytes.
using AccountMap = std::map<std::string, std::string>;

std::string EncodeAccount(const AccountRec& rec);
AccountRec DecodeAccount(const std::string& bytes);

// Makes QUELM.DAT and QUELM.NDX in dir (a path ending in "/") holding
// accounts; the names in deleted are added and then deleted, so the data
// file has free records.
void MakeAccounts(const std::string& dir, const std::vector<AccountRec>& accounts,
                  const std::vector<std::string>& deleted);

// Copies every file of dir to snapshots/<inode>: the committed state a power
// loss goes back to.
void SnapshotFiles(const std::string& dir, const std::string& snapshots);

// The power loss: every file of dir gets the contents of its snapshot, or
// none when it was never committed.
void CutBackToCommitted(const std::string& dir, const std::string& snapshots);

// Completes a half-finished move and opens and closes the pair through the
// store (which rolls back a cut-off change), in a child process, as a program
// would. 0; 71 when the pair does not open; 70 after a fatal store error.
int RecoverPair(const std::string& dir, std::string* output);

// The accounts of the pair by the index, read without the store. False with
// a reason when the files cannot be read.
bool ReadAccounts(const std::string& dir, AccountMap* accounts, std::string* problem);

}  // namespace quelm::crash
