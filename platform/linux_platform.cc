#include "platform/linux_platform.h"

#include "platform/fault_hook.h"
#include "platform/fd_io.h"
#include "platform/mapped_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace quelm {
namespace {

// The last stop signal caught, 0 while none has come. Nothing here sets it back, so a stop once
// asked for stays asked for, and SleepMs and ReadKeyboardByteWithin end their waits on it.
volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int signal_number) { g_stop_signal = signal_number; }

bool g_stops_caught = false;
// Set once DeleteOnStopSignal has been through the stop signals, so that later calls only change
// which file is to go.
bool g_ending_handlers = false;
// The file a stop signal deletes before the program ends (a held flag file).
char g_doomed_path[PATH_MAX];
dev_t g_doomed_device = 0;
ino_t g_doomed_inode = 0;
volatile sig_atomic_t g_doomed_set = 0;

// Only what is safe in a signal handler; the signal then ends the program
// as it would have.
void OnEndingSignal(int signal_number) {
  struct stat st;
  // The path alone is not enough: another file may have taken the name since, and device and inode
  // tell the two apart. lstat keeps a link at that path from passing for the file it points to.
  if (g_doomed_set && lstat(g_doomed_path, &st) == 0 && st.st_dev == g_doomed_device &&
      st.st_ino == g_doomed_inode) {
    unlink(g_doomed_path);
  }
  signal(signal_number, SIG_DFL);
  // The signal is blocked while its handler runs, so this only leaves it pending; the default
  // action ends the program once the handler returns.
  raise(signal_number);
}

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT};

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }

  int ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    return ReadFullyAt(fd_, offset, buffer, n, got);
  }

  int WriteAt(uint64_t offset, const void* data, size_t n) override {
    FaultPoint("write", fd_);
    return WriteFullyAt(fd_, offset, data, n);
  }

  int Append(const void* data, size_t n) override {
    FaultPoint("append", fd_);
    return AppendFully(fd_, data, n, nullptr);
  }

  int Size(uint64_t* size) override { return DescriptorSize(fd_, size); }

  int Truncate(uint64_t size) override {
    FaultPoint("truncate", fd_);
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }

  int Sync() override {
    FaultPoint("fsync", fd_);
    if (fsync(fd_) != 0) return errno;
    FaultAfterSync(fd_);
    return 0;
  }

  int SyncData() override {
    FaultPoint("fdatasync", fd_);
    if (fdatasync(fd_) != 0) return errno;
    FaultAfterSync(fd_);
    return 0;
  }
  int Info(FileInfo* info) override { return DescriptorInfo(fd_, info); }
  int Lock(bool wait) override { return LockDescriptor(fd_, wait); }
  int LockShared(bool wait) override { return LockDescriptor(fd_, wait, true); }
  int SetModifiedTime(int64_t ms) override { return SetDescriptorModifiedTime(fd_, ms); }

  int Close() override { return CloseDescriptor(&fd_); }

  int fd() const { return fd_; }
  // The descriptor now belongs to someone else; this handle is closed.
  void Release() { fd_ = -1; }

 private:
  int fd_;
};

// Splits at the last slash: "/var/bbs/a.dat" gives "/var/bbs" and "a.dat", "/a.dat" gives "/" and
// "a.dat", and a bare "a.dat" gives "." so that the directory can still be opened. A path ending
// in a slash gives an empty base.
void SplitPath(const std::string& path, std::string* dir, std::string* base) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

