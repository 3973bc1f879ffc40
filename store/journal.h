// The rollback journal of a pair of account files: QUELM.JNL beside
// QUELM.DAT (the data file's name with the extension JNL). It holds what a
// commit interval overwrites, so that a crash at any moment leaves the pair
// as it was at the last commit or as the commit made it, never in between.
//
// Journal file (little-endian):
//
//   offset  size  field
//   0       8     Magic        "QMJRNL03"
//   8       4     Salt         ties the entries to this journal
//   12      1     Kind         0: roll back; 1: the pair was just made;
//                              2: committed, nothing to roll back
//   13      8     DataSize     bytes of the data file at the last commit
//   21      8     IndexSize    bytes of the index at the last commit
//   29      8     DataDevice   the data file this journal belongs to ...
//   37      8     DataInode
//   45      8     DataBorn     its birth time in ns (0: not known)
//   53      8     IndexDevice  ... and the index (kind 1: all 0 until both
//   61      8     IndexInode   files are made)
//   69      8     IndexBorn
//   77      4     DataHeaderSum   FNV-1a of the 14 header bytes of each file
//   81      4     IndexHeaderSum  as the last commit left them
//   85      4     Checksum     of bytes 0..84 (FNV-1a)
//   89            entries, one after the other, then an end mark (16 zero
//                 bytes, whose checksum never holds):
//     0     1     File         0 the data file, 1 the index
//     1     4     RecordNo
//     5     2     Length       n, old bytes saved (at most one record)
//     7     1     Written      1: WrittenSum is of the n bytes the commit
//                              writes there; 0: not known (a record written
//                              ahead of the commit)
//     8     4     WrittenSum
//     12    4     Checksum     of Salt, bytes 0..11 and the n bytes
//     16    n     the record's bytes as the last commit left them
//
// A journal is applied only by a program that holds the flag file, and only
// to the pair it was made for: the same files (device, inode and, where the
// file system tells it, birth time) at least as long as at the last commit,
// holding what that commit and the change left (each saved record its old
// bytes or, where known, the bytes the change wrote; each header not saved
// the one of the last commit). One that does not fit (a pair restored from a
// backup over a crash, into the same files or not) is renamed to QUELM.OJN,
// reported, and never applied; the pair opens as it is.
//
// Journals of two earlier layouts are read too. "QMJRNL02" is this layout
// without the sums: header of 81 bytes (its checksum at 77), entries of 11
// (File, RecordNo, Length, then the Checksum at 7); it is applied to the
// files it names when they are long enough. "QMJRNL01", the previous
// release's, names no files: header of 33 bytes (Magic, Salt, Kind 0 or 1,
// DataSize, IndexSize, Checksum at 29), the same entries, no end mark, and
// the journal deleted at every commit. It is rolled back as that release
// does when it fits the pair as it is (every entry within the files as they
// were, the files no shorter than then), and then deleted; one that does not
// fit is set aside with a message that names qmtool check and qmtool repair.
// A header of that layout that is short or wrong is deleted.
//
// The journal is kept from one commit to the next: created once (and its
// directory committed once), then written over in place. Its directory is
// committed again after a rollback, and when a program takes over a journal
// whose header is not a committed one: its maker may have died before it
// committed the entry. Past the end mark it may still hold entries of
// earlier intervals; a reader stops at the mark.
//
// Order, for every commit interval:
//   1. Before the first write that changes a record that existed at the last
//      commit, or that grows a file: the header (kind 0, a new salt) and the
//      record's old bytes are written and committed. Records beyond the
//      committed size need no old bytes: the rollback cuts the file back to
//      its old size. The data file holds its writes back until the commit
//      (record_file.h), so that its old bytes, the changed headers and every
//      dirty cached page go in together with one sync.
//   2. A later first write of another old record appends its old bytes and
//      commits the journal before the record is overwritten.
//   3. The commit writes what changed and commits the files it wrote
//      (fdatasync where a file kept its length). Then the commit point: the
//      header is overwritten with kind 2 and committed (fdatasync: the
//      journal keeps its length). A returning caller's write-back so syncs
//      the journal, the data file and the journal again; a new caller's the
//      index too.
// A journal whose header is short or wrong was cut off before step 1 ended,
// and one of kind 2 was committed: nothing is rolled back (its identity is
// not looked at), and the journal stays for the next commit. An entry whose
// checksum fails was being appended and its record not yet overwritten: the
// entries before it are rolled back. An entry that is whole but names a
// place outside the old files is a damaged journal: the fatal error 1006,
// nothing changed. After a rollback the pair is committed and the header
// overwritten with kind 2.
//
// A pair made by MakeBankFiles gets a journal of kind 1 before its files are
// created, and the files' identity once both exist: cut off before its first
// commit, the half-made pair is deleted, so that a door finds no account
// files rather than broken ones. Its files keep the headers they were
// created with until that commit, and may have grown ahead of their records:
// a file of whole records whose header differs (an index that names its
// root) is a committed pair's, a backup copied over the new files, and is
// never deleted. Of a kind 1 journal cut off before the
// identity was written, only files that hold no more than their header are
// taken for the half-made pair (zeros after it are growth ahead of its
// records). That journal is deleted at the pair's first commit, so none
// stays beside a rebuild's new pair.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/record_file.h"
#include "store/store.h"

