// Files served from a shared mapping; see mapped_file.h.
#include "platform/mapped_file.h"

#include "platform/fault_hook.h"
#include "platform/fd_io.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

namespace quelm {
namespace {

// The mapping is made longer than the file, so growth seldom has to move it.
constexpr uint64_t kMinimumMapping = uint64_t{1} << 20;

// --- bus errors under a copy

thread_local sigjmp_buf* t_recover = nullptr;
thread_local const uint8_t* t_low = nullptr;
thread_local const uint8_t* t_high = nullptr;
struct sigaction g_previous_bus_action;

void OnBusError(int signal_number, siginfo_t* info, void*) {
  const uint8_t* at = static_cast<const uint8_t*>(info->si_addr);
  if (t_recover != nullptr && info->si_code > 0 && at >= t_low && at < t_high) {
    siglongjmp(*t_recover, 1);
  }
  // Not a copy of ours: the earlier action takes this fault when it comes again.
  sigaction(SIGBUS, &g_previous_bus_action, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

void CatchBusErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    sigemptyset(&action.sa_mask);
    // Not deferred: the jump out of the handler leaves no signal blocked, so
    // the copy needs no saved signal mask (no system call per copy).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &action, &g_previous_bus_action);
  });
}

// Runs step, which touches the mapping [low, high); false when a page of the
// mapping failed under it (step is then cut short: it must hold nothing that
// needs a destructor).
template <typename Step>
bool Guarded(const Step& step, const uint8_t* low, const uint8_t* high) {
  sigjmp_buf recover;
  if (sigsetjmp(recover, 0) != 0) {
    t_recover = nullptr;
    return false;
  }
  t_low = low;
  t_high = high;
  t_recover = &recover;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  step();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_recover = nullptr;
  return true;
}

// Copies n bytes between the mapping [low, high) and plain memory; false when
// a page of the mapping failed under the copy.
bool GuardedCopy(void* to, const void* from, size_t n, const uint8_t* low, const uint8_t* high) {
  return Guarded([&] { std::memcpy(to, from, n); }, low, high);
}

// Asked once: the touch of an in-place read steps by it.
uint64_t PageSize() {
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return page;
}

uint64_t RoundToPages(uint64_t n) {
  const uint64_t page = PageSize();
  return (n + page - 1) / page * page;
}

uint64_t MappingFor(uint64_t length) {
  uint64_t capacity = kMinimumMapping;
  while (capacity < length) capacity *= 2;
  return capacity;
}

// A file written through the mapping grows on disk in steps of this size
// and is cut back to its length at every Sync and Close.
constexpr uint64_t kGrowthStep = uint64_t{1} << 20;

// --- mappings kept after a close

// A closed file's mapping stays, with its page tables, for the next open of
// the same file: a program that closes and opens its pair again (a purge
// between erasures, the door's write-back after its look-up) neither unmaps
// nor faults the whole file in again. A shared mapping shows the file's
// current bytes whoever changed them, and the system drops its pages past an
// end cut since; only the part inside the file on disk at the new open is
// touched. Two are kept, a pair's data file and index; an older one is
// unmapped. A file deleted by the time of its close is not kept (the mapping
// would hold its space).
struct KeptMapping {
  dev_t device;
  ino_t inode;
  bool writable;
  uint8_t* map;  // null: the slot is empty
  uint64_t capacity;
};
constexpr int kKeptMappings = 2;
std::mutex g_kept_lock;
KeptMapping g_kept[kKeptMappings] = {};

void KeepMapping(const KeptMapping& kept) {
  KeptMapping dropped = {};
  {
    std::lock_guard<std::mutex> hold(g_kept_lock);
    int slot = 0;
    while (slot < kKeptMappings && g_kept[slot].map != nullptr) ++slot;
    if (slot == kKeptMappings) {
      // The oldest goes; the others move up.
      dropped = g_kept[0];
      for (int i = 1; i < kKeptMappings; ++i) g_kept[i - 1] = g_kept[i];
      slot = kKeptMappings - 1;
    }
    g_kept[slot] = kept;
  }
  if (dropped.map != nullptr) munmap(dropped.map, static_cast<size_t>(dropped.capacity));
}

// The kept mapping of this file opened this way, taken out of the slots;
// map null when there is none.
KeptMapping TakeKeptMapping(const struct stat& st, bool writable) {
  std::lock_guard<std::mutex> hold(g_kept_lock);
  for (int slot = 0; slot < kKeptMappings; ++slot) {
    const KeptMapping kept = g_kept[slot];
    if (kept.map == nullptr || kept.device != st.st_dev || kept.inode != st.st_ino ||
        kept.writable != writable) {
      continue;
    }
    for (int i = slot + 1; i < kKeptMappings; ++i) g_kept[i - 1] = g_kept[i];
    g_kept[kKeptMappings - 1] = {};
    return kept;
  }
  return {};
}

class MappedFile : public File {
 public:
  MappedFile(int fd, uint8_t* map, uint64_t capacity, uint64_t length, bool writable)
      : fd_(fd), map_(map), capacity_(capacity), length_(length), disk_length_(length),
        writable_(writable) {}
  ~MappedFile() override { Close(); }

