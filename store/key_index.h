// A B-tree index over text keys, mapping each key to a record number of a
// data file and keeping the keys in order. Its pages are the records of a
// record file whose header's RootPage names the root (0 for an empty tree).
//
// The page layout, its rules and the key order are in index_page.h and
// key_order.h. Every key a caller gives is first cut to K characters, in the
// caller's own variable (TrimKey).
//
// Pages are checked against those rules as they come from the disk; every
// descent holds a child's keys within its parents' bounds, every step
// of a walk goes on in key order, and the tree is no deeper than
// MaxTreeDepth. A violation is the fatal error 1006.
//
// A KeyIndex must not be moved or copied while open: the page cache knows it
// by its address. Close (or flush) it before its memory is reused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/index_page.h"
#include "store/record_file.h"
#include "store/store.h"

namespace quelm {

struct PathEntry {
  int32_t PageNo = 0;
  int32_t ItemPos = 0;  // 0..52; 0 means before item 1
};

struct KeyIndex {
  KeyIndex() = default;
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  RecordFile Pages;
  bool AllowDuplicates = false;
  uint8_t KeyLength = 0;
  int32_t Root = 0;
  int32_t PathDepth = 0;  // 0: no current position
  PathEntry Path[MaxTreeDepth + 1];  // levels 1 (the root) to PathDepth; [0] unused
  // Pages checked since the open, by page number (the cache's to keep).
  std::vector<bool> CheckedPages;
  // The page last read in place, kept for the next read of it (a walk reads
  // its leaf once a step). Dropped by every change of the file, its
  // mapping or the cache's pages of this index (the cache's to keep).
  int32_t InPlacePageNo = 0;
  const uint8_t* InPlacePage = nullptr;
};

// Cuts key to K characters.
void TrimKey(std::string& key, uint8_t key_length);

// A new index file holding only its header. A failure to create it is fatal.
bool CreateKeyIndex(Store& st, KeyIndex& ix, const std::string& name, uint8_t key_length,
                    bool allow_duplicates);

// The same, but a file that cannot be created (a link or a directory at its
// name) is no report: false, with the platform's code in *refused.
bool CreateKeyIndex(Store& st, KeyIndex& ix, const std::string& name, uint8_t key_length,
                    bool allow_duplicates, int* refused);

// StoreOk false, StoreError = the platform's code when it cannot be opened.
// read_only: nothing is ever written to it.
bool OpenKeyIndex(Store& st, KeyIndex& ix, const std::string& name, uint8_t key_length,
                  bool allow_duplicates, bool read_only = false);

// Changed pages written, header written with RootPage = Root, file closed.
// Nothing for a closed handle.
void CloseKeyIndex(Store& st, KeyIndex& ix);

// As CloseKeyIndex, but committed to disk and left open.
void FlushKeyIndex(Store& st, KeyIndex& ix);

// False when the entry exists (nothing changes). Position reset.
bool InsertKey(Store& st, KeyIndex& ix, int32_t record_no, std::string& key);

// InsertKey in one descent with a record number claimed from data once the
// key's place is found (an index without duplicates). True: record_no is the
// claimed record, key cut to K, position reset. False (nothing claimed or
// changed, key as given): record_no is the present entry's record and the
// position is on it, as after LocateKey.
bool InsertKeyClaiming(Store& st, KeyIndex& ix, RecordFile& data, int32_t& record_no,
                       std::string& key);

// False when no such entry exists. On success record_no receives the removed
// entry's record number. Position reset.
bool RemoveKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key);

// RemoveKey for a key given by bytes, cut to K by length only.
bool RemoveKeyByBytes(Store& st, KeyIndex& ix, const uint8_t* key, int len, int32_t& record_no);

// Exact search. Found: the position is on the entry. Not found: on the last
// smaller entry, or reset when there is none.
bool LocateKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key);

// The first entry at or after key; key and record_no receive it.
bool SeekKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key);

// The entry after / before the position. On failure the variables are
// unchanged and the position is reset (the next call starts at the other end).
bool ReadNextKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key);
bool ReadPrevKey(Store& st, KeyIndex& ix, int32_t& record_no, std::string& key);

// The record numbers of the entries of the position's page from the
// position on, at most n of them (none without a position), for reading
// ahead: how many.
int RecordsAhead(Store& st, KeyIndex& ix, int32_t* records, int n);

// PathDepth := 0. StoreOk untouched.
void ResetPosition(KeyIndex& ix);

}  // namespace quelm
