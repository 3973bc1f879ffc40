// A file whose reads, and writes inside its length, are copies to and from a
// shared mapping of it instead of one system call each. The store's record
// and page files are read and rewritten in place many times per second;
// everything else stays a plain file.
//
// The file is the same as one written with pwrite: the same bytes, the same
// length, growth and truncation through the same system calls, the same fault
// points (fault_hook.h). Sync is fsync, which on Linux also writes the pages
// changed through the mapping (there is one page cache).
//
// Only the part of the mapping inside the file's length as this handle knows
// it is touched; a read or write reaching past it goes to pread or pwrite.
// This handle never shrinks its known length except by its own Truncate, and
// no other process shrinks an account file under it: only a door holding the
// flag file, or a sysop's program run while no door is active, rolls a pair
// back or replaces it. Should a page still fail under the copy (a disk read
// error, a full disk on a copy-on-write file system, a file cut by hand) the
// bus error is caught, the mapping dropped, and the call repeated with pread
// or pwrite, so the store gets the error code it always got. (Of a file cut
// by hand, the rest of the page it now ends in reads as zeros.)
#pragma once

#include <memory>

#include "platform/platform.h"

namespace quelm {

// A mapped File over fd, which it then owns. Null, with fd still the
// caller's, when the file cannot be mapped (opened for writing only, or the
// system refuses).
std::unique_ptr<File> MakeMappedFile(int fd);

}  // namespace quelm
