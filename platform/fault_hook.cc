// Test-only fault injection; see fault_hook.h.
#include "platform/fault_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quelm {
namespace {

// Counts the changes a program makes to the disk, can kill it just before a chosen one, and keeps
// copies of synced files named by inode. The environment is read once, on first use, into one
// shared settings object that also holds the running count. A change is announced before it is
// made, a create or successful fsync afterwards. A delete is announced while the name still
// exists, since the inode is looked up through it.
struct FaultSettings {
  long fault_at = 0;  // 0: never
  int trace_fd = -1;
  std::string snapshots;
  long count = 0;
};

FaultSettings& Settings() {
  static FaultSettings settings = [] {
    FaultSettings s;
    if (const char* at = getenv("QUELM_FAULT_AT")) s.fault_at = strtol(at, nullptr, 10);
    if (const char* trace = getenv("QUELM_FAULT_TRACE")) {
      s.trace_fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (const char* dir = getenv("QUELM_FAULT_SNAPSHOTS")) s.snapshots = dir;
    return s;
  }();
  return settings;
}

void WriteAllRaw(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, p, n);
    if (done <= 0) return;
    p += done;
    n -= static_cast<size_t>(done);
  }
}

}  // namespace

void FaultPoint(const char* what, int fd) {
  FaultSettings& s = Settings();
  if (s.fault_at == 0 && s.trace_fd < 0) return;
  s.count++;
  if (s.trace_fd >= 0) {
    struct stat st {};
    if (fd >= 0) fstat(fd, &st);
    char line[96];
    int n = snprintf(line, sizeof line, "%ld %s %lu\n", s.count, what,
                     static_cast<unsigned long>(fd >= 0 ? st.st_ino : 0));
    if (n > 0) WriteAllRaw(s.trace_fd, line, static_cast<size_t>(n));
  }
  // The trace line is already written, so the fatal change is the last one listed: with fault_at
  // 3, two changes are made and the third is not.
  if (s.count == s.fault_at) raise(SIGKILL);
}

namespace {

std::string SnapshotOf(const struct stat& st) {
  return Settings().snapshots + "/" + std::to_string(st.st_ino);
}

}  // namespace

void FaultAfterCreate(int fd) {
  if (Settings().snapshots.empty()) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  int out = open(SnapshotOf(st).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out >= 0) close(out);
}

void FaultBeforeDelete(const char* path) {
  if (Settings().snapshots.empty()) return;
  struct stat st {};
  // While other hard links remain the inode lives on, so its snapshot stays.
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
  unlink(SnapshotOf(st).c_str());
}

void FaultAfterSync(int fd) {
  FaultSettings& s = Settings();
  if (s.snapshots.empty()) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::string path = SnapshotOf(st);
  // Copied under a temporary name and then renamed, so a kill midway leaves the previous snapshot
  // whole.
  const std::string temp = path + ".part";
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    WriteAllRaw(out, buffer, static_cast<size_t>(got));
    offset += got;
  }
  close(out);
  rename(temp.c_str(), path.c_str());
}

}  // namespace quelm
