// The editor's platform: the system's, except that console output goes to
// the kit screen at its cursor. Messages written by shared code (the settings
// reader's, the store's, the editor's own fatal lines) then land on the
// screen the sysop is looking at, and stay readable when the program ends.
#pragma once

#include "kit/screen.h"
#include "platform/platform.h"

namespace quelm::editor {

class ScreenConsolePlatform : public Platform {
 public:
  ScreenConsolePlatform(Platform& base, kit::Screen& screen) : base_(base), screen_(screen) {}

  bool GetEnv(const std::string& name, std::string* value) override { return base_.GetEnv(name, value); }
  LocalDateTime Now() override { return base_.Now(); }
  void SleepMs(int ms) override { base_.SleepMs(ms); }

  std::string ResolveName(const std::string& path) override { return base_.ResolveName(path); }
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    return base_.OpenFile(path, mode, file);
  }
  bool EntryExists(const std::string& path) override { return base_.EntryExists(path); }
  int DeleteFile(const std::string& path) override { return base_.DeleteFile(path); }
  int RenameFile(const std::string& from, const std::string& to) override {
    return base_.RenameFile(from, to);
  }
  int LinkFile(const std::string& existing, const std::string& new_name) override {
    return base_.LinkFile(existing, new_name);
  }
  int SyncDirectoryOf(const std::string& path) override { return base_.SyncDirectoryOf(path); }

  int WriteConsole(const std::string& bytes) override;
  void SetConsoleToStderr(bool) override {}
  int WriteStdout(const std::string& bytes) override { return base_.WriteStdout(bytes); }
  int WriteStderr(const std::string& bytes) override { return base_.WriteStderr(bytes); }
  bool StdinIsTerminal() override { return base_.StdinIsTerminal(); }
  bool StdoutIsTerminal() override { return base_.StdoutIsTerminal(); }
  bool LocaleIsUtf8() override { return base_.LocaleIsUtf8(); }
  // The kit owns the keyboard; raw mode is curses' business.
  void EnterRawKeyboard() override {}
  void LeaveRawKeyboard() override {}
  int ReadKeyboardByte(uint8_t* byte) override;
  bool KeyboardByteWaiting() override { return screen_.KeyWaiting(); }

  void CatchStopSignals() override { base_.CatchStopSignals(); }
  bool StopRequested() override { return base_.StopRequested(); }
  void AtExit(std::function<void()> step) override { base_.AtExit(std::move(step)); }
  [[noreturn]] void Exit(int code) override;

 private:
  Platform& base_;
  kit::Screen& screen_;
};

}  // namespace quelm::editor
