// Record files: header in the handle, records read and written one per call,
// freed records on a stack-ordered chain. Layout in record_file.h.
#include "store/record_file.h"

#include <cassert>
#include <cstring>

#include "store/record_file_format.h"
#include "store/record_file_internal.h"

namespace quelm {

namespace {

uint64_t OffsetOf(const RecordFile& f, int32_t record_no) {
  return static_cast<uint64_t>(record_no) * f.RecordLength;
}

void ClearHandle(RecordFile& f) {
  RecordWriteGuard* guard = f.guard;
  FreeRecordWitness* witness = f.witness;
  f.file.reset();
  f.Name.clear();
  f.FreeHead = 0;
  f.FreeCount = 0;
  f.RootPage = 0;
  f.RecordLength = 0;
  f.RecordCount = 0;
  f.HeaderChecked = false;
  f.ChainChecked = false;
  f.Written = false;
  f.CommittedLength = 0;
  f.HoldWrites = false;
  f.Held.clear();
  f.ReadOnly = false;
  f.guard = guard;
  f.witness = witness;
  f.ProveChainAhead = false;
  f.ChainMarks.clear();
  f.ChainProof = FreeChainWalk();
}

void CheckLimits(Store& st, RecordFile& f, uint16_t record_length) {
  if (record_length > MaxRecordLength) st.StoreError = kErrorRecordTooLong;
  if (record_length < MinRecordLength) st.StoreError = kErrorRecordTooShort;
  CheckStoreError(st, f, 0);
}

static_assert(RecordFileHeaderSize <= MinRecordLength, "the header fits into record 0");

void WriteHeader(Store& st, RecordFile& f) {
  assert(f.RecordLength <= ScratchRecordSize);  // the limits of create and open
  std::memset(st.ScratchRecord, 0, f.RecordLength);
  EncodeRecordFileHeader(HeaderOf(f, f.RootPage), st.ScratchRecord);
  // A header that holds these fields already is left as it is: no write, so
  // nothing for the commit to sync.
  uint8_t disk[RecordFileHeaderSize];
  size_t got = 0;
  if (f.RecordCount > 0 && f.file->ReadAt(0, disk, sizeof disk, &got) == 0 &&
      got == sizeof disk && std::memcmp(disk, st.ScratchRecord, sizeof disk) == 0) {
    return;
  }
  WriteRecord(st, f, 0, st.ScratchRecord);
}

bool InFile(const RecordFile& f, int32_t record_no) { return RecordInFile(record_no, f.RecordCount); }

// The records of a chain being proven: a walk that meets a marked one has met
// a loop. The marks grow to the file's records at once, and by a quarter past
// a record the file has grown to since.
bool MarkedInChain(const RecordFile& f, int32_t record_no) {
  const size_t at = static_cast<size_t>(record_no);
  return at < f.ChainMarks.size() && f.ChainMarks[at];
}

void MarkInChain(RecordFile& f, int32_t record_no) {
  const size_t at = static_cast<size_t>(record_no);
  if (at >= f.ChainMarks.size()) {
    const size_t records = static_cast<size_t>(f.RecordCount);
    f.ChainMarks.resize(records > at ? records : at + 1 + at / 4);
  }
  f.ChainMarks[at] = true;
}

}  // namespace

bool IsOpen(const RecordFile& f) { return f.file != nullptr; }

RecordFileHeader HeaderOf(const RecordFile& f, int32_t root_page) {
  RecordFileHeader h;
  h.FreeHead = f.FreeHead;
  h.FreeCount = f.FreeCount;
  h.RootPage = root_page;
  h.RecordLength = f.RecordLength;
  return h;
}

int CreateRecordFileRaw(Store& st, RecordFile& f, const std::string& name,
                        uint16_t record_length) {
  ClearHandle(f);
  f.Name = name;
  int rc = st.os->OpenMappedFile(name, OpenMode::kCreateFresh, &f.file);
  if (rc != 0) f.file.reset();
  f.RecordLength = record_length;
  return rc;
}

void InitialiseHeader(Store& st, RecordFile& f, uint16_t record_length) {
  f.FreeHead = -1;
  f.FreeCount = 0;
  f.RootPage = 0;
  f.RecordLength = record_length;
  f.RecordCount = 1;
  f.HeaderChecked = true;
  f.ChainChecked = true;
  WriteHeader(st, f);
  CheckStoreError(st, f, 0);
  st.StoreOk = true;
}

bool CreateRecordFile(Store& st, RecordFile& f, const std::string& name, uint16_t record_length) {
  st.StoreError = 0;
  const int rc = CreateRecordFileRaw(st, f, name, record_length);
  st.StoreOk = rc == 0;
  if (!st.StoreOk) {
    st.StoreError = static_cast<uint16_t>(rc);  // not fatal: the caller says why
    f.Name.clear();
    return false;
  }
  CheckLimits(st, f, record_length);
  InitialiseHeader(st, f, record_length);
  return true;
}

int OpenRecordFileRaw(Store& st, RecordFile& f, const std::string& name, uint16_t record_length,
                      bool read_only) {
  ClearHandle(f);
  int rc = st.os->OpenMappedFile(name, read_only ? OpenMode::kRead : OpenMode::kReadWrite, &f.file);
  if (rc != 0) {
    f.file.reset();
    return rc;
  }
  f.Name = name;
  f.RecordLength = record_length;
  f.ReadOnly = read_only;
  return 0;
}

void ReadHeader(Store& st, RecordFile& f, uint16_t mismatch_code) {
  uint64_t size = 0;
  st.StoreError = static_cast<uint16_t>(f.file->Size(&size));
  CheckStoreError(st, f, 0);
  const uint64_t count = size / f.RecordLength;
  if (count > static_cast<uint64_t>(INT32_MAX)) FailStore(st, f, 0, kErrorDamagedFile);
  f.RecordCount = static_cast<int32_t>(count);
  const uint16_t requested = f.RecordLength;
  assert(requested <= ScratchRecordSize);  // the limits of the open
  size_t got = 0;
  const int rc = f.file->ReadAt(0, st.ScratchRecord, requested, &got);
  if (rc != 0 || got < RecordFileHeaderSize) FailStore(st, f, 0, kErrorReadFailed);
  const RecordFileHeader h = DecodeRecordFileHeader(st.ScratchRecord);
  f.FreeHead = h.FreeHead;
  f.FreeCount = h.FreeCount;
  f.RootPage = h.RootPage;
  f.RecordLength = h.RecordLength;
  // A file of another record length is shorter than one of our records more
  // often than not: its header still tells the real cause.
  if (f.RecordLength != requested) FailStore(st, f, 0, mismatch_code);
  if (got != requested) FailStore(st, f, 0, kErrorReadFailed);
  // A file cut inside a record is damaged itself, whatever else it holds:
  // the report names it and the record cut.
  if (size % f.RecordLength != 0) FailStore(st, f, f.RecordCount, kErrorDamagedFile);
  f.CommittedLength = size;
}

void CheckHeaderAndFreeChain(Store& st, RecordFile& f) {
  const bool empty_chain = f.FreeHead == -1 && f.FreeCount == 0;
  const bool chain = InFile(f, f.FreeHead) && f.FreeCount >= 1 && f.FreeCount < f.RecordCount;
  if (!empty_chain && !chain) FailStore(st, f, 0, kErrorDamagedFile);
  f.ChainProof = FreeChainWalk();
  f.ChainProof.link = f.FreeHead;
}

namespace {

void FailFreeChain(Store& st, RecordFile& f, const FreeChainWalk& walk) {
  switch (walk.fault) {
    case FreeChainFault::kNone: return;
    case FreeChainFault::kLinkOutside: FailStore(st, f, walk.from, kErrorDamagedFile);
    case FreeChainFault::kLoop: FailStore(st, f, walk.link, kErrorDamagedFile);
    case FreeChainFault::kUnreadable: FailStore(st, f, walk.link, kErrorReadFailed);
    case FreeChainFault::kCountDiffers: FailStore(st, f, 0, kErrorDamagedFile);
  }
}

// Reads the links of a chain. Only the links are read, and not into
// ScratchRecord: a freed record carries what ScratchRecord held when it was
// freed. Records freed one after another in file order (a purge, a half
// deleted) make a chain of neighbours: from a link to a near record on, the
// links come through a window of the file, one read for many of them.
class LinkReader {
 public:
  explicit LinkReader(RecordFile& f) : f_(f) {}
  bool operator()(int32_t record_no, int32_t* next) {
    if (const uint8_t* held = HeldBytes(f_, record_no)) {
      // Freed since the open: its link is still held back.
      *next = DecodeFreeLink(held);
      previous_ = record_no;
      return true;
    }
    const uint64_t at = OffsetOf(f_, record_no);
    if (at < window_at_ || at + 4 > window_at_ + window_len_) {
      const uint64_t distance = static_cast<uint64_t>(previous_ > record_no ? previous_ - record_no
                                                                             : record_no - previous_) *
                                f_.RecordLength;
      const bool near = previous_ != -1 && distance <= kWindow / 2;
      const uint64_t span = near ? kWindow : 4;
      // Going down the file the window ends with this record, else it starts there.
      window_at_ = at;
      if (near && record_no < previous_) {
        const uint64_t end = at + f_.RecordLength;
        window_at_ = end > kWindow ? end - kWindow : 0;
      }
      size_t got = 0;
      const int rc = f_.file->ReadAt(window_at_, window_, span, &got);
      window_len_ = rc == 0 ? got : 0;
      if (at + 4 > window_at_ + window_len_) return false;
    }
    *next = DecodeFreeLink(window_ + (at - window_at_));
    previous_ = record_no;
    return true;
  }

