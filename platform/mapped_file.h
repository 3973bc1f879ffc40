// A file whose reads and writes are copies to and from a shared mapping of
// it instead of one system call each. The store's record and page files are
// read and rewritten in place many times per second; everything else stays a
// plain file.
//
// A write past the end grows the file on disk by a whole step (1 MiB) with
// ftruncate and goes through the mapping too; Size is the length the writes
// reached, and every Sync and Close first cuts the file on disk back to it.
// So a committed or closed file has exactly the bytes and the length that
// pwrite would have left. Between two commits the file on disk may be up to
// a step longer; the store's journal holds the committed lengths, and its
// rollback cuts a file back after a crash. Sync is fsync, which on Linux also
// writes the pages changed through the mapping (there is one page cache). The
// fault points (fault_hook.h) are the file's own: every growth and cut is a
// "truncate".
//
// A closed file's mapping is kept for the next open of the same file in the
// process (the two latest closed files keep theirs), so a program that
// closes its pair and opens it again neither unmaps it nor faults it in
// afresh; see KeptMapping in mapped_file.cc.
//
// Only the part of the mapping inside the file on disk is touched. No other
// process shrinks an account file under this handle: only a program holding
// the flag file rolls a pair back or replaces it. Should a page still fail
// under the copy (a disk read error, a full disk under a grown step or on a
// copy-on-write file system, a file cut by hand) the bus error is caught, the
// mapping dropped, and the call repeated with pread or pwrite, so the store
// gets the error code it always got. (Of a file cut by hand, the rest of the
// page it now ends in reads as zeros.) InPlace touches the pages it shows
// under the same guard; a page the system drops and then fails to read again
// between that touch and the caller's reading is the one failure not turned
// into an error code (the program ends on the bus error).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace quelm {

// A mapped File over fd, which it then owns. Null, with fd still the
// caller's, when the file cannot be mapped (opened for writing only, or the
// system refuses).
std::unique_ptr<File> MakeMappedFile(int fd);

}  // namespace quelm
