/*
 * Keeps named files as byte vectors in memory and serves them through handles whose methods return
 * 0 or an errno value. A name in files_ and a handle opened on it share ownership of one vector,
 * so deleting, renaming or replacing the name leaves open handles working on the bytes they had.
 * OpenFile either joins the vector already under the name or puts a new one there. A closed handle
 * has let go of its vector, and its methods then return EBADF.
 */
#include "testing/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quelm::testing {
namespace {

// A file's identity is where its bytes live: a rename keeps it, a new file
// gets another.
FileInfo MemoryFileInfo(const MemoryPlatform::Bytes& bytes) {
  FileInfo info;
  info.device = 1;
  info.inode = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&bytes));
  info.size = bytes.size();
  return info;
}

class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryPlatform::Bytes> bytes, bool writable, bool append)
      : bytes_(std::move(bytes)), writable_(writable), append_(append) {}

  int ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (!bytes_) return EBADF;
    // Reading at or past the end succeeds with *got at 0. A read that crosses the end is cut
    // short: 4 bytes asked at offset 8 of a 10-byte file yield 2.
    if (offset >= bytes_->size()) return 0;
    *got = std::min<uint64_t>(n, bytes_->size() - offset);
    std::memcpy(buffer, bytes_->data() + offset, *got);
    return 0;
  }
  int WriteAt(uint64_t offset, const void* data, size_t n) override {
    if (!bytes_) return EBADF;
    if (!writable_) return EBADF;
    if (append_) offset = bytes_->size();
    // A damaged header must not make the harness allocate gigabytes.
    if (offset + n > kMaxFileSize) return ENOSPC;
    // A write past the end fills the gap with zeros: 4 bytes at offset 20 of a 10-byte file make
    // it 24 long, with bytes 10 to 19 zero.
    if (bytes_->size() < offset + n) bytes_->resize(offset + n);
    if (n > 0) std::memcpy(bytes_->data() + offset, data, n);
    return 0;
  }
  int Append(const void* data, size_t n) override {
    if (!bytes_) return EBADF;
    return WriteAt(bytes_->size(), data, n);
  }
  int Size(uint64_t* size) override {
    if (!bytes_) return EBADF;
    *size = bytes_->size();
    return 0;
  }
  int Truncate(uint64_t size) override {
    if (!bytes_ || !writable_) return EBADF;
    if (size > kMaxFileSize) return ENOSPC;
    bytes_->resize(size);
    return 0;
  }
  int Sync() override { return bytes_ ? 0 : EBADF; }
  int Info(FileInfo* info) override {
    if (!bytes_) return EBADF;
    *info = MemoryFileInfo(*bytes_);
    return 0;
  }
  int Lock(bool) override { return bytes_ ? 0 : EBADF; }
  int SetModifiedTime(int64_t) override { return bytes_ ? 0 : EBADF; }
  int Close() override {
    if (!bytes_) return EBADF;
    bytes_.reset();
    return 0;
  }

 private:
  static constexpr uint64_t kMaxFileSize = 64u << 20;
  std::shared_ptr<MemoryPlatform::Bytes> bytes_;
  bool writable_;
  bool append_;
};

}  // namespace

MemoryPlatform::MemoryPlatform() {
  wall_start_ms = 0;
  console_sink = stdout_sink = stderr_sink = Sink::kDrop;
  utf8 = false;
  scripted_keys = keys_end_input = true;
  catch_signals = false;
  exit_mode = ExitMode::kThrow;
}

MemoryPlatform::Bytes& MemoryPlatform::FileBytes(const std::string& path) {
  std::shared_ptr<Bytes>& slot = files_[path];
  if (!slot) slot = std::make_shared<Bytes>();
  return *slot;
}

void MemoryPlatform::PutFile(const std::string& path, const uint8_t* data, size_t size) {
  // A new vector, not an overwrite: a reference that FileBytes gave for this name earlier must not
  // be used afterwards, as the old vector may be gone.
  files_[path] = std::make_shared<Bytes>(data, data + size);
}

int MemoryPlatform::EntryInfo(const std::string& path, FileInfo* info) {
  auto it = files_.find(path);
  if (it == files_.end()) return ENOENT;
  *info = MemoryFileInfo(*it->second);
  return 0;
}

int MemoryPlatform::OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
  auto it = files_.find(path);
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadWrite:
    case OpenMode::kReadWriteFixed:
    case OpenMode::kAppend:
      if (it == files_.end()) return ENOENT;
      file->reset(new MemoryFile(it->second, mode != OpenMode::kRead, mode == OpenMode::kAppend));
      return 0;
    case OpenMode::kCreateExclusive:
      if (it != files_.end()) return EEXIST;
      [[fallthrough]];
    case OpenMode::kCreate:
    case OpenMode::kCreateFresh: {
      // A new file object: handles still open on the old one keep theirs.
      auto bytes = std::make_shared<Bytes>();
      files_[path] = bytes;
      file->reset(new MemoryFile(bytes, true, false));
      return 0;
    }
  }
  return EINVAL;
}

int MemoryPlatform::DeleteFile(const std::string& path) {
  return files_.erase(path) != 0 ? 0 : ENOENT;
}

int MemoryPlatform::RenameFile(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return ENOENT;
  std::shared_ptr<Bytes> bytes = it->second;
  // The copied pointer keeps the bytes alive through the erase. Erasing before the insert lets a
  // file be renamed to itself or to another spelling of its own name; the other way round would
  // delete it.
  files_.erase(it);
  files_[to] = bytes;
  return 0;
}

int MemoryPlatform::LinkFile(const std::string& existing, const std::string& new_name) {
  auto it = files_.find(existing);
  if (it == files_.end()) return ENOENT;
  if (files_.count(new_name) != 0) return EEXIST;
  // Both names now share one vector, so a write through either shows in both and EntryInfo reports
  // one inode, until a name is given new bytes.
  files_[new_name] = it->second;
  return 0;
}

}  // namespace quelm::testing
