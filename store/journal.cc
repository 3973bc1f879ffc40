// The rollback journal of a pair of account files. Layout and the order of
// writes in journal.h.
#include "store/journal.h"

#include <algorithm>
#include <cstring>

#include "common/coding.h"
#include "common/detail.h"
#include "store/key_index.h"
#include "store/page.h"
#include "store/record_file_internal.h"

namespace quelm {

namespace {

// The journal's three layouts (journal.h): this one, the one before it that
// names the files but not their bytes, and the previous release's, which
// names no files. Of each: the header and an entry's header, and where each
// closes with its checksum.
struct JournalLayout {
  uint8_t magic[8];
  size_t header_size;
  size_t header_checksum_at;
  size_t entry_header_size;
  size_t entry_checksum_at;
  bool names_files;     // the files' device, inode and birth time
  bool knows_bytes;     // the committed headers' sums, each entry's written bytes
};
constexpr JournalLayout kCurrent = {{'Q', 'M', 'J', 'R', 'N', 'L', '0', '3'}, 89, 85, 16, 12, true, true};
constexpr JournalLayout kNamingFiles = {{'Q', 'M', 'J', 'R', 'N', 'L', '0', '2'}, 81, 77, 11, 7, true, false};
constexpr JournalLayout kPreviousRelease = {{'Q', 'M', 'J', 'R', 'N', 'L', '0', '1'}, 33, 29, 11, 7, false, false};
constexpr const JournalLayout* kLayouts[] = {&kCurrent, &kNamingFiles, &kPreviousRelease};
// The header's fields and an entry's, at the offsets of journal.h; the
// earlier layouts share those before their checksums.
constexpr size_t kSaltAt = 8;
constexpr size_t kKindAt = 12;
constexpr size_t kCommittedSizeAt[2] = {13, 21};  // DataSize, IndexSize
constexpr size_t kIdentityAt[2] = {29, 53};       // device, inode, birth time of each file
constexpr size_t kHeaderSumAt[2] = {77, 81};      // DataHeaderSum, IndexHeaderSum
constexpr size_t kChecksumAt = kCurrent.header_checksum_at;
constexpr size_t kHeaderSize = kCurrent.header_size;
constexpr size_t kEntryFileAt = 0;
constexpr size_t kEntryRecordNoAt = 1;
constexpr size_t kEntryLengthAt = 5;
constexpr size_t kEntryWrittenAt = 7;
constexpr size_t kEntryWrittenSumAt = 8;
constexpr size_t kEntryChecksumAt = kCurrent.entry_checksum_at;
constexpr size_t kEntryHeaderSize = kCurrent.entry_header_size;
static_assert(kIdentityAt[1] == kIdentityAt[0] + 24 && kHeaderSumAt[0] == kIdentityAt[1] + 24 &&
                  kChecksumAt == kHeaderSumAt[1] + 4 && kHeaderSize == kChecksumAt + 4 &&
                  kNamingFiles.header_checksum_at == kHeaderSumAt[0] &&
                  kPreviousRelease.header_checksum_at == kIdentityAt[0],
              "an identity is three 8-byte numbers, the checksum closes the header");
static_assert(kEntryChecksumAt == kEntryWrittenSumAt + 4 && kEntryHeaderSize == kEntryChecksumAt + 4 &&
                  kNamingFiles.entry_checksum_at == kEntryWrittenAt,
              "the checksum closes an entry's header");
constexpr uint8_t kKindRollBack = 0;
constexpr uint8_t kKindMade = 1;
constexpr uint8_t kKindCommitted = 2;
// An entry's Written: the bytes its record gets are not known when the
// entry is made (a write ahead of the commit), or WrittenSum holds them.
constexpr uint8_t kWrittenUnknown = 0;
constexpr uint8_t kWrittenKnown = 1;
constexpr int kData = 0;
constexpr int kIndex = 1;

uint32_t Fnv(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

constexpr uint32_t kFnvStart = 2166136261u;

uint32_t EntryChecksum(const JournalLayout& layout, uint32_t salt, const uint8_t* entry, size_t n) {
  uint8_t s[4];
  EncodeFixed32(s, salt);
  uint32_t h = Fnv(kFnvStart, s, sizeof s);
  h = Fnv(h, entry, layout.entry_checksum_at);
  return Fnv(h, entry + layout.entry_header_size, n);
}

// The sum an entry or the header keeps of bytes in the pair.
uint32_t BytesSum(const uint8_t* p, size_t n) { return Fnv(kFnvStart, p, n); }

// The sum of a record file's header as the handle has it.
uint32_t HeaderSum(const RecordFile& f, int32_t root_page) {
  uint8_t h[RecordFileHeaderSize];
  EncodeRecordFileHeader(HeaderOf(f, root_page), h);
  return BytesSum(h, sizeof h);
}

// The header as the handle will write it; false when it differs from the
// file's (a read failure counts as a difference).
bool HeaderDiffers(RecordFile& f, int32_t root_page) {
  uint8_t now[RecordFileHeaderSize];
  EncodeRecordFileHeader(HeaderOf(f, root_page), now);
  uint8_t disk[RecordFileHeaderSize];
  size_t got = 0;
  if (f.file->ReadAt(0, disk, sizeof disk, &got) != 0 || got != sizeof disk) return true;
  return std::memcmp(now, disk, sizeof disk) != 0;
}

std::string WithExtension(const std::string& data_name, const char* extension) {
  const size_t slash = data_name.find_last_of('/');
  const size_t dot = data_name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? data_name.substr(0, dot) : data_name) + extension;
}

// A birth time that one side does not know cannot tell the files apart.
bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode &&
         (a.born_ns == b.born_ns || a.born_ns == 0 || b.born_ns == 0);
}

void StoreIdentity(uint8_t* at, const FileInfo& info) {
  EncodeFixed64(at, info.device);
  EncodeFixed64(at + 8, info.inode);
  EncodeFixed64(at + 16, static_cast<uint64_t>(info.born_ns));
}

FileInfo LoadIdentity(const uint8_t* at) {
  FileInfo info;
  info.device = DecodeFixed64(at);
  info.inode = DecodeFixed64(at + 8);
  info.born_ns = static_cast<int64_t>(DecodeFixed64(at + 16));
  return info;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file just made holds its header record and, where it grew ahead of its
// records, zeros: no account.
bool HoldsOnlyItsHeader(File& f, const FileInfo& info, uint16_t record_length) {
  uint8_t chunk[16384];
  for (uint64_t at = record_length; at < info.size; at += sizeof chunk) {
    size_t got = 0;
    if (f.ReadAt(at, chunk, sizeof chunk, &got) != 0) return false;
    for (size_t i = 0; i < got; ++i) {
      if (chunk[i] != 0) return false;
    }
    if (got < sizeof chunk) break;
  }
  return true;
}

// A pair being made keeps the headers it was created with until its first
// commit writes them, and grows ahead of its records until the commit cuts
// it back. A file of whole records whose header says otherwise (an index
// with its root) is a committed pair's: a backup copied over the new one.
bool CommittedPairsFile(File& f, const FileInfo& info, uint16_t record_length) {
  if (info.size % record_length != 0) return false;
  uint8_t disk[RecordFileHeaderSize];
  size_t got = 0;
  if (f.ReadAt(0, disk, sizeof disk, &got) != 0 || got < sizeof disk) return false;
  RecordFileHeader created;
  created.RecordLength = record_length;
  uint8_t expected[RecordFileHeaderSize];
  EncodeRecordFileHeader(created, expected);
  return std::memcmp(disk, expected, sizeof disk) != 0;
}

void StoreNotice(Store& st, const std::string& text) {
  if (st.Notice) {
    st.Notice(text);
  } else {
    st.os->WriteStderr(text + "\n");
  }
}

// The layout whose magic the journal begins with; null for none.
const JournalLayout* LayoutOf(const uint8_t* h, size_t size) {
  for (const JournalLayout* layout : kLayouts) {
    if (size >= sizeof layout->magic && std::memcmp(h, layout->magic, sizeof layout->magic) == 0) return layout;
  }
  return nullptr;
}

// What the header of a journal of size bytes says its next open does.
enum class JournalState {
  kNothingToRollBack,  // committed, or cut off before its header was committed
  kMade,               // a pair made and never committed
  kRollBack,           // a change cut off after its header was committed
};

JournalState StateOf(const uint8_t* h, size_t size) {
  const JournalLayout* layout = LayoutOf(h, size);
  if (layout == nullptr || size < layout->header_size ||
      DecodeFixed32(h + layout->header_checksum_at) != Fnv(kFnvStart, h, layout->header_checksum_at) ||
      h[kKindAt] > kKindMade) {
    return JournalState::kNothingToRollBack;
  }
  return h[kKindAt] == kKindMade ? JournalState::kMade : JournalState::kRollBack;
}

// A failed operation on the journal (or, in a rollback, on the pair) is
// fatal, reported against report (the journal).
void CheckJournalFile(Store& st, RecordFile& report, int rc) {
  st.StoreError = static_cast<uint16_t>(rc);
  CheckStoreError(st, report, 0);
}

std::vector<uint8_t> ReadWholeJournal(Store& st, RecordFile& report, const std::string& path) {
  std::unique_ptr<File> j;
  CheckJournalFile(st, report, st.os->OpenFile(path, OpenMode::kRead, &j));
  uint64_t size = 0;
  CheckJournalFile(st, report, j->Size(&size));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  CheckJournalFile(st, report, j->ReadAt(0, bytes.data(), bytes.size(), &got));
  bytes.resize(got);
  return bytes;
}

void RemoveJournal(Store& st, RecordFile& report, const std::string& path) {
  CheckJournalFile(st, report, st.os->DeleteFile(path));
  CheckJournalFile(st, report, st.os->SyncDirectoryOf(path));
}

// The pair a journal is applied to: names and record lengths of the data
// file and the index.
struct RecoveredPair {
  std::string name[2];
  uint16_t length[2];
};

// A journal of kind 1: the pair never reached its first commit, and goes
// with its journal if it is that pair. Otherwise the reason to set the
// journal aside, and nothing is deleted.
std::string DeleteHalfMadePair(Store& st, RecordFile& report, const std::string& path,
                               const RecoveredPair& pair, const JournalLayout& layout, const uint8_t* h) {
  Platform& os = *st.os;
  FileInfo made_for[2];
  if (layout.names_files) {
    made_for[kData] = LoadIdentity(h + kIdentityAt[kData]);
    made_for[kIndex] = LoadIdentity(h + kIdentityAt[kIndex]);
  }
  const bool identity_known = made_for[kIndex].inode != 0;
  for (int which : {kData, kIndex}) {
    std::unique_ptr<File> f;
    if (os.OpenFile(pair.name[which], OpenMode::kRead, &f) != 0) continue;
    FileInfo info;
    CheckJournalFile(st, report, f->Info(&info));
    // The previous release's journal names no files; its program wrote
    // accounts into them before their first commit.
    const bool same = identity_known        ? SameFile(info, made_for[which])
                      : layout.names_files ? HoldsOnlyItsHeader(*f, info, pair.length[which])
                                           : true;
    if (!same || CommittedPairsFile(*f, info, pair.length[which])) {
      return BaseName(pair.name[which]) + " is not the file this journal's program was making";
    }
  }
  for (int which : {kIndex, kData}) {
    if (os.EntryExists(pair.name[which])) CheckJournalFile(st, report, os.DeleteFile(pair.name[which]));
  }
  RemoveJournal(st, report, path);
  return "";
}

// An entry of the journal: the old bytes of one record, at bytes[at], n long.
struct JournalEntry {
  int which;
  int32_t record_no;
  uint64_t offset;
  size_t at, n;
  bool written_known;    // the bytes the change wrote there are known:
  uint32_t written_sum;  // their sum
};

// The whole entries after the header, up to the first whose checksum fails:
// the one being appended when the change was cut off. A whole entry that
// names a place outside the files as they were at the last commit is the
// reason in *outside (nothing is returned then).
std::vector<JournalEntry> ReadEntries(const JournalLayout& layout, const std::vector<uint8_t>& bytes,
                                      const RecoveredPair& pair, const uint64_t committed[2], bool* outside) {
  const uint32_t salt = DecodeFixed32(bytes.data() + kSaltAt);
  std::vector<JournalEntry> entries;
  *outside = false;
  size_t at = layout.header_size;
  while (at + layout.entry_header_size <= bytes.size()) {
    const uint8_t* e = bytes.data() + at;
    const size_t n = DecodeFixed16(e + kEntryLengthAt);
    if (at + layout.entry_header_size + n > bytes.size() ||
        DecodeFixed32(e + layout.entry_checksum_at) != EntryChecksum(layout, salt, e, n)) {
      break;
    }
    const int which = e[kEntryFileAt];
    const int32_t record_no = DecodeFixedInt32(e + kEntryRecordNoAt);
    if (which > kIndex || record_no < 0 || n > pair.length[which] ||
        static_cast<uint64_t>(record_no) * pair.length[which] + n > committed[which]) {
      *outside = true;
      return {};
    }
    JournalEntry entry{which, record_no, static_cast<uint64_t>(record_no) * pair.length[which],
                       at + layout.entry_header_size, n, false, 0};
    if (layout.knows_bytes) {
      entry.written_known = e[kEntryWrittenAt] == kWrittenKnown;
      entry.written_sum = DecodeFixed32(e + kEntryWrittenSumAt);
    }
    entries.push_back(entry);
    at += layout.entry_header_size + n;
  }
  return entries;
}

// True when the files hold what the last commit and this change left in
// them: each saved record its old bytes or the bytes the change wrote there
// (where they are known), and a header that the change did not save the one
// of the last commit.
bool HoldsWhatTheChangeLeft(Store& st, RecordFile& report, std::unique_ptr<File> files[2], const uint8_t* h,
                            const std::vector<uint8_t>& bytes, const std::vector<JournalEntry>& entries) {
  std::vector<uint8_t> now;
  for (int which : {kData, kIndex}) {
    const bool header_saved = std::any_of(entries.begin(), entries.end(), [&](const JournalEntry& e) {
      return e.which == which && e.record_no == 0;
    });
    if (header_saved) continue;
    uint8_t header[RecordFileHeaderSize];
    size_t got = 0;
    CheckJournalFile(st, report, files[which]->ReadAt(0, header, sizeof header, &got));
    if (got != sizeof header || BytesSum(header, sizeof header) != DecodeFixed32(h + kHeaderSumAt[which])) {
      return false;
    }
  }
  for (const JournalEntry& e : entries) {
    now.resize(e.n);
    size_t got = 0;
    CheckJournalFile(st, report, files[e.which]->ReadAt(e.offset, now.data(), e.n, &got));
    if (got != e.n) return false;
    if (std::memcmp(now.data(), bytes.data() + e.at, e.n) == 0) continue;
    if (e.written_known && BytesSum(now.data(), e.n) != e.written_sum) return false;
  }
  return true;
}

// The header rewritten as committed after a rollback; the journal stays.
void MarkRolledBack(Store& st, RecordFile& report, const std::string& path, const JournalLayout& layout,
                    const uint8_t* h) {
  Platform& os = *st.os;
  std::vector<uint8_t> done(h, h + layout.header_size);
  done[kKindAt] = kKindCommitted;
  EncodeFixed32(done.data() + layout.header_checksum_at, Fnv(kFnvStart, done.data(), layout.header_checksum_at));
  std::unique_ptr<File> rewrite;
  CheckJournalFile(st, report, os.OpenFile(path, OpenMode::kReadWriteFixed, &rewrite));
  CheckJournalFile(st, report, rewrite->WriteAt(0, done.data(), done.size()));
  CheckJournalFile(st, report, rewrite->SyncData());
  // The next commits use this journal without syncing its directory, and the
  // program that made it may have died before its directory entry was
  // committed: it is committed here, once.
  CheckJournalFile(st, report, os.SyncDirectoryOf(path));
}

// A journal of kind 0: the pair as it was at the last commit, committed,
// when the files are the ones the journal was made for, at least as long as
// then and holding what the change left; otherwise the reason to set the
// journal aside, and nothing is written. A file that does not open is left
// to the open that follows.
std::string RollBack(Store& st, RecordFile& report, const std::string& path, const RecoveredPair& pair,
                     const JournalLayout& layout, const std::vector<uint8_t>& bytes) {
  Platform& os = *st.os;
  const uint8_t* h = bytes.data();
  const uint64_t committed[2] = {DecodeFixed64(h + kCommittedSizeAt[kData]),
                                 DecodeFixed64(h + kCommittedSizeAt[kIndex])};
  std::unique_ptr<File> files[2];
  if (os.OpenFile(pair.name[kData], OpenMode::kReadWrite, &files[kData]) != 0 ||
      os.OpenFile(pair.name[kIndex], OpenMode::kReadWrite, &files[kIndex]) != 0) {
    return "";
  }
  for (int which : {kData, kIndex}) {
    FileInfo info;
    CheckJournalFile(st, report, files[which]->Info(&info));
    if (layout.names_files && !SameFile(info, LoadIdentity(h + kIdentityAt[which]))) {
      return BaseName(pair.name[which]) + " is another file than the one it was made for";
    }
    if (info.size < committed[which]) {
      return BaseName(pair.name[which]) + " is shorter than at the last commit this journal knows";
    }
  }
  bool outside = false;
  const std::vector<JournalEntry> entries = ReadEntries(layout, bytes, pair, committed, &outside);
  if (outside) {
    // Of a journal that names its files this cannot come from a crash.
    if (layout.names_files) FailStore(st, report, 0, kErrorDamagedFile);
    return "an entry names a record outside the account files as they were before its change";
  }
  if (layout.knows_bytes && !HoldsWhatTheChangeLeft(st, report, files, h, bytes, entries)) {
    return "the account files hold other bytes than its change and the commit before it left in them";
  }
  // The earliest entry of a record holds what the last commit left.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    CheckJournalFile(st, report, files[e->which]->WriteAt(e->offset, bytes.data() + e->at, e->n));
  }
  for (int which : {kData, kIndex}) {
    uint64_t now = 0;
    CheckJournalFile(st, report, files[which]->Size(&now));
    if (now > committed[which]) CheckJournalFile(st, report, files[which]->Truncate(committed[which]));
    CheckJournalFile(st, report, files[which]->Sync());
    files[which].reset();
  }
  if (&layout == &kPreviousRelease) {
    // As that release ends a rollback; the next commit makes a journal of
    // this layout.
    RemoveJournal(st, report, path);
  } else {
    MarkRolledBack(st, report, path, layout, h);
  }
  return "";
}

}  // namespace

