// The run of qmedit from the settings to the end: read the settings, rebuild
// the account files, browse, close, rebuild again.
#pragma once

#include <cstdint>

#include "common/flag_file.h"
#include "kit/screen.h"
#include "platform/platform.h"
#include "store/bank_files.h"

namespace quelm::editor {

struct EditorRun {
  EditorRun(Platform& os, kit::Screen& screen, Store& st) : os(os), screen(screen), st(st) {}

  Platform& os;  // its console is the screen
  kit::Screen& screen;
  Store& st;
  BankFiles files;  // the browser's pair, open only during a command
  FlagLock lock;    // held while the files are open
  int32_t StoredTotal = 0;
};

// Registers the store-error hook and runs the editor. Returns 0 after Quit
// (or after browsing ended because no key will come: every change is stored
// already), and when the sysop quits on a terminal too small for the screen
// before anything is read. Every failure ends the program with its exit code: 15 without
// QUELM, 3 and 10 from the settings, 4 when the account files cannot be
// opened or the new pair not created.
int RunEditor(EditorRun& run);

}  // namespace quelm::editor
