// The one door to the operating system. Everything the programs ask of the
// system -- files of fixed records, text files, names matched without regard to case,
// the clock, a sleep, the environment, the console and the local keyboard --
// comes through this interface. What a program decides for itself about its
// output and its end is its ProgramSeam. LinuxPlatform is the real one; tests
// derive a fake from it that fixes the clock and makes sleeps instant
// (testing/fake_platform.h).
//
// Results: 0 for success, otherwise the system's error number (errno); ENOENT,
// 2, is the code the programs report for a file that is not found.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quelm {

struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int day_of_week = 4;  // 0 = Sunday
};

// Which file a name or a handle stands for, and how it stands. Two names of
// one file have the same device and inode; a file replaced under its name
// does not, though a new file may get the inode number of one deleted
// before: its birth time then tells them apart.
struct FileInfo {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t born_ns = 0;  // nanoseconds since 1970 UTC; 0 where the file system does not tell
  uint64_t size = 0;
  int64_t modified_ms = 0;  // the last change, milliseconds since 1970 UTC
  bool directory = false;
};

// An open file. Offsets are absolute; the file has no current position, so a
// record file is "position and read" in one call.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; *got is how many came (0 at the end).
  virtual int ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) = 0;
  // Writes all n bytes at offset, growing the file as needed.
  virtual int WriteAt(uint64_t offset, const void* data, size_t n) = 0;
  // Writes all n bytes at the end of the file.
  virtual int Append(const void* data, size_t n) = 0;
  virtual int Size(uint64_t* size) = 0;
  virtual int Truncate(uint64_t size) = 0;
  // Commits contents and length to the disk (fsync).
  virtual int Sync() = 0;
  // Commits the contents and what reading them needs, the length included,
  // but not the times (fdatasync). For a file whose length did not change
  // since its last commit, that is all a crash could lose.
  virtual int SyncData() { return Sync(); }
  virtual int Info(FileInfo* info) = 0;
  // The advisory lock of the file (flock), exclusive. wait false: EWOULDBLOCK
  // at once when another handle holds it. Held until this handle is closed.
  virtual int Lock(bool wait) = 0;
  // The shared form of that lock: any number of handles hold it together,
  // and while one does, Lock of another handle fails (and the reverse).
  // ENOTSUP where the file has no such lock.
  virtual int LockShared(bool wait) {
    (void)wait;
    return ENOTSUP;
  }
  // Sets the time of the last change, milliseconds since 1970 UTC.
  virtual int SetModifiedTime(int64_t ms) = 0;
  // Closes the file; later calls fail with EBADF. The destructor closes too.
  virtual int Close() = 0;
  // Calls visit with the file's first n bytes in place, where the file can
  // show them without a copy (a mapped file): 0. ENOTSUP where it cannot,
  // EIO when a page failed under visit (a disk error; visit was cut short).
  // The caller then reads as usual. visit only reads, and ends no program.
  virtual int Visit(uint64_t n, const std::function<void(const uint8_t* bytes)>& visit) {
    (void)n;
    (void)visit;
    return ENOTSUP;
  }
  // The n bytes at offset in place, where the file can show them without a
  // copy (a mapped file) and their pages are readable now; null where it
  // cannot (the caller then reads as usual). The bytes stay valid until the
  // next write, growth, cut or close of the file.
  virtual const uint8_t* InPlace(uint64_t offset, size_t n) {
    (void)offset;
    (void)n;
    return nullptr;
  }
  // A hint that the n bytes at offset are read soon: a mapped file asks the
  // processor to fetch them meanwhile. Never fails, reads nothing.
  virtual void WillRead(uint64_t offset, size_t n) {
    (void)offset;
    (void)n;
  }
};

// No open waits: a named pipe, a device or a socket at the name is
// kNotRegularFile at once, except for kCreate and kAppend, whose name is the
// sysop's choice (an export to a pipe, a log to /dev/null). A directory is
// EISDIR. A file a program running as root creates in a folder another user
// owns gets that folder's owner and group, so the service user can still
// write it.
enum class OpenMode {
  kRead,             // existing file, read only
  kReadWrite,        // existing file, read and write, never truncated
  kCreate,           // create or replace (truncate), read and write
  kCreateExclusive,  // create; fails with EEXIST when any entry of the name exists
  // A file the programs make under a fixed name: a regular file of that name
  // is deleted first, then the file is created exclusively. Never through a
  // symbolic link: ELOOP when the name is one, EISDIR for a directory.
  kCreateFresh,
  // The same file used again: an existing regular file, read and write,
  // never truncated, never through a symbolic link (ELOOP).
  kReadWriteFixed,
  kAppend,           // existing file, writes go to the end
};

