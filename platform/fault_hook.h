// Test-only fault injection for the crash trials, compiled in only with the
// build option QUELM_TEST_HOOKS; otherwise every hook below is empty and the
// variables mean nothing. With it, inert unless one of these is set in the
// environment of the program:
//
//   QUELM_FAULT_AT=N         the Nth change to the disk (a write, append,
//                            truncate or fsync of a file; a delete, rename,
//                            link or directory sync) kills the process with
//                            SIGKILL before it is made
//   QUELM_FAULT_TRACE=PATH   one line per change is appended to PATH, so a
//                            trial knows how many changes a run makes
//   QUELM_FAULT_SNAPSHOTS=D  after every successful fsync of a file its whole
//                            contents are copied to D/<inode>: what a power
//                            loss at any later moment would leave of it
//
// The copies and the trace are written with plain system calls that are not
// counted themselves.
#pragma once

namespace quelm {

#ifdef QUELM_TEST_HOOKS

// Before a change to the disk; what names it for the trace. fd is the file's
// descriptor, or -1 for a change to a directory entry.
void FaultPoint(const char* what, int fd);

// After a successful fsync of fd.
void FaultAfterSync(int fd);

// After a file was created or truncated by its open: until its first fsync
// a power loss leaves it empty.
void FaultAfterCreate(int fd);

// Before the name path is deleted: a later file may get the same inode.
void FaultBeforeDelete(const char* path);

#else

inline void FaultPoint(const char*, int) {}
inline void FaultAfterSync(int) {}
inline void FaultAfterCreate(int) {}
inline void FaultBeforeDelete(const char*) {}

#endif

}  // namespace quelm
