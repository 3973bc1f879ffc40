/*
 * Runs the account rebuild with the kit's screen as its display. The store's rebuild reports
 * through a small progress adapter, and the outcome it returns decides how the run ends. The flag
 * lock is held across the rebuild, and only a successful outcome reaches its release and the
 * returned total, since the failure outcomes end the program.
 */
#include "kit/rebuild_screen.h"

#include <cstdio>

#include "common/detail.h"
#include "common/exit.h"
#include "store/account_pair.h"
#include "store/rebuild.h"

namespace quelm {
namespace {

class ScreenProgress : public RebuildProgress {
 public:
  ScreenProgress(kit::Screen& screen, bool shown) : screen_(screen), shown_(shown) {}

  void CopyStarts() override {
    if (shown_) screen_.WriteLine("Re-Indexing. Please be patient...");
  }

  void ShowAccount(int32_t record_no, const std::string& name) override {
    if (!shown_) return;
    char number[16];
    std::snprintf(number, sizeof number, "%9d", static_cast<int>(record_no));
    // Cleared to the end: a short name after a long one leaves nothing behind.
    screen_.GotoXY(1, 3);
    // Without a terminal the row is one pending line, which the return to column 1 and this clear
    // empty again, so of many accounts shown in a row only the last comes out.
    screen_.ClearToEndOfLine();
    screen_.Write("User : " + std::string(number) + " = " + name);
  }

 private:
  kit::Screen& screen_;
  bool shown_;
};

// The message, then the file that failed and why.
[[noreturn]] void EndWithMessage(kit::Screen& screen, Platform& os, const std::string& text,
                                 const BankFilesFailure& failure) {
  screen.WriteLine(text);
  screen.WriteLine(FileDetail(os, failure.file, failure.error));
  screen.End();
  os.Exit(4);
}

}  // namespace

int32_t RebuildOnScreen(Store& st, kit::Screen& screen, Platform& os, FlagLock& lock,
                        const std::string& data_path, bool show_progress) {
  screen.ClearScreen();
  TakeFlagLock(os, lock, data_path);
  ScreenProgress progress(screen, show_progress);
  const RebuildOutcome outcome = RebuildAccountFiles(st, lock, data_path, progress);
  switch (outcome.end) {
    case RebuildEnd::kDone:
      break;
    case RebuildEnd::kOpenFailed:
      EndWithMessage(screen, os, kCannotOpenPairMessage, outcome.failure);
    case RebuildEnd::kMakeFailed:
      EndWithMessage(screen, os, "ERROR - Cannot Create QMtemp.Dat", outcome.failure);
    case RebuildEnd::kMoveFailed:
      // The message goes to standard error, so the terminal is given back first and a pending
      // console line comes out before it.
      screen.End();
      FailInputOutput(os, outcome.failure.file, outcome.failure.error);
  }
  ReleaseFlagLock(os, lock);
  return outcome.total;
}

}  // namespace quelm
