#include "common/activity_log.h"
#include "platform/screen/attributes.h"
#include "platform/screen/cp437.h"
#include "purge/purge_run.h"

namespace quelm {
namespace {

// The box from column 5, row 9 to column 75, row 20; messages go in its
// inside, columns 7 to 73, rows 10 to 19.
constexpr int kBoxLeft = 5, kBoxTop = 9, kBoxRight = 75, kBoxBottom = 20;
constexpr int kTextLeft = 7, kTextTop = 10, kTextRight = 73, kTextBottom = 19;
constexpr int kBoxLines = kTextBottom - kTextTop + 1;
constexpr int kTextWidth = kTextRight - kTextLeft + 1;
constexpr int kFrameSingleAcrossDoubleDown = 3;
// On a terminal the box is drawn once per this many messages (and before
// anything else happens on the screen); the display shows it at its own pace.
constexpr int kDrawEvery = 64;
constexpr uint8_t kCyanOnBlack = screen::ColourAttribute(screen::kCyan, screen::kBlack);

}  // namespace

void ShowBanner(PurgeRun& run) {
  kit::Screen& screen = run.screen;
  screen.ClearScreen();
  if (!screen.plain()) {
    screen.WriteLine("");
    screen.WriteLine("");
    screen.WriteLine("                                -=( QMPurge )=-");
    screen.WriteLine(std::string("                          Quelm User Purger ") + kPurgeVersion);
    screen.WriteLine("");
    screen.WriteLine("");
  }
  screen.OpenGrowingBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, screen::kCyan, screen::kBlack,
                        kFrameSingleAcrossDoubleDown);
  run.state.ProgressLines = 0;
  run.state.ProgressFirst = 0;
  run.state.ProgressUndrawn = 0;
}

void ShowProgress(PurgeRun& run, const std::string& text) {
  // Without a terminal the box's messages are cron's mail every night: the
  // log has them.
  if (run.screen.plain()) return;
  PurgeState& state = run.state;
  // A long message would run over the frame.
  const std::string shown = text.substr(0, kTextWidth);
  int& lines = state.ProgressLines;
  if (lines < kBoxLines) {
    state.ProgressRing[static_cast<size_t>(lines)] = shown;
    run.screen.WriteAt(kTextLeft, kTextTop + lines, kCyanOnBlack, shown);
    ++lines;
    return;
  }
  state.ProgressRing[static_cast<size_t>(state.ProgressFirst)] = shown;
  state.ProgressFirst = (state.ProgressFirst + 1) % kBoxLines;
  if (++state.ProgressUndrawn >= kDrawEvery) DrawProgress(run);
}

void ShowFailure(PurgeRun& run, const std::string& text) {
  if (run.screen.plain()) {
    // Through the screen: after any console line it has begun.
    run.screen.WriteLine(WithoutControls(text));
  } else {
    ShowProgress(run, text);
  }
}

int WritePlainLine(PurgeRun& run, const std::string& text) {
  // A caller's name with an escape sequence in it must not set the title or
  // clear the screen of whoever reads cron's mail or a pipe on a terminal.
  const std::string shown = WithoutControls(text);
  return run.os.WriteStdout((run.os.LocaleIsUtf8() ? screen::Cp437ToUtf8(shown) : shown) + "\n");
}

void DrawProgress(PurgeRun& run) {
  PurgeState& state = run.state;
  if (state.ProgressUndrawn == 0) return;
  state.ProgressUndrawn = 0;
  for (int i = 0; i < state.ProgressLines; ++i) {
    const std::string& line =
        state.ProgressRing[static_cast<size_t>((state.ProgressFirst + i) % kBoxLines)];
    run.screen.WriteAt(kTextLeft, kTextTop + i, kCyanOnBlack,
                       line + std::string(static_cast<size_t>(kTextWidth) - line.size(), ' '));
  }
}

}  // namespace quelm
