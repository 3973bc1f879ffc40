// The integrity check of the store's files, read byte by byte without the
// store, so that no damage can end it early: headers, free chains, every
// B-tree invariant, and for a pair of account files the agreement of keys
// and records. It only reads. `qmtool check`, the tests and the crash trials
// hold files to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelm {

// A kind of finding, so tests and scripts can tell them apart.
enum class Damage {
  kMissingFile,
  kHeader,          // record length, counts, file size, root page
  kTruncated,       // the file is not a whole number of records
  kFreeChainLink,   // a link outside the file
  kFreeChainLoop,
  kFreeCount,       // FreeCount differs from the chain's length
  kPageFormat,      // item count above 52, a key longer than 36, a child outside the file
  kKeyOrder,
  kUnderfullPage,
  kLeafDepth,
  kChildren,        // an inner page with a missing child, a leaf with one
  kPageTwice,       // a page reached twice, or in the tree and free
  kLostPage,        // neither in the tree nor free
  kTooDeep,
  kBadRecord,       // a record in use that is no account record
  kKeyToBadRecord,  // a key naming a record outside the file, a free one, or another name's
  kRecordTwice,     // two keys for one record
  kUnnamedRecord,   // a record in use that no key names
  kUnfinishedChange,  // a journal or a half-finished move beside the files
};

struct CheckFinding {
  Damage kind;
  std::string text;
};

struct CheckReport {
  std::vector<CheckFinding> findings;
  std::vector<std::string> notes;  // not damage: a key that differs from its record's Name
  int32_t accounts = 0;            // keys in the index
  bool Sound() const { return findings.empty(); }
  bool Has(Damage kind) const;
};

// Checks data_path + "QUELM.DAT" and data_path + "QUELM.NDX".
CheckReport CheckAccountFiles(Platform& os, const std::string& data_path);

// One entry of an index, as the walk in key order finds it.
struct IndexEntry {
  std::string Key;
  int32_t RecNo = 0;
};

// The same checks of a single index of key length K (equal keys ordered by
// record number where duplicates are allowed): header, free chain, every
// page of the tree, every page in the tree or free. The findings' texts,
// none for a sound file; entries (when not null) receives the entries in
// key order.
std::vector<std::string> CheckIndexFile(Platform& os, const std::string& path, uint8_t key_length,
                                        bool allow_duplicates, std::vector<IndexEntry>* entries);

// The same checks of a single data file: header, free chain, RootPage 0.
std::vector<std::string> CheckRecordFile(Platform& os, const std::string& path, uint16_t record_length);

}  // namespace quelm
