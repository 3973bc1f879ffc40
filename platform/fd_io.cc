// Whole reads and writes on a file descriptor; see fd_io.h.
#include "platform/fd_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quelm {

int ReadFullyAt(int fd, uint64_t offset, void* buffer, size_t n, size_t* got) {
  *got = 0;
  char* p = static_cast<char*>(buffer);
  while (*got < n) {
    ssize_t done = pread(fd, p + *got, n - *got, static_cast<off_t>(offset + *got));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) break;
    *got += static_cast<size_t>(done);
  }
  return 0;
}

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
  if (end_before != nullptr) *end_before = static_cast<uint64_t>(end);
  return WriteFully(fd, data, n);
}

int DescriptorSize(int fd, uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int CloseDescriptor(int* fd) {
  if (*fd < 0) return EBADF;
  const int closing = *fd;
  *fd = -1;
  return close(closing) == 0 ? 0 : errno;
}

}  // namespace quelm
