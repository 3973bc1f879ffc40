// A tiny program on the kit, for trying the terminal side by hand and for the
// end-to-end test: a growing box with a line-edit field, then a message, then
// the way out through Platform::Exit.
//
//   kit_demo            asks for a text; exit code 7 after Enter, 8 after Esc,
//                       9 when no key will come (a stop signal, a hang-up)
#include <string>

#include "kit/local_screen.h"
#include "kit/screen.h"
#include "platform/platform.h"

int main() {
  quelm::Platform& platform = quelm::SystemPlatform();
  std::unique_ptr<quelm::kit::Screen> screen = quelm::StartScreen(platform);
  quelm::kit::Screen& s = *screen;
  s.ClearScreen();
  s.GotoXY(1, 3);
  s.WriteLine("                               -=( kit demo )=-");
  s.OpenGrowingBox(24, 15, 57, 19, quelm::screen::kCyan, quelm::screen::kBlack, 1);
  s.SetTextAttr(quelm::screen::ColourAttribute(quelm::screen::kCyan, quelm::screen::kBlack));
  s.WriteAt(27, 16, s.text_attr(), "\xDA\xC4 Type and press Enter \xC4\xBF");
  quelm::kit::LineEditResult r = s.LineEdit(27, 17, 8, "Text : ", 0, "demo");
  s.CloseBox();
  s.SetTextAttr(quelm::screen::kNormalAttr);
  s.GotoXY(1, 22);
  s.WriteLine("Demo ends - [" + r.text + "]");
  platform.Exit(r.accepted ? 7 : r.input_ended ? 9 : 8);
}