// Clears the way for a file made under a fixed name: a regular file goes; a
// link, a directory or anything else stays and is the error.
int RemoveForFreshFile(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  FaultPoint("delete", -1);
  FaultBeforeDelete(name.c_str());
  if (unlink(name.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

bool RunningAsRoot() {
  static const bool root = geteuid() == 0;
  return root;
}

// A file a program running as root has just made in a folder another user
// owns becomes that user's, with the folder's group: a test call as root
// must not lock the service user out of its own log or lock files.
void GiveToFolderOwner(int fd, const std::string& name) {
  std::string dir, base;
  SplitPath(name, &dir, &base);
  struct stat folder;
  if (stat(dir.c_str(), &folder) != 0 || folder.st_uid == 0) return;
  // A file system that keeps no owners, or squashes root, leaves it as made.
  if (fchown(fd, folder.st_uid, folder.st_gid) != 0) return;
}

struct termios g_saved_termios;
// True only while g_saved_termios holds the settings that LeaveRawKeyboard must put back.
bool g_raw_keyboard = false;

}  // namespace

LinuxPlatform::LinuxPlatform() = default;

bool LinuxPlatform::GetEnv(const std::string& name, std::string* value) {
  const char* v = getenv(name.c_str());
  if (v == nullptr) return false;
  *value = v;
  return true;
}

LocalDateTime LinuxPlatform::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The clock is read at every call (the purge reads it for each account);
  // the conversion to the local date and time only when the second changes.
  // (The C library takes the time zone once, at the first conversion.)
  struct LastConversion {
    bool valid = false;
    time_t seconds = 0;
    LocalDateTime date;
  };
  thread_local LastConversion last;
  if (!last.valid || last.seconds != ts.tv_sec) {
    last.date = LinuxPlatform::LocalTimeAt(ts.tv_sec);
    last.seconds = ts.tv_sec;
    last.valid = true;
  }
  LocalDateTime now = last.date;
  now.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return now;
}

LocalDateTime LinuxPlatform::LocalTimeAt(int64_t utc_seconds) {
  struct tm local;
  const time_t seconds = static_cast<time_t>(utc_seconds);
  localtime_r(&seconds, &local);
  LocalDateTime date;
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  date.hour = local.tm_hour;
  date.minute = local.tm_min;
  date.second = local.tm_sec;
  date.day_of_week = local.tm_wday;
  return date;
}

int64_t LinuxPlatform::UtcSeconds() { return static_cast<int64_t>(time(nullptr)); }

namespace {

int64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

int64_t LinuxPlatform::MonotonicMs() { return MonotonicNs() / 1000000; }

void LinuxPlatform::SleepMs(int ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time still to go into left, so a sleep broken by some other signal
  // resumes for the rest only. A stop signal ends it early.
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !g_stop_signal) {
  }
}

int LinuxPlatform::WaitForLock(File& file, bool shared, int timeout_ms) {
  // flock has no time limit, and a signal to cut it short would be the
  // process's: steps of trying instead. A lock held briefly (a lookup, a
  // commit) is seen free within a tenth of a millisecond; the steps grow
  // with the wait, to an eighth of the time waited, so a long holder (a
  // rebuild) costs few wake-ups.
  constexpr int64_t kFirstStepNs = 100000;
  constexpr int64_t kLongestStepNs = 2000000;
  const int64_t start_ns = MonotonicNs();
  const int64_t deadline_ns = start_ns + int64_t{timeout_ms} * 1000000;
  // As a sleep: a stop that came before is the program's to act on, and
  // does not cut every later wait short.
  const bool stopped_before = g_stop_signal != 0;
  for (;;) {
    const int error = shared ? file.LockShared(false) : file.Lock(false);
    if (error == 0) return 0;
    const int64_t now_ns = MonotonicNs();
    const int64_t left_ns = deadline_ns - now_ns;
    if (error != EWOULDBLOCK) {
      if (left_ns > 0) SleepMs(static_cast<int>((left_ns + 999999) / 1000000));
      return error;
    }
    if (left_ns <= 0) return kWaitTimedOut;
    if (g_stop_signal && !stopped_before) return EINTR;
    const int64_t step_ns = std::min(std::max((now_ns - start_ns) / 8, kFirstStepNs), kLongestStepNs);
    struct timespec step = {0, static_cast<long>(std::min(step_ns, left_ns))};
    nanosleep(&step, nullptr);
  }
}

// Follows the system's clock, which can be set back or forward; MonotonicMs is the one for
// measuring waits.
int64_t LinuxPlatform::WallClockMs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int LinuxPlatform::ProcessId() { return static_cast<int>(getpid()); }

// Finds the name an entry really has on disk when only the case of its last part differs;
// directories in the path must match exactly. Where nothing matches, or the directory cannot be
// read, the path comes back unchanged, so callers get their error from the system call that
// follows. LinkFile and OpenFile also take a changed name as proof that the entry exists.
std::string LinuxPlatform::ResolveName(const std::string& path) {
  std::string dir, base;
  SplitPath(path, &dir, &base);
  if (base.empty() || base == "." || base == "..") return path;
  struct stat st;
  // An exact match wins over names that differ in case, and spares reading the directory.
  if (lstat(path.c_str(), &st) == 0) return path;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return path;
  std::string found;
  while (struct dirent* entry = readdir(d)) {
    // With several names differing only in case, the first one readdir returns is taken, and that
    // order is not sorted.
    if (strcasecmp(entry->d_name, base.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(d);
  if (found.empty()) return path;
  // Only the last part is replaced: "data/USERS.DAT" keeps its first 5 characters and becomes
  // "data/users.dat".
  return path.substr(0, path.size() - base.size()) + found;
}

int LinuxPlatform::OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
  // Never blocking: the open of a named pipe would wait for a writer (or a
  // reader) for ever. A regular file ignores the flag.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kReadWriteFixed: flags |= O_RDWR | O_NOFOLLOW; break;
    case OpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::kCreateExclusive:
    case OpenMode::kCreateFresh: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_APPEND; break;
  }
  std::string name = ResolveName(path);
  if (mode == OpenMode::kCreateExclusive && name != path) return EEXIST;
  const bool creates = mode != OpenMode::kRead && mode != OpenMode::kReadWrite &&
                       mode != OpenMode::kReadWriteFixed && mode != OpenMode::kAppend;
  if (mode == OpenMode::kCreateFresh) {
    const int error = RemoveForFreshFile(name);
    if (error != 0) return error;
  }
  // Whether the open makes the file (kCreate may find one); asked only
  // where the answer changes anything.
  struct stat st;
  const bool makes = creates && RunningAsRoot() &&
                     (mode != OpenMode::kCreate || (lstat(name.c_str(), &st) != 0 && errno == ENOENT));
  if (creates) FaultPoint("create", -1);
  int fd;
  do {
    fd = open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  const bool keeps_special = mode == OpenMode::kCreate || mode == OpenMode::kAppend;
  if (fd < 0) {
    const int error = errno;
    // A socket, or a device without its driver, fails the open itself.
    if ((error == ENXIO || error == ENODEV) && !keeps_special && lstat(name.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      return kNotRegularFile;
    }
    return error;
  }
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  // A directory opens for reading, but it is no file of records or text.
  const int refused = S_ISDIR(st.st_mode)                     ? EISDIR
                      : S_ISREG(st.st_mode) || keeps_special ? 0
                                                             : kNotRegularFile;
  if (refused != 0) {
    close(fd);
    return refused;
  }
  // The sysop's pipe or device waits as it should from here on.
  if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (makes) GiveToFolderOwner(fd, name);
  if (creates) FaultAfterCreate(fd);
  file->reset(new PosixFile(fd));
  return 0;
}

int LinuxPlatform::OpenMappedFile(const std::string& path, OpenMode mode,
                                  std::unique_ptr<File>* file) {
  const int rc = OpenFile(path, mode, file);
  if (rc != 0) return rc;
  // A file a test platform made for itself stays as it is.
  PosixFile* plain = dynamic_cast<PosixFile*>(file->get());
  if (plain == nullptr) return 0;
  std::unique_ptr<File> mapped = MakeMappedFile(plain->fd());
  // A file opened with kAppend ends here, since MakeMappedFile refuses a write-only descriptor.
  if (mapped == nullptr) return 0;  // served by system calls, as OpenFile's
  // The mapped file uses the same descriptor. Release must come before the assignment, which
  // destroys the PosixFile and would otherwise close the descriptor under its new owner.
  plain->Release();
  *file = std::move(mapped);
  return 0;
}

bool LinuxPlatform::EntryExists(const std::string& path) {
  struct stat st;
  // lstat counts a link as an entry even when its target is missing, while IsDirectory follows
  // links.
  return lstat(ResolveName(path).c_str(), &st) == 0;
}

bool LinuxPlatform::IsDirectory(const std::string& path) {
  struct stat st;
  return stat(ResolveName(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LinuxPlatform::FullPath(const std::string& path) {
  std::string name = ResolveName(path);
  if (name.empty() || name[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return name;
    name = std::string(cwd) + "/" + name;
  }
  // "./" parts say nothing: /var/bbs/./Lastus01.Dat is /var/bbs/Lastus01.Dat.
  for (size_t at = name.find("/./"); at != std::string::npos; at = name.find("/./", at)) name.erase(at, 2);
  return name;
}

int LinuxPlatform::EntryInfo(const std::string& path, FileInfo* info) {
  return PathInfo(ResolveName(path).c_str(), info);
}

int LinuxPlatform::DeleteFile(const std::string& path) {
  FaultPoint("delete", -1);
  const std::string name = ResolveName(path);
  FaultBeforeDelete(name.c_str());
  return unlink(name.c_str()) == 0 ? 0 : errno;
}

int LinuxPlatform::RenameFile(const std::string& from, const std::string& to) {
  FaultPoint("rename", -1);
  return rename(ResolveName(from).c_str(), ResolveName(to).c_str()) == 0 ? 0 : errno;
}

int LinuxPlatform::LinkFile(const std::string& existing, const std::string& new_name) {
  FaultPoint("link", -1);
  std::string target = ResolveName(new_name);
  // A changed name means an entry in another case holds the place; link itself reports EEXIST for
  // the exact name.
  if (target != new_name) return EEXIST;
  return link(ResolveName(existing).c_str(), target.c_str()) == 0 ? 0 : errno;
}

int LinuxPlatform::CopyOwnerAndMode(const std::string& model, const std::string& target) {
  struct stat from, to;
  if (stat(ResolveName(model).c_str(), &from) != 0) return errno;
  const std::string name = ResolveName(target);
  if (lstat(name.c_str(), &to) != 0) return errno;
  // The model may be reached through a link, but the target was looked at with lstat, so a link
  // there is refused instead of changing the file behind it.
  if (!S_ISREG(to.st_mode)) return EINVAL;
  // Only what differs is changed: a program running as the files' owner
  // gives them its own owner and group without asking for more.
  if ((from.st_uid != to.st_uid || from.st_gid != to.st_gid) &&
      lchown(name.c_str(), from.st_uid, from.st_gid) != 0) {
    return errno;
  }
  if ((from.st_mode & 07777) != (to.st_mode & 07777) && chmod(name.c_str(), from.st_mode & 07777) != 0) {
    return errno;
  }
  return 0;
}

// Syncs the directory holding path, not the file itself, so that an entry made, renamed or removed
// there reaches the disk.
int LinuxPlatform::SyncDirectoryOf(const std::string& path) {
  std::string dir, base;
  SplitPath(path, &dir, &base);
  FaultPoint("dirsync", -1);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems cannot sync a directory; that is no failure of ours.
  return result == EINVAL ? 0 : result;
}

int LinuxPlatform::PutStdout(const std::string& bytes) {
  if (stdout_held_) {
    held_stdout_ += bytes;
    return 0;
  }
  return WriteFully(STDOUT_FILENO, bytes.data(), bytes.size());
}

void LinuxPlatform::HoldStdout(bool hold) {
  stdout_held_ = hold;
  if (hold || held_stdout_.empty()) return;
  std::string kept;
  // Emptied before the write, so the kept bytes cannot be written a second time by a later call.
  kept.swap(held_stdout_);
  // A failure here is one a direct write would have met unreported too.
  WriteFully(STDOUT_FILENO, kept.data(), kept.size());
}

int LinuxPlatform::PutStderr(const std::string& bytes) {
  return WriteFully(STDERR_FILENO, bytes.data(), bytes.size());
}

bool LinuxPlatform::StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool LinuxPlatform::StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool LinuxPlatform::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool LinuxPlatform::LocaleIsUtf8() {
  static const bool utf8 = [] {
    // Without this the program stays in the "C" locale and nl_langinfo would not report the user's
    // character set. It runs once, so later changes to the environment have no effect.
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && strcasecmp(codeset, "UTF-8") == 0;
  }();
  return utf8;
}

void LinuxPlatform::EnterRawKeyboard() {
  // A second call must stop here, or it would save the raw settings over the original ones.
  if (g_raw_keyboard || !StdinIsTerminal()) return;
  if (tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return;
  struct termios raw = g_saved_termios;
  // Bytes arrive without waiting for a line and are not echoed; with ISIG off, Ctrl-C comes as
  // byte 3 and raises no SIGINT.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  // With ICRNL off the Enter key arrives as 13, not 10, and with IXON off Ctrl-S and Ctrl-Q reach
  // the program.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return;
  g_raw_keyboard = true;
}

void LinuxPlatform::LeaveRawKeyboard() {
  if (!g_raw_keyboard) return;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_termios);
  g_raw_keyboard = false;
}

int LinuxPlatform::ReadKeyboardByte(uint8_t* byte) { return ReadKeyboardByteWithin(byte, -1); }

// Returns 0 with a byte, EINTR after a stop signal, kWaitTimedOut when the time is up, and -1 when
// the input has ended. A negative timeout waits without limit.
int LinuxPlatform::ReadKeyboardByteWithin(uint8_t* byte, int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    if (g_stop_signal) return EINTR;
    int wait = -1;
    if (timeout_ms >= 0) {
      // Worked out anew on each turn, so interruptions do not lengthen the wait: 200 ms into a 500
      // ms wait, poll is given 300.
      const int64_t left = deadline - MonotonicMs();
      if (left <= 0) return kWaitTimedOut;
      wait = static_cast<int>(left);
    }
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, wait);
    if (ready == 0) continue;
    if (ready < 0) {
      // Back to the top, where a stop signal ends the wait and other signals let it go on.
      if (errno == EINTR) continue;
      return errno;
    }
    ssize_t got = read(STDIN_FILENO, byte, 1);
    if (got == 1) return 0;
    if (got == 0) return -1;
    if (errno == EINTR || errno == EAGAIN) continue;
    return -1;  // a keyboard that fails is a keyboard that has gone
  }
}

bool LinuxPlatform::KeyboardByteWaiting() {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void LinuxPlatform::CatchStopSignals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait must end when a stop comes
  for (int signal_number : kStopSignals) sigaction(signal_number, &action, nullptr);
  // Writing to a closed pipe then fails with EPIPE instead of ending the program.
  signal(SIGPIPE, SIG_IGN);
  // The program's own way out releases what it holds.
  g_stops_caught = true;
  g_doomed_set = 0;
}

void LinuxPlatform::DeleteOnStopSignal(const std::string& path, const FileInfo& identity) {
  // Cleared before the path and identity change and set after them, because a signal may arrive
  // between two of these steps. An empty path thus withdraws the earlier request.
  g_doomed_set = 0;
  if (g_stops_caught || path.empty()) return;
  const std::string name = ResolveName(path);
  if (name.size() >= sizeof g_doomed_path) return;
  std::memcpy(g_doomed_path, name.c_str(), name.size() + 1);
  g_doomed_device = static_cast<dev_t>(identity.device);
  g_doomed_inode = static_cast<ino_t>(identity.inode);
  g_doomed_set = 1;
  if (g_ending_handlers) return;
  g_ending_handlers = true;
  for (int signal_number : kStopSignals) {
    struct sigaction old;
    // A signal the program was started to ignore (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    // Blocks the other stop signals during the handler, so a second one cannot break into the
    // delete.
    for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
}

bool LinuxPlatform::StopRequested() { return g_stop_signal != 0; }

void LinuxPlatform::AtExit(std::function<void()> step) { exit_steps_.push_back(std::move(step)); }

void LinuxPlatform::Finish(int) {
  // Steps run last added first. Each leaves the list before it runs, so a step may add another,
  // and none runs twice.
  while (!exit_steps_.empty()) {
    std::function<void()> step = std::move(exit_steps_.back());
    exit_steps_.pop_back();
    step();
  }
  // After the steps, so that output they put while it was held is written too.
  HoldStdout(false);
  LeaveRawKeyboard();
}

Platform& SystemPlatform() {
  static LinuxPlatform platform;
  // A write past ulimit -f then fails with EFBIG and gets its message.
  static const bool ready = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  (void)ready;
  return platform;
}

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text;
}

}  // namespace quelm