std::string JournalName(const std::string& data_name) { return WithExtension(data_name, ".JNL"); }

std::string SetAsideJournalName(const std::string& data_name) { return WithExtension(data_name, ".OJN"); }

bool JournalHoldsChange(Platform& os, const std::string& path) {
  if (!os.EntryExists(path)) return false;
  std::unique_ptr<File> j;
  // A journal that cannot be read is taken for one that holds a change.
  if (os.OpenFile(path, OpenMode::kRead, &j) != 0) return true;
  uint8_t h[kHeaderSize];
  size_t got = 0;
  if (j->ReadAt(0, h, sizeof h, &got) != 0) return true;
  return StateOf(h, got) != JournalState::kNothingToRollBack;
}

Journal::Journal(RecordFile* data, KeyIndex* index)
    : data_(data), index_(index), header_(kHeaderSize + kEntryHeaderSize),
      old_(2 * kEntryHeaderSize + ScratchRecordSize), written_(ScratchRecordSize) {}

RecordFile& Journal::FileOf(int which) { return which == kData ? *data_ : index_->Pages; }

bool Journal::Saved(int which, int32_t record_no) const {
  const std::vector<bool>& s = saved_[which];
  return static_cast<size_t>(record_no) < s.size() && s[static_cast<size_t>(record_no)];
}

