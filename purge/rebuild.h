// The rebuild of the account files: every account, in key order, copied into
// a new pair (QMtemp.DAT, QMtemp.NDX), which then becomes the current pair
// while the current one becomes the previous generation (generations.h).
// The data file comes out compacted (records 1, 2, 3 ... in key order, no
// free records) and the index built afresh; keys are copied unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "common/flag_file.h"
#include "kit/screen.h"
#include "platform/platform.h"
#include "store/store.h"

namespace quelm {

// Rebuilds the account files in data_path (a plain prefix of the file names).
// The caller has closed its own handles on them. Progress is shown at row 3
// of the screen's console. Returns the sum of all balances (StoredTotal, 32
// bits, wrapping). Every failure ends the program: the account files cannot
// be opened or the new pair not created (a console message, exit code 4), a
// delete, link or rename of the move fails (a message naming the file on
// standard error, the error number as exit code), or a fatal store error.
// Until the move the current pair is untouched; the new pair is committed to
// disk before it.
// The whole rebuild holds the flag file lock: taken (waiting as the lock's
// user waits) before the account files are opened, given back once the
// generations have moved.
int32_t RebuildAccountFiles(Store& st, kit::Screen& screen, Platform& os, FlagLock& lock,
                            const std::string& data_path);

}  // namespace quelm
