// A file of fixed-length records numbered from 0, with a chain of freed
// records that are handed out again before the file grows.
//
// Record 0 is the header, records 1 on hold the caller's L bytes or, when
// free, a link of the free chain (layout in record_file_format.h). The file
// is RecordCount x L bytes and never shrinks. While the file is open the header
// fields of the handle are the valid ones; the header on disk is rewritten
// only by FlushRecordFile and CloseRecordFile, and only when its fields
// changed.
//
// Only CreateRecordFile and OpenRecordFile report an ordinary failure (through
// StoreOk, also returned); every other failure is the fatal report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/record_file_format.h"
#include "store/store.h"

namespace quelm {

struct RecordFile;

// Every write to a record file (header, record, page, free-chain link, and
// the growth of the file) passes through one function, which asks this guard
// first. A rollback journal saves the old bytes here. Clearing a handle at
// open or create keeps its guard.
class RecordWriteGuard {
 public:
  virtual ~RecordWriteGuard() = default;
  // Before record_no of file is overwritten with bytes (RecordLength of
  // them), or the file grows to hold it.
  virtual void BeforeWrite(Store& st, RecordFile& file, int32_t record_no,
                           const uint8_t* bytes) = 0;
  // Before the writes a file holds back (HoldWrites) are made, one after
  // another, each still through BeforeWrite.
  virtual void BeforeHeldWrites(Store& st, RecordFile& file) = 0;
};

// Shows a record about to be taken from the free chain to be free, for a
// file whose records something else names (the data file, by its index's
// keys). Such a file proves its chain link by link as records are claimed;
// a file without one walks its whole chain at its first claim.
class FreeRecordWitness {
 public:
  virtual ~FreeRecordWitness() = default;
  // False when the record, whose RecordLength bytes are given, is in use.
  virtual bool ShowsFree(Store& st, RecordFile& file, int32_t record_no, const uint8_t* bytes) = 0;
};

// A write held back until the commit, for records of at most MaxRecordLength.
struct HeldWrite {
  int32_t RecordNo = 0;
  uint8_t Bytes[MaxRecordLength] = {};
};

struct RecordFile {
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  std::unique_ptr<File> file;  // null while closed
  std::string Name;            // as opened, cut to 66 characters (error report)
  int32_t FreeHead = 0;
  int32_t FreeCount = 0;
  int32_t RootPage = 0;
  uint16_t RecordLength = 0;
  int32_t RecordCount = 0;     // records including the header; from the file length
  RecordWriteGuard* guard = nullptr;
  // Set once an open or create has checked the header. A file whose open
  // failed its checks is closed without writing anything back.
  bool HeaderChecked = false;
  // Set once the free chain is known sound since the open: walked to its end
  // (every link inside the file, no loop, FreeCount links), or empty at a
  // create. Claims and frees of a sound chain keep it sound.
  bool ChainChecked = false;
  // Shows claimed records free; null for none (kept, as guard, by an open).
  FreeRecordWitness* witness = nullptr;
  // Set (by an index's open) for a file whose chain, without a witness, is
  // proven link by link too: every record walked or freed since the open is
  // marked, and a walk that meets a marked record has met a loop.
  bool ProveChainAhead = false;
  std::vector<bool> ChainMarks;
  // With a witness or ProveChainAhead, the walk of the chain so far:
  // ChainProof.length records from FreeHead on are walked, ChainProof.link
  // is the next to walk. Claims and frees move FreeHead within the walked
  // part.
  FreeChainWalk ChainProof;
  // A write since the last commit (or the open): only then has a commit
  // anything to sync.
  bool Written = false;
  // The file's length at its last commit or open: a commit of the same
  // length needs no sync of the file's other metadata (fdatasync).
  uint64_t CommittedLength = 0;
  // While set (a data file in a journalled commit interval), writes wait in
  // Held until the commit or until kMaxHeldWrites are waiting, so that the
  // journal takes the old bytes of all of them with one sync. Reads see them.
  bool HoldWrites = false;
  std::vector<HeldWrite> Held;
  // Opened for reading only: nothing is ever written to it, the header on
  // close included.
  bool ReadOnly = false;
};

constexpr size_t kMaxHeldWrites = 256;
constexpr int kChainProofStep = 64;

// Makes the held writes (BeforeHeldWrites first), in the order they came.
void ApplyHeldWrites(Store& st, RecordFile& f);

// The held bytes of a record, or null.
const uint8_t* HeldBytes(const RecordFile& f, int32_t record_no);

bool IsOpen(const RecordFile& f);

// A new file holding only its header; replaces a file of that name. StoreOk
// false (StoreError 0, no report) when it cannot be created.
bool CreateRecordFile(Store& st, RecordFile& f, const std::string& name, uint16_t record_length);

// Opens an existing file. StoreOk false and StoreError = the platform's code
// (2 for a missing file) when it cannot be opened; no report then.
bool OpenRecordFile(Store& st, RecordFile& f, const std::string& name, uint16_t record_length,
                    bool read_only = false);

// Header written (not for a read-only file), file closed. Nothing for a
// closed handle.
void CloseRecordFile(Store& st, RecordFile& f);

// Header written and everything committed to disk; stays open. A file not
// written since its last commit is not synced again; one whose length did
// not change gets fdatasync, otherwise fsync.
void FlushRecordFile(Store& st, RecordFile& f);

// A record number the caller now owns: the top of the free chain, else a new
// record at the end (it comes into being when written). Without a witness,
// the first claim from the chain after an open walks the whole chain first
// (error 1006), so no link is followed before the chain is known to end
// without a loop. With one, or with ProveChainAhead, each claim walks the
// chain kChainProofStep links further, until its end, with the rules of the
// whole walk, so that no record is claimed before the walk has passed it;
// the witness shows the claimed record free, the marks catch a loop as the
// walk meets it (error 1006 either way).
void ClaimRecord(Store& st, RecordFile& f, int32_t& record_no);

void InsertRecord(Store& st, RecordFile& f, int32_t& record_no, const uint8_t* bytes);

// Reads RecordLength bytes. Past the end of the file: error 100.
void ReadRecord(Store& st, RecordFile& f, int32_t record_no, uint8_t* buffer);

// A hint that the record is read soon (its bytes fetched meanwhile).
void WillReadRecord(RecordFile& f, int32_t record_no);

// Writes RecordLength bytes over the record (or brings a claimed one into being).
void WriteRecord(Store& st, RecordFile& f, int32_t record_no, const uint8_t* bytes);

// Puts the record on top of the free chain. The caller frees only records in
// use; a number outside the file is the damaged-file error.
void FreeRecord(Store& st, RecordFile& f, int32_t record_no);

// RecordCount - FreeCount - 1.
int32_t CountUsedRecords(const RecordFile& f);

}  // namespace quelm