void Journal::CheckJournalError(Store& st, int rc) { CheckJournalFile(st, report_, rc); }

void Journal::Create(Store& st, uint8_t kind) {
  // A journal kept from an earlier commit is used again: no create, and no
  // sync of its directory. Its old entries lie past the new ones' end mark.
  uint32_t kept_salt = 0;
  bool kept = false;
  // Only a committed header proves that its directory entry was committed
  // by the commit that wrote it (or by a rollback).
  bool committed_header = false;
  if (kind == kKindRollBack && st.os->EntryExists(path_) &&
      st.os->OpenFile(path_, OpenMode::kReadWriteFixed, &file_) == 0) {
    uint8_t header[kHeaderSize];
    size_t got = 0;
    uint64_t size = 0;
    kept = file_->Size(&size) == 0;
    synced_size_ = size;
    if (file_->ReadAt(0, header, sizeof header, &got) == 0 && got == sizeof header &&
        std::memcmp(header, kCurrent.magic, sizeof kCurrent.magic) == 0 &&
        DecodeFixed32(header + kChecksumAt) == Fnv(kFnvStart, header, kChecksumAt)) {
      kept_salt = DecodeFixed32(header + kSaltAt);
      committed_header = header[kKindAt] == kKindCommitted;
    }
  }
  if (!kept) {
    CheckJournalError(st, st.os->OpenFile(path_, OpenMode::kCreateFresh, &file_));
    synced_size_ = 0;
  }
  WriteHeader(st, kind, kept_salt);
  dir_unsynced_ = !(kept && committed_header);
}

