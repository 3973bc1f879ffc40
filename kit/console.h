// The platform as the kit's programs (purge, editor) see it: every console
// line goes into the kit's screen, so messages of shared modules (settings,
// log, store) land where the program's own do and stay readable after it
// ends; standard output is written in large pieces, so a run without a
// terminal is not paced by one system call per line; and the way out ends the
// screen first. Everything else is the wrapped platform's.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "kit/screen.h"
#include "platform/platform.h"

namespace quelm {

class KitConsolePlatform : public Platform {
 public:
  explicit KitConsolePlatform(Platform& os) : os_(os) {}
  ~KitConsolePlatform() override;
  // Until it is set, console lines go to the wrapped platform's console.
  void SetScreen(kit::Screen* screen) { screen_ = screen; }
  // Writes out what standard output holds back.
  int FlushStdout();
  // Runs before the screen is ended on the way out (Exit, a message on
  // standard error): a program that holds back screen output shows it.
  void SetBeforeEnd(std::function<void()> step) { before_end_ = std::move(step); }

  bool GetEnv(const std::string& name, std::string* value) override { return os_.GetEnv(name, value); }
  LocalDateTime Now() override { return os_.Now(); }
  int64_t UtcSeconds() override { return os_.UtcSeconds(); }
  int64_t MonotonicMs() override { return os_.MonotonicMs(); }
  void SleepMs(int ms) override;
  int64_t WallClockMs() override { return os_.WallClockMs(); }
  int ProcessId() override { return os_.ProcessId(); }

  std::string ResolveName(const std::string& path) override { return os_.ResolveName(path); }
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    return os_.OpenFile(path, mode, file);
  }
  int OpenMappedFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    return os_.OpenMappedFile(path, mode, file);
  }
  bool EntryExists(const std::string& path) override { return os_.EntryExists(path); }
  bool IsDirectory(const std::string& path) override { return os_.IsDirectory(path); }
  std::string FullPath(const std::string& path) override { return os_.FullPath(path); }
  int EntryInfo(const std::string& path, FileInfo* info) override { return os_.EntryInfo(path, info); }
  int DeleteFile(const std::string& path) override { return os_.DeleteFile(path); }
  int RenameFile(const std::string& from, const std::string& to) override {
    return os_.RenameFile(from, to);
  }
  int LinkFile(const std::string& existing, const std::string& new_name) override {
    return os_.LinkFile(existing, new_name);
  }
  int CopyOwnerAndMode(const std::string& model, const std::string& target) override {
    return os_.CopyOwnerAndMode(model, target);
  }
  int SyncDirectoryOf(const std::string& path) override { return os_.SyncDirectoryOf(path); }

  int WriteConsole(const std::string& bytes) override;
  void SetConsoleToStderr(bool on) override { os_.SetConsoleToStderr(on); }
  int WriteStdout(const std::string& bytes) override;
  int WriteStderr(const std::string& bytes) override;
  bool StdinIsTerminal() override { return os_.StdinIsTerminal(); }
  bool StdoutIsTerminal() override { return os_.StdoutIsTerminal(); }
  bool LocaleIsUtf8() override;
  void EnterRawKeyboard() override { os_.EnterRawKeyboard(); }
  void LeaveRawKeyboard() override { os_.LeaveRawKeyboard(); }
  int ReadKeyboardByte(uint8_t* byte) override;
  bool KeyboardByteWaiting() override { return os_.KeyboardByteWaiting(); }

  void CatchStopSignals() override { os_.CatchStopSignals(); }
  bool StopRequested() override { return os_.StopRequested(); }
  void DeleteOnStopSignal(const std::string& path, const FileInfo& identity) override {
    os_.DeleteOnStopSignal(path, identity);
  }
  // What this platform writes out meanwhile is kept by the wrapped one.
  void HoldStdout(bool hold) override { os_.HoldStdout(hold); }
  void AtExit(std::function<void()> step) override { os_.AtExit(std::move(step)); }
  [[noreturn]] void Exit(int code) override;

 private:
  void EndScreen();

  Platform& os_;
  kit::Screen* screen_ = nullptr;
  std::function<void()> before_end_;
  std::string held_;
  int utf8_ = -1;  // LocaleIsUtf8, asked once
};

}  // namespace quelm