namespace quelm {

struct KeyIndex;

// The data file's name with its extension replaced by JNL.
std::string JournalName(const std::string& data_name);

// The name a journal that does not fit its pair is kept under: extension OJN.
std::string SetAsideJournalName(const std::string& data_name);

// True when the journal at path holds a change that the next open rolls
// back or sets aside (or a pair made but never committed). A journal kept
// after its commit, or one cut off before its header was committed, holds
// none.
bool JournalHoldsChange(Platform& os, const std::string& path);

class Journal : public RecordWriteGuard {
 public:
  Journal(RecordFile* data, KeyIndex* index);

  void BeforeWrite(Store& st, RecordFile& file, int32_t record_no, const uint8_t* bytes) override;
  // The held writes of the data file: their old bytes in, one sync.
  void BeforeHeldWrites(Store& st, RecordFile& file) override;

  // Rolls the pair back when its journal is present and fits, and commits
  // the result; sets a journal that does not fit aside. Missing files leave
  // the journal alone (opening them then fails as usual). The caller holds
  // the flag file.
  void RecoverBeforeOpen(Store& st, const std::string& data_name, uint16_t data_length,
                         const std::string& index_name, uint16_t page_length);
  // The pair is open: a new commit interval starts from its sizes now.
  void StartInterval(Store& st, const std::string& data_name);
  // Before MakeBankFiles creates the files: a stale journal goes, a journal
  // of kind 1 comes.
  void StartMade(Store& st, const std::string& data_name);
  // Both files of the made pair exist: their identity goes into the journal.
  void MadeFilesExist(Store& st);

  // True when the pair has changes a commit must write.
  bool NeedsCommit(Store& st);
  // Journals what the commit is about to write (changed headers, dirty
  // pages), with one fsync.
  void PrepareCommit(Store& st);
  // Both files are committed: the journal's header says so (the commit
  // point), a new interval starts.
  void FinishCommit(Store& st);
  // After a fatal error: nothing more is written; the journal stays for the
  // next open to roll back.
  void Abandon();
  // The pair is closed (or about to be opened again): no interval.
  void Off();

 private:
  enum class Mode { kOff, kMade, kActive };

  void Create(Store& st, uint8_t kind);
  void WriteHeader(Store& st, uint8_t kind, uint32_t previous_salt);
  void EncodeHeader(uint8_t kind);
  void SetAside(Store& st, const std::string& path, const std::string& data_name, const std::string& reason,
                bool previous_release);
  void Save(Store& st, int which, int32_t record_no, const uint8_t* old_bytes, size_t n, const uint8_t* written);
  // Journals the record's bytes as the last commit left them, unless they
  // are journalled already, lie past the committed size, or equal bytes
  // (when given); true when it did. written: the record as the commit
  // writes it, or null when that is not known yet. No sync.
  bool SaveOld(Store& st, int which, int32_t record_no, const uint8_t* bytes, const uint8_t* written);
  // Every held write of the data file journalled; the journal exists when
  // one of them grows the file. at_commit: the held bytes are the ones the
  // commit writes.
  void SaveHeld(Store& st, bool at_commit);
  void Commit(Store& st);
  bool Saved(int which, int32_t record_no) const;
  RecordFile& FileOf(int which);
  void CheckJournalError(Store& st, int rc);

  Mode mode_ = Mode::kOff;
  RecordFile* data_;
  KeyIndex* index_;
  std::string path_;
  std::unique_ptr<File> file_;  // open while a journal exists for this interval
  RecordFile report_;           // names the journal in an error report
  uint32_t salt_ = 0;
  uint64_t end_ = 0;            // where the next entry goes
  uint64_t synced_size_ = 0;    // the journal's length at its last sync
  std::vector<uint8_t> header_;  // as last written, and an end mark
  bool unsynced_ = false;       // entries not yet committed
  bool dir_unsynced_ = false;   // the journal's directory entry not yet committed
  bool changed_ = false;        // a write of this interval changed the pair
  uint64_t committed_size_[2] = {0, 0};
  uint32_t committed_header_sum_[2] = {0, 0};
  FileInfo identity_[2];        // of the open files; zero while unknown
  std::vector<bool> saved_[2];  // records journalled in this interval
  std::vector<uint8_t> old_;    // one record of any store file
  std::vector<uint8_t> written_;  // a record as a commit writes it
};

}  // namespace quelm
