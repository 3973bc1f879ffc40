// A platform that keeps a ledger of what a program commits to the disk, for
// tests of where the commits fall: every Sync and SyncData of a file and
// every SyncDirectoryOf, with the opens between them, in order, each under
// the file's name. Base is the platform it extends (FakePlatform or one
// derived from it); the files are Base's own, counted on their way through.
#pragma once

#include <cctype>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace quelm::testing {

enum class DiskStep { kOpen, kSync, kSyncData, kDirectorySync };

struct DiskEntry {
  DiskStep step;
  std::string name;  // the last component of the path, in capitals: names ignore case
};

using DiskLedger = std::vector<DiskEntry>;

inline std::string LedgerName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The syncs (Sync and SyncData) of the file name in entries [from, to).
inline int SyncsOf(const DiskLedger& ledger, const std::string& name, size_t from = 0,
                   size_t to = static_cast<size_t>(-1)) {
  const std::string wanted = LedgerName(name);
  int n = 0;
  for (size_t i = from; i < ledger.size() && i < to; ++i) {
    const DiskEntry& e = ledger[i];
    if ((e.step == DiskStep::kSync || e.step == DiskStep::kSyncData) && e.name == wanted) ++n;
  }
  return n;
}

// The syncs of the directory entry of the file name in entries [from, to).
inline int DirectorySyncsOf(const DiskLedger& ledger, const std::string& name, size_t from = 0,
                            size_t to = static_cast<size_t>(-1)) {
  const std::string wanted = LedgerName(name);
  int n = 0;
  for (size_t i = from; i < ledger.size() && i < to; ++i) {
    if (ledger[i].step == DiskStep::kDirectorySync && ledger[i].name == wanted) ++n;
  }
  return n;
}

// The file synced last (Sync or SyncData) in entries [from, to); empty for none.
inline std::string LastSynced(const DiskLedger& ledger, size_t from, size_t to) {
  std::string name;
  for (size_t i = from; i < ledger.size() && i < to; ++i) {
    if (ledger[i].step == DiskStep::kSync || ledger[i].step == DiskStep::kSyncData) name = ledger[i].name;
  }
  return name;
}

// A file of Base that writes its syncs into the ledger.
class SyncCountingFile : public File {
 public:
  SyncCountingFile(std::unique_ptr<File> file, std::string name, std::shared_ptr<DiskLedger> ledger)
      : file_(std::move(file)), name_(std::move(name)), ledger_(std::move(ledger)) {}
  int ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    return file_->ReadAt(offset, buffer, n, got);
  }
  int WriteAt(uint64_t offset, const void* data, size_t n) override {
    return file_->WriteAt(offset, data, n);
  }
  int Append(const void* data, size_t n) override { return file_->Append(data, n); }
  int Size(uint64_t* size) override { return file_->Size(size); }
  int Truncate(uint64_t size) override { return file_->Truncate(size); }
  int Sync() override {
    ledger_->push_back({DiskStep::kSync, name_});
    return file_->Sync();
  }
  int SyncData() override {
    ledger_->push_back({DiskStep::kSyncData, name_});
    return file_->SyncData();
  }
  int Info(FileInfo* info) override { return file_->Info(info); }
  int Lock(bool wait) override { return file_->Lock(wait); }
  int SetModifiedTime(int64_t ms) override { return file_->SetModifiedTime(ms); }
  int Close() override { return file_->Close(); }
  int Visit(uint64_t n, const std::function<void(const uint8_t* bytes)>& visit) override {
    return file_->Visit(n, visit);
  }

 private:
  std::unique_ptr<File> file_;
  std::string name_;
  std::shared_ptr<DiskLedger> ledger_;
};

template <class Base>
class SyncCountingPlatform : public Base {
 public:
  using Base::Base;

  // Shared with the open files, which may outlive a test's look at it.
  std::shared_ptr<DiskLedger> ledger = std::make_shared<DiskLedger>();

  // Where the ledger stands now: a mark for the counts that follow.
  size_t Mark() const { return ledger->size(); }
  int Syncs(const std::string& name, size_t from = 0) const { return SyncsOf(*ledger, name, from); }
  int DirectorySyncs(const std::string& name, size_t from = 0) const {
    return DirectorySyncsOf(*ledger, name, from);
  }

  // OpenMappedFile comes here too (Platform's and LinuxPlatform's open the
  // file with OpenFile first); a counted file is served without a mapping,
  // the same bytes on disk.
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    const int rc = Base::OpenFile(path, mode, file);
    if (rc != 0) return rc;
    ledger->push_back({DiskStep::kOpen, LedgerName(path)});
    *file = std::make_unique<SyncCountingFile>(std::move(*file), LedgerName(path), ledger);
    return 0;
  }
  int SyncDirectoryOf(const std::string& path) override {
    ledger->push_back({DiskStep::kDirectorySync, LedgerName(path)});
    return Base::SyncDirectoryOf(path);
  }
};

}  // namespace quelm::testing