// The result of a wait with a time limit when the time ran out.
inline constexpr int kWaitTimedOut = -2;

// A named pipe, a device or a socket where a program's file belongs: Linux
// has no error number of its own for it, so one that no file operation of
// Linux gives stands in (ErrorText names it "Not a regular file"). A number
// the system has, for it may become a program's exit code.
inline constexpr int kNotRegularFile = ENOTNAM;

class Platform;

// What one program decides for itself: where its console lines go, what
// reaches its local screen and standard error, and its steps on the way out
// with the code it ends with. The program's main owns its seam and hands it
// to the platform (Platform::UseSeam); until then the plain seam serves:
// console and screen on standard output, messages on standard error, codes
// as they are. A hook writes the real streams through Platform::PutConsole,
// PutStdout and PutStderr; Ending may itself end the program (a failed
// write), which runs Ending again.
class ProgramSeam {
 public:
  virtual ~ProgramSeam() = default;
  virtual int Console(Platform& os, const std::string& bytes);
  virtual int LocalScreen(Platform& os, const std::string& bytes);
  virtual int Message(Platform& os, const std::string& bytes);
  // A seam that translates the exit codes of shared modules into the
  // program's own lets the next way out with this code through as it is.
  virtual void KeepExitCode(int code) { (void)code; }
  // The program's steps on the way out; the code the process ends with.
  virtual int Ending(Platform& os, int code) {
    (void)os;
    return code;
  }
};

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // --- environment, clock, sleep
  // False when the variable is not set.
  virtual bool GetEnv(const std::string& name, std::string* value) = 0;
  virtual LocalDateTime Now() = 0;  // the local clock, to the hundredth
  // The system's UTC clock: whole seconds since 1970-01-01 00:00 UTC, the
  // scale of the host record's call end time. Summer time never moves it.
  virtual int64_t UtcSeconds() = 0;
  // Milliseconds on a clock that only goes forward, for time-outs.
  virtual int64_t MonotonicMs() = 0;
  virtual void SleepMs(int ms) = 0;
  // Waits at most timeout_ms until the advisory lock of file can be taken,
  // in its shared form or its exclusive one, and takes it (held until the
  // handle is closed): 0. kWaitTimedOut when the time ran out, EINTR when a
  // stop signal came during the wait, or the lock's error (ENOTSUP) after
  // the whole time. A lock let go is seen within a fraction of a
  // millisecond, whoever held it. This form sleeps the whole time and tries
  // once, for a platform whose sleeps are instant.
  virtual int WaitForLock(File& file, bool shared, int timeout_ms);
  // The system's clock, milliseconds since 1970 UTC: the ages of files.
  virtual int64_t WallClockMs() = 0;
  // The local date and time of a moment of the system's clock (seconds since
  // 1970 UTC), as Now() would have given it then: the day a file last changed.
  virtual LocalDateTime LocalTimeAt(int64_t utc_seconds) = 0;
  virtual int ProcessId() = 0;

  // --- files. Every path is resolved with ResolveName first.
  // The last part of the path is matched against its directory without regard
  // to letter case; an existing entry of any spelling wins, otherwise the path
  // is returned as given (a new file gets the spelling the program gives).
  virtual std::string ResolveName(const std::string& path) = 0;
  virtual int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // As OpenFile, for a file of records read and rewritten in place many times
  // (the store's record and page files). The Linux platform serves its reads,
  // and writes inside its length, from a shared mapping (mapped_file.h); the
  // file on disk is the same as OpenFile's.
  virtual int OpenMappedFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
    return OpenFile(path, mode, file);
  }
  // True when an entry of any type (file, directory, link) has the name.
  virtual bool EntryExists(const std::string& path) = 0;
  // True when the name (links followed) is a directory.
  virtual bool IsDirectory(const std::string& path) = 0;
  // The name as the system finds it, made absolute from the current directory
  // when relative: what a message shows as a file's full name.
  virtual std::string FullPath(const std::string& path) = 0;
  // The entry of that name itself (a link is not followed); ENOENT when none.
  virtual int EntryInfo(const std::string& path, FileInfo* info) = 0;
  virtual int DeleteFile(const std::string& path) = 0;
  // Replaces an existing target (of any spelling) atomically.
  virtual int RenameFile(const std::string& from, const std::string& to) = 0;
  // A second name for a file; EEXIST when the new name is taken.
  virtual int LinkFile(const std::string& existing, const std::string& new_name) = 0;
  // Gives target the owner, group and permission bits of model, so a file
  // made to replace model (by root, under cron) serves the same users. ENOENT
  // when model does not exist; otherwise 0 or the error of the step.
  virtual int CopyOwnerAndMode(const std::string& model, const std::string& target) = 0;
  // Commits the directory holding path, so renames and deletes survive a crash.
  virtual int SyncDirectoryOf(const std::string& path) = 0;

  // --- the program's output and its way out, as its seam decides (below).
  // Shared modules write here and end here; the seam of the running program
  // says where the bytes go and what happens on the way out.
  // The console: the lines of progress and of errors (settings, log, store).
  int WriteConsole(const std::string& bytes) { return seam_->Console(*this, bytes); }
  // The local screen, on standard output: a clear, a bell, a report.
  int WriteStdout(const std::string& bytes) { return seam_->LocalScreen(*this, bytes); }
  // A message on standard error, such as the one a program ends with.
  int WriteStderr(const std::string& bytes) { return seam_->Message(*this, bytes); }
  // The program's steps (its seam's Ending), then the platform's (Finish),
  // then the process ends with the code.
  [[noreturn]] void Exit(int code);
  // The seam the program's main owns; nullptr gives the plain one back.
  void UseSeam(ProgramSeam* seam);
  // The next way out with this code keeps it as it is (see ProgramSeam).
  void KeepExitCode(int code) { seam_->KeepExitCode(code); }

  // --- the standard streams and the local keyboard, as they are
  // The console device: standard output.
  virtual int PutConsole(const std::string& bytes) { return PutStdout(bytes); }
  virtual int PutStdout(const std::string& bytes) = 0;
  virtual int PutStderr(const std::string& bytes) = 0;
  // While held, standard output is kept in memory (a pipe whose reader is a
  // pager may not take it); given up, what was kept goes out. Exit writes
  // what is still kept after its steps.
  virtual void HoldStdout(bool hold) { (void)hold; }
  virtual bool StdinIsTerminal() = 0;
  virtual bool StdoutIsTerminal() = 0;
  virtual bool StderrIsTerminal() = 0;
  // True when the locale's character set is UTF-8 (code page 437 is then
  // translated on the local screen).
  virtual bool LocaleIsUtf8() = 0;
  // Puts standard input into raw mode while it is a terminal; restored at exit
  // and on the stop signals.
  virtual void EnterRawKeyboard() = 0;
  virtual void LeaveRawKeyboard() = 0;
  // Waits for one byte of standard input. Returns 0 and the byte, -1 at the end
  // of input, or EINTR when a stop signal came (see StopRequested).
  virtual int ReadKeyboardByte(uint8_t* byte) = 0;
  // As ReadKeyboardByte, waiting at most timeout_ms (-1: no limit);
  // kWaitTimedOut when no byte came in that time.
  virtual int ReadKeyboardByteWithin(uint8_t* byte, int timeout_ms) {
    (void)timeout_ms;
    return ReadKeyboardByte(byte);
  }
  // A byte is waiting on standard input (no wait).
  virtual bool KeyboardByteWaiting() = 0;

  // --- signals and the way out
  // SIGHUP, SIGTERM and SIGINT set the stop flag instead of killing the
  // program; SIGPIPE is ignored. Waits in this layer end with EINTR on a stop.
  virtual void CatchStopSignals() = 0;
  virtual bool StopRequested() = 0;
  // Where the stop signals are not caught, one that ends the program first
  // deletes the file at path while the name still refers to the file of
  // that identity (a lock the program holds). An empty path: nothing.
  virtual void DeleteOnStopSignal(const std::string& path, const FileInfo& identity) {
    (void)path;
    (void)identity;
  }
  // Registers a step for the way out (terminal restore); run last first.
  virtual void AtExit(std::function<void()> step) = 0;

 protected:
  // The platform's part of the way out: runs the AtExit steps, gives out
  // what standard output holds, restores the keyboard. A test's platform may
  // end the run here its own way (by throwing); otherwise Exit ends the
  // process when it returns.
  virtual void Finish(int code) = 0;

 private:
  ProgramSeam plain_seam_;
  ProgramSeam* seam_ = &plain_seam_;
};

// The process's real platform. The first call readies the process for it:
// a write past the file size limit (ulimit -f) fails with EFBIG, as any
// failed write does, instead of killing the program by SIGXFSZ.
Platform& SystemPlatform();

// Text of an error number, as the system gives it ("No such file or
// directory"); kNotRegularFile is "Not a regular file".
std::string ErrorText(int error);

}  // namespace quelm
