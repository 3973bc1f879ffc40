// The Linux implementation of the platform. Tests derive from it to fix the
// clock and the sleep while keeping real files.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace quelm {

// Carries out Platform's calls on Linux and holds the state its way out needs: whether standard
// output is held, the bytes kept meanwhile, and the registered exit steps. Platform::Exit runs the
// seam's Ending first and then Finish here. PutConsole is not overridden, so the plain seam's
// console lines also go through PutStdout.
class LinuxPlatform : public Platform {
 public:
  LinuxPlatform();

  bool GetEnv(const std::string& name, std::string* value) override;
  LocalDateTime Now() override;
  int64_t UtcSeconds() override;
  int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
  // The inherited form sleeps the whole timeout before its single try; with real sleeps, a 5000 ms
  // limit would cost five seconds even for a free lock.
  int WaitForLock(File& file, bool shared, int timeout_ms) override;
  int64_t WallClockMs() override;
  LocalDateTime LocalTimeAt(int64_t utc_seconds) override;
  int ProcessId() override;

  std::string ResolveName(const std::string& path) override;
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  int OpenMappedFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  bool EntryExists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::string FullPath(const std::string& path) override;
  int EntryInfo(const std::string& path, FileInfo* info) override;
  int DeleteFile(const std::string& path) override;
  int RenameFile(const std::string& from, const std::string& to) override;
  int LinkFile(const std::string& existing, const std::string& new_name) override;
  int CopyOwnerAndMode(const std::string& model, const std::string& target) override;
  int SyncDirectoryOf(const std::string& path) override;

  int PutStdout(const std::string& bytes) override;
  int PutStderr(const std::string& bytes) override;
  bool StdinIsTerminal() override;
  bool StdoutIsTerminal() override;
  bool StderrIsTerminal() override;
  bool LocaleIsUtf8() override;
  void EnterRawKeyboard() override;
  void LeaveRawKeyboard() override;
  int ReadKeyboardByte(uint8_t* byte) override;
  int ReadKeyboardByteWithin(uint8_t* byte, int timeout_ms) override;
  bool KeyboardByteWaiting() override;

  void HoldStdout(bool hold) override;
  void CatchStopSignals() override;
  bool StopRequested() override;
  void DeleteOnStopSignal(const std::string& path, const FileInfo& identity) override;
  void AtExit(std::function<void()> step) override;

 protected:
  // Exit passes the code Ending returned, not the one its caller gave, and calls std::exit if this
  // returns.
  void Finish(int code) override;

 private:
  bool stdout_held_ = false;
  std::string held_stdout_;
  // By AtExit's contract the latest step runs first: after registering A, then B, B runs before A.
  std::vector<std::function<void()>> exit_steps_;
};

}  // namespace quelm
