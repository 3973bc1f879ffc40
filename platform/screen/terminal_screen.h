// The local terminal drawn and read with curses: a Display that shows the
// screen model and the keys typed on the terminal.
//
// On a terminal the stop signals are caught (the next key read gives
// kInputEnded) and the terminal is restored on every way out: the end of the
// display, Platform::Exit, exit(). The last screen is printed as plain lines
// after curses ends, so the message a program ends with stays readable.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/screen/display.h"
#include "platform/screen/keys.h"

namespace quelm::screen {

// Standard input and output are terminals and TERM is set.
bool TerminalAvailable(Platform& platform);

struct LocalTerminal {
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
};

// Starts curses on the terminal. False, with nothing started, when there is
// no terminal (see TerminalAvailable), curses runs already or does not start.
bool StartTerminal(Platform& platform, LocalTerminal* terminal);

}  // namespace quelm::screen
