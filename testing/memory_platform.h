// The platform double with its files in memory, for the fuzz targets: the
// fake platform of fake_platform.h with a clock that stands still even in a
// sleep (only the clock of time-outs moves, so every wait ends), every
// stream dropped, no terminal, a keyboard that the target fills
// and whose end is the end of input, and an exit that throws ProgramExit, so
// a fatal report (or any other way out of a program) comes back to the target
// as an exit code instead of killing the fuzzer.
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_platform.h"

namespace quelm::testing {

class MemoryPlatform : public FakePlatform {
 public:
  using Bytes = std::vector<uint8_t>;

  MemoryPlatform();

  // The file's bytes, made empty when it does not exist.
  Bytes& FileBytes(const std::string& path);
  bool HasFile(const std::string& path) const { return files_.count(path) != 0; }
  void PutFile(const std::string& path, const uint8_t* data, size_t size);

  void SleepMs(int ms) override { monotonic_ms += ms; }
  int ProcessId() override { return 1; }

  std::string ResolveName(const std::string& path) override { return path; }
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  int OpenMappedFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    return OpenFile(path, mode, file);
  }
  bool EntryExists(const std::string& path) override { return HasFile(path); }
  bool IsDirectory(const std::string&) override { return false; }
  std::string FullPath(const std::string& path) override { return path; }
  int EntryInfo(const std::string& path, FileInfo* info) override;
  int DeleteFile(const std::string& path) override;
  int RenameFile(const std::string& from, const std::string& to) override;
  int LinkFile(const std::string& existing, const std::string& new_name) override;
  int CopyOwnerAndMode(const std::string& model, const std::string&) override {
    return files_.count(model) != 0 ? 0 : ENOENT;
  }
  int SyncDirectoryOf(const std::string&) override { return 0; }
  void DeleteOnStopSignal(const std::string&, const FileInfo&) override {}
  void AtExit(std::function<void()>) override {}

 private:
  // Names match without regard to letter case, as on the real platform.
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
      });
    }
  };
  std::map<std::string, std::shared_ptr<Bytes>, NoCaseLess> files_;
};

}  // namespace quelm::testing
