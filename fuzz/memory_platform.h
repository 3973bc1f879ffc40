// A platform for the fuzz targets: files live in memory, the clock stands
// still, the keyboard is a queue of bytes the target fills, and the console
// and screen output is dropped. Exit does not end the process: it throws
// ProgramExit, which the target catches, so a fatal report (or any other way
// out of a program) comes back to the target as an exit code instead of
// killing the fuzzer. Only the fuzz harness may use a platform like this.
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelm {

struct ProgramExit {
  int code;
};

class MemoryPlatform : public Platform {
 public:
  using Bytes = std::vector<uint8_t>;

  // The file's bytes, made empty when it does not exist.
  Bytes& FileBytes(const std::string& path);
  bool HasFile(const std::string& path) const { return files_.count(path) != 0; }
  void PutFile(const std::string& path, const uint8_t* data, size_t size);

  std::deque<uint8_t> keys;   // the local keyboard; its end is the end of input
  size_t console_bytes = 0;   // everything written to console, stdout and stderr
  int exit_calls = 0;

  bool GetEnv(const std::string& name, std::string* value) override;
  LocalDateTime Now() override { return clock; }
  int64_t UtcSeconds() override { return utc_seconds; }
  int64_t MonotonicMs() override { return 0; }
  void SleepMs(int) override {}
  int64_t WallClockMs() override { return 0; }
  int ProcessId() override { return 1; }

  std::string ResolveName(const std::string& path) override { return path; }
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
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

  int PutConsole(const std::string& bytes) override { return Drop(bytes); }
  int PutStdout(const std::string& bytes) override { return Drop(bytes); }
  int PutStderr(const std::string& bytes) override { return Drop(bytes); }
  bool StdinIsTerminal() override { return false; }
  bool StdoutIsTerminal() override { return false; }
  bool LocaleIsUtf8() override { return false; }
  void EnterRawKeyboard() override {}
  void LeaveRawKeyboard() override {}
  int ReadKeyboardByte(uint8_t* byte) override;
  bool KeyboardByteWaiting() override { return !keys.empty(); }

  void CatchStopSignals() override {}
  bool StopRequested() override { return false; }
  void AtExit(std::function<void()>) override {}
  void Finish(int code) override;

  std::map<std::string, std::string> env;
  LocalDateTime clock;
  int64_t utc_seconds = 0;

 private:
  int Drop(const std::string& bytes) {
    console_bytes += bytes.size();
    return 0;
  }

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

}  // namespace quelm