 private:
  static constexpr uint64_t kWindow = 16384;
  RecordFile& f_;
  uint8_t window_[kWindow];
  uint64_t window_at_ = 0;
  uint64_t window_len_ = 0;
  int32_t previous_ = -1;
};

// Walks the free chain from FreeHead to its end. A chain that ends within
// FreeCount steps and whose links all lie inside the file has no loop, since
// a loop never ends: the walk marks no records, it counts them.
void ProveFreeChain(Store& st, RecordFile& f) {
  int32_t marked = 0;
  auto mark = [&](int32_t) { return marked++ < f.FreeCount; };
  // Where the file shows its bytes in place, the links are read there. A
  // link it does not show, or a failing page, sends the walk to the reads.
  uint64_t length = 0;
  if (f.Held.empty() && f.file->Size(&length) == 0) {
    FreeChainWalk walk;
    const int rc = f.file->Visit(length, [&](const uint8_t* bytes) {
      walk = WalkFreeChain(f.FreeHead, f.FreeCount, f.RecordCount,
                           [&](int32_t record_no, int32_t* next) {
                             if (OffsetOf(f, record_no) + 4 > length) return false;
                             *next = DecodeFreeLink(bytes + OffsetOf(f, record_no));
                             return true;
                           },
                           mark);
    });
    if (rc == 0 && walk.fault != FreeChainFault::kUnreadable) return FailFreeChain(st, f, walk);
    marked = 0;
  }
  LinkReader read_link(f);
  FailFreeChain(st, f, WalkFreeChain(f.FreeHead, f.FreeCount, f.RecordCount, read_link, mark));
}

// Walks the chain up to steps links further, on from where the walks since
// the open stopped (the records between FreeHead and there are walked);
// at its end the chain is sound. The rules are those of ProveFreeChain's
// walk: a chain that ends within FreeCount records has no loop.
void AdvanceChainProof(Store& st, RecordFile& f, int steps) {
  FreeChainWalk& walk = f.ChainProof;
  auto mark = [&](int32_t record_no) {
    if (walk.length >= f.FreeCount) return false;
    if (f.witness != nullptr) return true;
    if (MarkedInChain(f, record_no)) return false;
    MarkInChain(f, record_no);
    return true;
  };
  LinkReader read_link(f);
  bool going = true;
  for (int i = 0; i < steps && going; i++) going = StepFreeChain(walk, f.RecordCount, read_link, mark);
  if (going) return;
  EndFreeChain(walk, f.FreeCount);
  FailFreeChain(st, f, walk);
  f.ChainChecked = true;
}

}  // namespace

bool OpenRecordFile(Store& st, RecordFile& f, const std::string& name, uint16_t record_length,
                    bool read_only) {
  const int rc = OpenRecordFileRaw(st, f, name, record_length, read_only);
  st.StoreError = static_cast<uint16_t>(rc);
  st.StoreOk = rc == 0;
  if (!st.StoreOk) return false;
  CheckLimits(st, f, record_length);
  ReadHeader(st, f, kErrorRecordLengthDiffers);
  CheckHeaderAndFreeChain(st, f);
  f.HeaderChecked = true;
  return true;
}

void CloseRecordFile(Store& st, RecordFile& f) {
  if (!IsOpen(f)) return;
  if (f.HeaderChecked && !f.ReadOnly) {
    ApplyHeldWrites(st, f);
    WriteHeader(st, f);
  }
  f.Held.clear();
  const int rc = f.file->Close();
  f.file.reset();
  st.StoreError = static_cast<uint16_t>(rc);
  CheckStoreError(st, f, 0);
}

void FlushRecordFile(Store& st, RecordFile& f) {
  if (f.ReadOnly) return;
  ApplyHeldWrites(st, f);
  if (f.HeaderChecked) WriteHeader(st, f);
  if (!f.Written) return;
  const uint64_t length = static_cast<uint64_t>(f.RecordCount) * f.RecordLength;
  const int rc = length == f.CommittedLength ? f.file->SyncData() : f.file->Sync();
  st.StoreError = static_cast<uint16_t>(rc);
  CheckStoreError(st, f, 0);
  f.Written = false;
  f.CommittedLength = length;
}

void ClaimRecord(Store& st, RecordFile& f, int32_t& record_no) {
  if (f.FreeHead == -1) {
    if (f.RecordCount == INT32_MAX) FailStore(st, f, f.RecordCount, kErrorWriteFailed);
    record_no = f.RecordCount;
    f.RecordCount++;
    return;
  }
  if (!InFile(f, f.FreeHead) || f.FreeCount < 1) FailStore(st, f, 0, kErrorDamagedFile);
  // Opens check only the header: the chain is proven here, before its first
  // link is followed (whole, or link by link ahead of the claims), and stays
  // sound through the claims and frees after it.
  if (!f.ChainChecked) {
    if (f.witness == nullptr && !f.ProveChainAhead) {
      ProveFreeChain(st, f);
      f.ChainChecked = true;
    } else {
      AdvanceChainProof(st, f, kChainProofStep);
    }
  }
  record_no = f.FreeHead;
  ReadRecord(st, f, record_no, st.ScratchRecord);
  const int32_t next = DecodeFreeLink(st.ScratchRecord);
  if (next != -1 && !InFile(f, next)) FailStore(st, f, record_no, kErrorDamagedFile);
  if (f.witness != nullptr) {
    uint8_t bytes[ScratchRecordSize];
    std::memcpy(bytes, st.ScratchRecord, f.RecordLength);
    if (!f.witness->ShowsFree(st, f, record_no, bytes)) FailStore(st, f, record_no, kErrorDamagedFile);
  }
  f.FreeHead = next;
  f.FreeCount--;
  if (!f.ChainChecked) f.ChainProof.length--;
}

void InsertRecord(Store& st, RecordFile& f, int32_t& record_no, const uint8_t* bytes) {
  ClaimRecord(st, f, record_no);
  WriteRecord(st, f, record_no, bytes);
}

void ReadRecord(Store& st, RecordFile& f, int32_t record_no, uint8_t* buffer) {
  // Every checked step sets StoreError first, so an earlier ordinary failure
  // (a file that would not open) is not taken for this one's.
  st.StoreError = 0;
  if (const uint8_t* held = HeldBytes(f, record_no)) {
    std::memcpy(buffer, held, f.RecordLength);
    return;
  }
  size_t got = 0;
  int rc = -1;
  if (record_no >= 0) rc = f.file->ReadAt(OffsetOf(f, record_no), buffer, f.RecordLength, &got);
  if (rc != 0 || got != f.RecordLength) st.StoreError = kErrorReadFailed;
  CheckStoreError(st, f, record_no);
}

void WillReadRecord(RecordFile& f, int32_t record_no) {
  if (InFile(f, record_no)) f.file->WillRead(OffsetOf(f, record_no), f.RecordLength);
}

void WriteRecord(Store& st, RecordFile& f, int32_t record_no, const uint8_t* bytes) {
  // Every write of a record file, header and growth included, comes here.
  if (record_no < 0 || record_no >= f.RecordCount) FailStore(st, f, record_no, kErrorDamagedFile);
  if (f.ReadOnly) FailStore(st, f, record_no, kErrorWriteFailed);
  // The header is written only at a commit, after the journal has it.
  if (f.HoldWrites && record_no != 0 && f.RecordLength <= MaxRecordLength) {
    HeldWrite* slot = nullptr;
    for (HeldWrite& h : f.Held) {
      if (h.RecordNo == record_no) slot = &h;
    }
    if (slot == nullptr) {
      if (f.Held.size() >= kMaxHeldWrites) ApplyHeldWrites(st, f);
      f.Held.emplace_back();
      slot = &f.Held.back();
      slot->RecordNo = record_no;
    }
    std::memcpy(slot->Bytes, bytes, f.RecordLength);
    return;
  }
  if (f.guard != nullptr) f.guard->BeforeWrite(st, f, record_no, bytes);
  st.StoreError = 0;
  if (f.file->WriteAt(OffsetOf(f, record_no), bytes, f.RecordLength) != 0) {
    st.StoreError = kErrorWriteFailed;
  }
  CheckStoreError(st, f, record_no);
  f.Written = true;
}

void FreeRecord(Store& st, RecordFile& f, int32_t record_no) {
  if (!InFile(f, record_no)) FailStore(st, f, record_no, kErrorDamagedFile);
  EncodeFreeLink(st.ScratchRecord, f.FreeHead);
  WriteRecord(st, f, record_no, st.ScratchRecord);
  f.FreeHead = record_no;
  f.FreeCount++;
  if (!f.ChainChecked) {
    f.ChainProof.length++;
    // Freed here, it is in the chain: a walk that meets it has met a loop.
    if (f.ProveChainAhead && f.witness == nullptr) MarkInChain(f, record_no);
  }
}

const uint8_t* HeldBytes(const RecordFile& f, int32_t record_no) {
  for (const HeldWrite& h : f.Held) {
    if (h.RecordNo == record_no) return h.Bytes;
  }
  return nullptr;
}

void ApplyHeldWrites(Store& st, RecordFile& f) {
  if (f.Held.empty()) return;
  if (f.guard != nullptr) f.guard->BeforeHeldWrites(st, f);
  std::vector<HeldWrite> held;
  held.swap(f.Held);
  const bool hold = f.HoldWrites;
  f.HoldWrites = false;
  assert(f.RecordLength <= MaxRecordLength);  // the only records WriteRecord holds back
  uint8_t disk[MaxRecordLength];
  for (const HeldWrite& h : held) {
    // Bytes the record holds already are not written again.
    size_t got = 0;
    if (f.file->ReadAt(OffsetOf(f, h.RecordNo), disk, f.RecordLength, &got) == 0 &&
        got == f.RecordLength && std::memcmp(disk, h.Bytes, f.RecordLength) == 0) {
      continue;
    }
    WriteRecord(st, f, h.RecordNo, h.Bytes);
  }
  f.HoldWrites = hold;
  held.clear();
  f.Held.swap(held);
}

int32_t CountUsedRecords(const RecordFile& f) { return f.RecordCount - f.FreeCount - 1; }

}  // namespace quelm
