// Whole reads and writes on a file descriptor, for the files of
// linux_platform.cc and the system-call path of mapped_file.cc. Each retries
// short transfers and interrupted calls and returns 0 or the errno. No fault
// points here: the callers make them, before the change, as the crash trials
// expect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelm {

// Reads up to n bytes at offset; *got is fewer only at the end of the file.
int ReadFullyAt(int fd, uint64_t offset, void* buffer, size_t n, size_t* got);

// Writes all n bytes at offset.
int WriteFullyAt(int fd, uint64_t offset, const void* data, size_t n);

// Writes all n bytes at the descriptor's position.
int WriteFully(int fd, const void* data, size_t n);

// Writes all n bytes after the file's current end; *end_before (when not
// null) receives where they start.
int AppendFully(int fd, const void* data, size_t n, uint64_t* end_before);

int DescriptorSize(int fd, uint64_t* size);

struct FileInfo;

// The file of the descriptor.
int DescriptorInfo(int fd, FileInfo* info);

// The entry of that name itself (a link is not followed).
int PathInfo(const char* path, FileInfo* info);

// flock(LOCK_EX), or LOCK_SH when shared, with LOCK_NB unless wait;
// interrupted calls are retried.
int LockDescriptor(int fd, bool wait, bool shared = false);

// futimens: the modification time (the access time is left).
int SetDescriptorModifiedTime(int fd, int64_t ms);

// Closes *fd and marks it closed; EBADF when it already was.
int CloseDescriptor(int* fd);

}  // namespace quelm