  int ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    // Bytes past the length (a step not yet used) read as the end of the file.
    if (offset >= length_) {
      *got = 0;
      return 0;
    }
    if (n > length_ - offset) n = static_cast<size_t>(length_ - offset);
    if (Mapped(offset, n)) {
      if (GuardedCopy(buffer, map_ + offset, n, map_, map_ + capacity_)) {
        *got = n;
        return 0;
      }
      Unmap();
    }
    return ReadFullyAt(fd_, offset, buffer, n, got);
  }

  int WriteAt(uint64_t offset, const void* data, size_t n) override {
    FaultPoint("write", fd_);
    return Write(offset, data, n);
  }

  int Append(const void* data, size_t n) override {
    FaultPoint("append", fd_);
    return Write(length_, data, n);
  }

  int Size(uint64_t* size) override {
    *size = length_;
    return 0;
  }

  int Visit(uint64_t n, const std::function<void(const uint8_t* bytes)>& visit) override {
    if (n > length_ || !Mapped(0, static_cast<size_t>(n))) return ENOTSUP;
    const uint8_t* base = map_;
#ifdef MADV_POPULATE_READ
    // A visit reads all over the file: its page tables in one call instead
    // of a fault per page. Where the system lacks it the faults do the same.
    if (n > 0) madvise(map_, static_cast<size_t>(n), MADV_POPULATE_READ);
#endif
    if (Guarded([&] { visit(base); }, map_, map_ + capacity_)) return 0;
    Unmap();
    return EIO;
  }

  const uint8_t* InPlace(uint64_t offset, size_t n) override {
    if (n == 0 || offset >= length_ || n > length_ - offset || !Mapped(offset, n)) return nullptr;
    // Each system page the bytes lie on is touched under the guard: a page
    // that fails now is read with pread instead, which reports the error.
    const uint8_t* first = map_ + offset;
    const uint8_t* last = first + n - 1;
    volatile uint8_t sink = 0;
    const auto touch = [&] {
      for (const uint8_t* at = first; at < last; at += PageSize()) sink = *at;
      sink = *last;
    };
    if (!Guarded(touch, map_, map_ + capacity_)) {
      Unmap();
      return nullptr;
    }
    (void)sink;
    return first;
  }

  void WillRead(uint64_t offset, size_t n) override {
    // A prefetch takes no fault, whatever the page: no guard.
    if (n == 0 || !Mapped(offset, n)) return;
    __builtin_prefetch(map_ + offset);
    __builtin_prefetch(map_ + offset + n - 1);
  }

  int Truncate(uint64_t size) override {
    FaultPoint("truncate", fd_);
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno;
    length_ = disk_length_ = size;
    grown_ = false;
    Follow();
    return 0;
  }

  int Sync() override { return Commit(false); }
  int SyncData() override { return Commit(true); }

  int Info(FileInfo* info) override {
    const int rc = DescriptorInfo(fd_, info);
    // The length the writes reached, not an unused step past it.
    if (rc == 0) info->size = length_;
    return rc;
  }
  int Lock(bool wait) override { return LockDescriptor(fd_, wait); }
  int SetModifiedTime(int64_t ms) override { return SetDescriptorModifiedTime(fd_, ms); }

  int Close() override {
    if (fd_ < 0) return CloseDescriptor(&fd_);
    const int cut = CutToLength();
    Keep();  // already gone when the descriptor is
    const int rc = CloseDescriptor(&fd_);
    return cut != 0 ? cut : rc;
  }

 private:
  // Inside the file on disk and the mapping: a copy may touch these bytes.
  bool Mapped(uint64_t offset, size_t n) const {
    return map_ != nullptr && offset <= disk_length_ && n <= disk_length_ - offset &&
           offset + n <= capacity_;
  }

  int Write(uint64_t offset, const void* data, size_t n) {
    const uint64_t end = offset + n;
    // An empty file takes its first write as it is: a file just made holds
    // no more than that until it is committed (a half-made pair is told by
    // that after a crash).
    if (writable_ && map_ != nullptr && end > disk_length_ && disk_length_ > 0) GrowStep(end);
    if (writable_ && Mapped(offset, n)) {
      if (GuardedCopy(map_ + offset, data, n, map_, map_ + capacity_)) {
        if (end > length_) length_ = end;
        return 0;
      }
      Unmap();
    }
    const int rc = WriteFullyAt(fd_, offset, data, n);
    if (rc != 0) return rc;
    if (end > disk_length_) disk_length_ = end;
    if (end > length_) length_ = end;
    Follow();
    return 0;
  }

