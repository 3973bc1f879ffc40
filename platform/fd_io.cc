// Whole reads and writes on a file descriptor; see fd_io.h.
#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace quelm {

int ReadFullyAt(int fd, uint64_t offset, void* buffer, size_t n, size_t* got) {
  *got = 0;
  char* p = static_cast<char*>(buffer);
  while (*got < n) {
    // Both the buffer position and the file offset move on by what has arrived: for 100 bytes at
    // offset 4096, a first read of 60 leaves 40 to fetch at 4156. The descriptor's own position
    // stays put.
    ssize_t done = pread(fd, p + *got, n - *got, static_cast<off_t>(offset + *got));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // End of the file is no error: the result is still 0, so a caller needing all n bytes must
    // compare *got with n.
    if (done == 0) break;
    *got += static_cast<size_t>(done);
  }
  return 0;
}

// After an error the file may already hold the first part of the data; how much is not reported.
int WriteFullyAt(int fd, uint64_t offset, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  size_t written = 0;
  while (written < n) {
    ssize_t done = pwrite(fd, p + written, n - written, static_cast<off_t>(offset + written));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<size_t>(done);
  }
  return 0;
}

int WriteFully(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t done = write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
  return 0;
}

int AppendFully(int fd, const void* data, size_t n, uint64_t* end_before) {
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return errno;
  // Set before the write, so after a failed append the caller still knows the old end of the file.
  if (end_before != nullptr) *end_before = static_cast<uint64_t>(end);
  return WriteFully(fd, data, n);
}

int DescriptorSize(int fd, uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

namespace {

int StatxInfo(int dir_fd, const char* path, int flags, FileInfo* info) {
  struct statx st;
  if (statx(dir_fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return errno;
  info->device = makedev(st.stx_dev_major, st.stx_dev_minor);
  info->inode = st.stx_ino;
  // Not every file system records a birth time; the mask tells, and 0 stands for unknown.
  info->born_ns = (st.stx_mask & STATX_BTIME) != 0
                      ? static_cast<int64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec
                      : 0;
  info->size = st.stx_size;
  // Rounded down to the millisecond: 5 s and 250999999 ns give 5250.
  info->modified_ms = static_cast<int64_t>(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1000000;
  info->directory = S_ISDIR(st.stx_mode);
  return 0;
}

}  // namespace

// With AT_EMPTY_PATH the empty name means the descriptor itself.
int DescriptorInfo(int fd, FileInfo* info) { return StatxInfo(fd, "", AT_EMPTY_PATH, info); }

int PathInfo(const char* path, FileInfo* info) {
  return StatxInfo(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, info);
}

int LockDescriptor(int fd, bool wait, bool shared) {
  const int operation = (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
}

int SetDescriptorModifiedTime(int fd, int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time alone and makes its tv_sec ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ms / 1000);
  // 1234 ms becomes 1 s and 234000000 ns.
  times[1].tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  return futimens(fd, times) == 0 ? 0 : errno;
}

int CloseDescriptor(int* fd) {
  if (*fd < 0) return EBADF;
  // Marked closed before the close and whatever its result: Linux frees the number even on EINTR,
  // and a second close could hit a file opened since.
  const int closing = *fd;
  *fd = -1;
  return close(closing) == 0 ? 0 : errno;
}

}  // namespace quelm
