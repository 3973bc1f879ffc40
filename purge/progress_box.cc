#include "kit/attributes.h"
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
constexpr uint8_t kCyanOnBlack = kit::ColourAttribute(kit::kCyan, kit::kBlack);

}  // namespace

void ShowBanner(PurgeRun& run) {
  kit::Screen& screen = run.screen;
  screen.ClearScreen();
  screen.WriteLine("");
  screen.WriteLine("");
  screen.WriteLine("                                -=( QMPurge )=-");
  screen.WriteLine(std::string("                          Quelm User Purger ") + kPurgeVersion);
  screen.WriteLine("");
  screen.WriteLine("");
  screen.OpenGrowingBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, kit::kCyan, kit::kBlack,
                        kFrameSingleAcrossDoubleDown);
  run.state.ProgressLines = 0;
}

void ShowProgress(PurgeRun& run, const std::string& text) {
  // A long message would run over the frame.
  const std::string shown = text.substr(0, kTextWidth);
  int& lines = run.state.ProgressLines;
  if (lines < kBoxLines) {
    run.screen.WriteAt(kTextLeft, kTextTop + lines, kCyanOnBlack, shown);
    ++lines;
    return;
  }
  run.screen.ScrollUp(kTextLeft, kTextTop, kTextRight, kTextBottom);
  run.screen.WriteAt(kTextLeft, kTextBottom, kCyanOnBlack, shown);
}

}  // namespace quelm