void Journal::WriteHeader(Store& st, uint8_t kind, uint32_t previous_salt) {
  const LocalDateTime now = st.os->Now();
  salt_ = Fnv(kFnvStart, reinterpret_cast<const uint8_t*>(&now), sizeof now) ^
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  // Never the salt of the entries a kept journal still holds.
  if (salt_ == previous_salt) salt_++;
  EncodeHeader(kind);
  // With the end mark that stops a reader before older entries.
  CheckJournalError(st, file_->WriteAt(0, header_.data(), header_.size()));
  end_ = kHeaderSize;
  unsynced_ = true;
  dir_unsynced_ = true;
}

void Journal::EncodeHeader(uint8_t kind) {
  uint8_t* header = header_.data();
  std::memset(header, 0, header_.size());
  std::memcpy(header, kCurrent.magic, sizeof kCurrent.magic);
  EncodeFixed32(header + kSaltAt, salt_);
  header[kKindAt] = kind;
  EncodeFixed64(header + kCommittedSizeAt[kData], committed_size_[kData]);
  EncodeFixed64(header + kCommittedSizeAt[kIndex], committed_size_[kIndex]);
  StoreIdentity(header + kIdentityAt[kData], identity_[kData]);
  StoreIdentity(header + kIdentityAt[kIndex], identity_[kIndex]);
  EncodeFixed32(header + kHeaderSumAt[kData], committed_header_sum_[kData]);
  EncodeFixed32(header + kHeaderSumAt[kIndex], committed_header_sum_[kIndex]);
  EncodeFixed32(header + kChecksumAt, Fnv(kFnvStart, header, kChecksumAt));
}

