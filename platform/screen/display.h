// What the kit needs of a real terminal: show the model, sound the bell. The
// curses driver implements it (terminal_screen.h); tests give a recording fake.
#pragma once

#include "platform/screen/screen_model.h"

namespace quelm::screen {

class Display {
 public:
  virtual ~Display() = default;
  // The model changed. The display may show it now or a little later, so a
  // program that writes fast is not slowed by the terminal; with show_now it
  // must be on the terminal before the call returns (before a wait).
  virtual void Update(const ScreenModel& model, bool show_now) = 0;
  virtual void Beep() = 0;
  // Leaves the terminal as it was found; the model's last screen stays
  // readable afterwards. Safe to call more than once.
  virtual void End(const ScreenModel& model) = 0;
  // The terminal's size as it is now; false where there is no terminal to
  // ask or it does not tell (a size of 0).
  virtual bool TerminalSize(int* columns, int* rows) {
    (void)columns;
    (void)rows;
    return false;
  }
};

}  // namespace quelm::screen