  // The file on disk grows to the next step past end, and the mapping with
  // it; when either fails the write goes to pwrite instead.
  void GrowStep(uint64_t end) {
    const uint64_t step = (end + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    if (!Reserve(step)) return;
    FaultPoint("truncate", fd_);
    if (ftruncate(fd_, static_cast<off_t>(step)) != 0) return;
#ifdef MADV_POPULATE_WRITE
    // A file that fills step after step (a bulk load, a rebuild) has the
    // pages of each further step made writable in one call, not with two
    // faults each (a read of the hole, then the write). The first step since
    // the open or the commit is left to the faults: a new record or two
    // would not pay for a whole step's pages. Where the call fails (a full
    // disk) the writes fault as they would, under the guard.
    if (grown_) {
      const uint64_t from = disk_length_ / PageSize() * PageSize();
      madvise(map_ + from, static_cast<size_t>(step - from), MADV_POPULATE_WRITE);
    }
#endif
    grown_ = true;
    disk_length_ = step;
  }

  // The file cut back to its length, then fsync or fdatasync.
  int Commit(bool data_only) {
    const int rc = CutToLength();
    if (rc != 0) return rc;
    FaultPoint(data_only ? "fdatasync" : "fsync", fd_);
    if ((data_only ? fdatasync(fd_) : fsync(fd_)) != 0) return errno;
    FaultAfterSync(fd_);
    return 0;
  }

  // The file on disk back to its length, so that no commit leaves it longer.
  int CutToLength() {
    if (disk_length_ <= length_) return 0;
    FaultPoint("truncate", fd_);
    if (ftruncate(fd_, static_cast<off_t>(length_)) != 0) return errno;
    disk_length_ = length_;
    grown_ = false;
    return 0;
  }

  // The mapping covers at least capacity bytes; false when it could not.
  bool Reserve(uint64_t capacity) {
    if (map_ == nullptr) return false;
    if (capacity <= capacity_) return true;
    const uint64_t wanted = MappingFor(capacity);
    void* moved =
        wanted > SIZE_MAX ? MAP_FAILED : mremap(map_, capacity_, wanted, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
      Unmap();
      return false;
    }
    map_ = static_cast<uint8_t*>(moved);
    capacity_ = wanted;
    return true;
  }

  // The mapping follows a file grown or cut by a system call.
  void Follow() {
    if (map_ != nullptr && disk_length_ > capacity_) Reserve(disk_length_);
  }

  // The mapping kept for the next open of the file, or unmapped.
  void Keep() {
    if (map_ == nullptr) return;
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_nlink == 0) {
      Unmap();
      return;
    }
    KeepMapping({st.st_dev, st.st_ino, writable_, map_, capacity_});
    map_ = nullptr;
    capacity_ = 0;
  }

  void Unmap() {
    if (map_ == nullptr) return;
    munmap(map_, capacity_);
    map_ = nullptr;
    capacity_ = 0;
  }

  int fd_;
  uint8_t* map_;          // null: every call goes to the system
  uint64_t capacity_;     // bytes mapped; past disk_length_ they are never touched
  uint64_t length_;       // the file's length: its records end here
  uint64_t disk_length_;  // the file's length on disk: length_ and the unused step
  bool writable_;
  bool grown_ = false;    // a step grown since the open or the last cut
};

}  // namespace

std::unique_ptr<File> MakeMappedFile(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return nullptr;
  const bool writable = (flags & O_ACCMODE) == O_RDWR;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  uint64_t capacity = RoundToPages(MappingFor(length));
  if (capacity > SIZE_MAX) return nullptr;
  CatchBusErrors();
  const KeptMapping kept = TakeKeptMapping(st, writable);
  void* map = MAP_FAILED;
  if (kept.map != nullptr) {
    // A kept mapping at least as long serves as it is; a shorter one grows.
    if (kept.capacity >= capacity) {
      map = kept.map;
      capacity = kept.capacity;
    } else {
      map = mremap(kept.map, static_cast<size_t>(kept.capacity), static_cast<size_t>(capacity),
                   MREMAP_MAYMOVE);
      if (map == MAP_FAILED) munmap(kept.map, static_cast<size_t>(kept.capacity));
    }
  }
  if (map == MAP_FAILED) {
    map = mmap(nullptr, static_cast<size_t>(capacity), writable ? PROT_READ | PROT_WRITE : PROT_READ,
               MAP_SHARED, fd, 0);
  }
  if (map == MAP_FAILED) return nullptr;
  return std::unique_ptr<File>(
      new MappedFile(fd, static_cast<uint8_t*>(map), capacity, length, writable));
}

}  // namespace quelm