void Journal::Save(Store& st, int which, int32_t record_no, const uint8_t* old_bytes, size_t n,
                   const uint8_t* written) {
  if (!file_) Create(st, kKindRollBack);
  uint8_t* entry = old_.data();
  if (old_bytes != entry + kEntryHeaderSize) std::memmove(entry + kEntryHeaderSize, old_bytes, n);
  entry[kEntryFileAt] = static_cast<uint8_t>(which);
  EncodeFixedInt32(entry + kEntryRecordNoAt, record_no);
  EncodeFixed16(entry + kEntryLengthAt, static_cast<uint16_t>(n));
  entry[kEntryWrittenAt] = written != nullptr ? kWrittenKnown : kWrittenUnknown;
  EncodeFixed32(entry + kEntryWrittenSumAt, written != nullptr ? BytesSum(written, n) : 0);
  EncodeFixed32(entry + kEntryChecksumAt, EntryChecksum(kCurrent, salt_, entry, n));
  // An end mark follows in the same write: an entry header of zeros, whose
  // checksum never holds, so a reader stops there and not at old entries
  // of a kept journal. The next entry overwrites it.
  std::memset(entry + kEntryHeaderSize + n, 0, kEntryHeaderSize);
  CheckJournalError(st, file_->WriteAt(end_, entry, 2 * kEntryHeaderSize + n));
  end_ += kEntryHeaderSize + n;
  unsynced_ = true;
  saved_[which][static_cast<size_t>(record_no)] = true;
}

