// The rebuild of the account files (store/rebuild.h) as the purge and the
// editor run it on the kit's screen: the screen cleared, the progress at row
// 3 of its console, and a failure shown and ended there.
#pragma once

#include <cstdint>
#include <string>

#include "common/flag_file.h"
#include "kit/screen.h"
#include "platform/platform.h"
#include "store/store.h"

namespace quelm {

// Clears the screen, takes the flag file (waiting as the lock's user waits),
// rebuilds, and gives the lock back once the generations have moved.
// Returns the sum of all balances (StoredTotal). Every failure ends the
// program: the account files cannot be opened or the new pair not created
// (a console message and the file's detail, exit code 4), a delete, link or
// rename of the move fails (a message naming the file on standard error, the
// error number as exit code), or a fatal store error. Without
// show_progress the screen gets only those failures (the purge from cron).
int32_t RebuildOnScreen(Store& st, kit::Screen& screen, Platform& os, FlagLock& lock,
                        const std::string& data_path, bool show_progress = true);

}  // namespace quelm
