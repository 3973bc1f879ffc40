#include "kit/error_box.h"

#include "platform/screen/attributes.h"

namespace quelm {
namespace {
constexpr int kDoubleFrame = 2;
}  // namespace

// The terminal bell is the speaker's tone: its pitch and length are not ours.
void KitReportScreen::Tone(int, int) { screen_.Beep(); }

void KitReportScreen::ShowBox(const StoreErrorBox& box) {
  if (BeforeBox) BeforeBox();
  const uint8_t white = screen::ColourAttribute(screen::kWhite, screen::kBlack);
  screen_.OpenBox(box.Left, box.Top, box.Right, box.Bottom, screen::kWhite, screen::kBlack,
                  kDoubleFrame);
  screen_.WriteAt(box.TitleColumn, box.Top, white, box.Title);
  screen_.WriteAt(box.ErrorColumn, box.ErrorRow, white, box.ErrorLine);
  screen_.WriteAt(box.StatusColumn, box.StatusRow, white, box.StatusLine);
  screen_.Flush();
}

void KitReportScreen::WaitForKey() { screen_.ReadKey(); }

// The box stays on the screen; the console gets the whole screen back.
void KitReportScreen::Restore() {
  screen_.ResetWindow();
  screen_.GotoXY(1, 24);
  screen_.SetTextAttr(screen::kNormalAttr);
  screen_.ClearToEndOfLine();
  screen_.Flush();
}

}  // namespace quelm