void Journal::Commit(Store& st) {
  if (unsynced_) {
    // Within the length of its last sync the journal needs only its data.
    const uint64_t length = end_ + kEntryHeaderSize;
    CheckJournalError(st, length <= synced_size_ ? file_->SyncData() : file_->Sync());
    if (length > synced_size_) synced_size_ = length;
  }
  unsynced_ = false;
  if (dir_unsynced_) CheckJournalError(st, st.os->SyncDirectoryOf(path_));
  dir_unsynced_ = false;
}

bool Journal::SaveOld(Store& st, int which, int32_t record_no, const uint8_t* bytes, const uint8_t* written) {
  RecordFile& f = FileOf(which);
  const uint64_t offset = static_cast<uint64_t>(record_no) * f.RecordLength;
  if (offset >= committed_size_[which] || Saved(which, record_no)) return false;
  uint8_t* old = old_.data() + kEntryHeaderSize;
  size_t got = 0;
  st.StoreError = static_cast<uint16_t>(f.file->ReadAt(offset, old, f.RecordLength, &got));
  CheckStoreError(st, f, record_no);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(got, committed_size_[which] - offset));
  // Writing what is there already changes nothing a crash could tear.
  if (bytes != nullptr && n == f.RecordLength && std::memcmp(old, bytes, n) == 0) return false;
  Save(st, which, record_no, old, n, written);
  return true;
}

void Journal::BeforeWrite(Store& st, RecordFile& file, int32_t record_no, const uint8_t* bytes) {
  if (mode_ == Mode::kOff || (&file != data_ && &file != &index_->Pages)) return;
  if (mode_ == Mode::kMade) {
    changed_ = true;
    return;
  }
  const int which = &file == data_ ? kData : kIndex;
  const uint64_t offset = static_cast<uint64_t>(record_no) * file.RecordLength;
  if (offset >= committed_size_[which]) {
    // Growth: the old sizes must be on disk before the file grows.
    if (!file_) Create(st, kKindRollBack);
    Commit(st);
    changed_ = true;
    return;
  }
  if (Saved(which, record_no)) {
    changed_ = true;
    return;
  }
  // Written ahead of the commit, and perhaps again before it: the bytes the
  // record is left with are not known yet.
  if (!SaveOld(st, which, record_no, bytes, nullptr)) return;  // the same bytes
  Commit(st);
  changed_ = true;
}

void Journal::SaveHeld(Store& st, bool at_commit) {
  for (const HeldWrite& h : data_->Held) {
    const uint64_t offset = static_cast<uint64_t>(h.RecordNo) * data_->RecordLength;
    if (offset >= committed_size_[kData]) {
      if (!file_) Create(st, kKindRollBack);
      changed_ = true;
    } else if (SaveOld(st, kData, h.RecordNo, h.Bytes, at_commit ? h.Bytes : nullptr)) {
      changed_ = true;
    }
  }
}

void Journal::BeforeHeldWrites(Store& st, RecordFile& file) {
  if (mode_ != Mode::kActive || &file != data_) return;
  // Held writes that no longer fit are written ahead of the commit.
  SaveHeld(st, false);
  if (file_) Commit(st);
}

void Journal::StartInterval(Store& st, const std::string& data_name) {
  path_ = JournalName(data_name);
  report_.Name = path_;
  file_.reset();
  mode_ = Mode::kActive;
  changed_ = unsynced_ = dir_unsynced_ = false;
  data_->HoldWrites = true;
  data_->Held.reserve(kMaxHeldWrites);
  for (int which : {kData, kIndex}) {
    RecordFile& f = FileOf(which);
    FileInfo& info = identity_[which];
    st.StoreError = static_cast<uint16_t>(f.file->Info(&info));
    CheckStoreError(st, f, 0);
    committed_size_[which] = info.size;
    saved_[which].assign(static_cast<size_t>(info.size / f.RecordLength + 1), false);
  }
  // The open read the headers, and a commit has just written them.
  committed_header_sum_[kData] = HeaderSum(*data_, data_->RootPage);
  committed_header_sum_[kIndex] = HeaderSum(index_->Pages, index_->Root);
}

void Journal::StartMade(Store& st, const std::string& data_name) {
  path_ = JournalName(data_name);
  report_.Name = path_;
  mode_ = Mode::kOff;
  changed_ = false;
  committed_size_[kData] = committed_size_[kIndex] = 0;
  committed_header_sum_[kData] = committed_header_sum_[kIndex] = 0;
  identity_[kData] = identity_[kIndex] = FileInfo();
  // A directory that does not take the journal will not take the pair
  // either: MakeBankFiles then reports that as usual.
  if (st.os->OpenFile(path_, OpenMode::kCreateFresh, &file_) != 0) {
    file_.reset();
    return;
  }
  synced_size_ = 0;
  WriteHeader(st, kKindMade, 0);
  Commit(st);
  mode_ = Mode::kMade;
}

void Journal::MadeFilesExist(Store& st) {
  if (mode_ != Mode::kMade || !file_) return;
  for (int which : {kData, kIndex}) {
    RecordFile& f = FileOf(which);
    st.StoreError = static_cast<uint16_t>(f.file->Info(&identity_[which]));
    CheckStoreError(st, f, 0);
  }
  WriteHeader(st, kKindMade, 0);
  Commit(st);
}

bool Journal::NeedsCommit(Store& st) {
  if (mode_ == Mode::kOff) return false;
  if (mode_ == Mode::kMade || changed_ || file_ || !data_->Held.empty()) return true;
  for (const CacheSlot& s : st.Cache.Slots) {
    if (s.Owner == index_ && s.Dirty) return true;
  }
  return HeaderDiffers(*data_, data_->RootPage) || HeaderDiffers(index_->Pages, index_->Root);
}

void Journal::PrepareCommit(Store& st) {
  if (mode_ != Mode::kActive) return;
  // Each record saved here gets, beside its old bytes, the sum of the bytes
  // the commit writes there.
  SaveHeld(st, true);
  uint8_t* written = written_.data();
  auto save_header = [&](int which, int32_t root_page) {
    RecordFile& f = FileOf(which);
    if (!HeaderDiffers(f, root_page)) return;
    // As the record file writes it: the fields, then zeros.
    std::memset(written, 0, f.RecordLength);
    EncodeRecordFileHeader(HeaderOf(f, root_page), written);
    SaveOld(st, which, 0, nullptr, written);
  };
  save_header(kData, data_->RootPage);
  save_header(kIndex, index_->Root);
  for (const CacheSlot& s : st.Cache.Slots) {
    if (s.Owner != index_ || !s.Dirty) continue;
    std::memcpy(written, s.Image, index_->Pages.RecordLength);
    PackPage(written, index_->KeyLength);
    SaveOld(st, kIndex, s.PageNo, nullptr, written);
  }
  const bool grows =
      static_cast<uint64_t>(data_->RecordCount) * data_->RecordLength > committed_size_[kData] ||
      static_cast<uint64_t>(index_->Pages.RecordCount) * index_->Pages.RecordLength >
          committed_size_[kIndex];
  if (grows && !file_) Create(st, kKindRollBack);
  if (file_) Commit(st);
}

void Journal::FinishCommit(Store& st) {
  if (mode_ == Mode::kOff) return;
  if (file_ && mode_ == Mode::kMade) {
    // A new pair's first commit: its journal goes, so that no journal of a
    // rebuild's new pair stays behind.
    file_.reset();
    CheckJournalError(st, st.os->DeleteFile(path_));
    CheckJournalError(st, st.os->SyncDirectoryOf(path_));
  } else if (file_) {
    // The commit point: the header overwritten in place says there is
    // nothing to roll back. The journal stays for the next commit.
    EncodeHeader(kKindCommitted);
    CheckJournalError(st, file_->WriteAt(0, header_.data(), kHeaderSize));
    CheckJournalError(st, file_->SyncData());
    file_.reset();
  }
  StartInterval(st, path_);
}

void Journal::Abandon() {
  Off();
}

void Journal::Off() {
  file_.reset();
  mode_ = Mode::kOff;
  // Writes still held are never made: the change they belong to is dropped.
  data_->HoldWrites = false;
  data_->Held.clear();
}

void Journal::SetAside(Store& st, const std::string& path, const std::string& data_name,
                       const std::string& reason, bool previous_release) {
  Platform& os = *st.os;
  const std::string aside = SetAsideJournalName(data_name);
  CheckJournalError(st, os.RenameFile(path, aside));
  CheckJournalError(st, os.SyncDirectoryOf(aside));
  const std::string set_aside = "Set aside " + BaseName(path) + " as " + BaseName(aside) + ": ";
  if (previous_release) {
    StoreNotice(st, set_aside +
                        "the previous release's journal does not fit the account files beside it and was "
                        "not applied; run qmtool check, and qmtool repair if it finds damage");
  } else {
    StoreNotice(st, set_aside + "it does not belong to the account files beside it and was not applied");
  }
  StoreNotice(st, PathDetail(os, aside, reason));
}

void Journal::RecoverBeforeOpen(Store& st, const std::string& data_name, uint16_t data_length,
                                const std::string& index_name, uint16_t page_length) {
  const std::string path = JournalName(data_name);
  if (!st.os->EntryExists(path)) return;
  report_.Name = path;
  const std::vector<uint8_t> bytes = ReadWholeJournal(st, report_, path);
  const RecoveredPair pair{{data_name, index_name}, {data_length, page_length}};
  const JournalLayout* layout = LayoutOf(bytes.data(), bytes.size());
  const bool previous_release = layout == &kPreviousRelease;
  std::string misfit;
  switch (StateOf(bytes.data(), bytes.size())) {
    case JournalState::kNothingToRollBack:
      // The previous release deletes a journal cut off before its header
      // was committed; one of the later layouts stays for the next commit.
      if (previous_release) RemoveJournal(st, report_, path);
      return;
    case JournalState::kMade:
      misfit = DeleteHalfMadePair(st, report_, path, pair, *layout, bytes.data());
      break;
    case JournalState::kRollBack:
      misfit = RollBack(st, report_, path, pair, *layout, bytes);
      break;
  }
  if (!misfit.empty()) SetAside(st, path, data_name, misfit, previous_release);
}

}  // namespace quelm
