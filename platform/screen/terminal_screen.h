// The kit's screen on the local terminal, drawn and read with curses.
//
// StartScreen gives a terminal screen when standard input and output are
// terminals and TERM is set, and a plain-mode screen otherwise (cron, a pipe),
// so a program makes the same calls either way. On a terminal the stop
// signals are caught (the next key read gives kInputEnded) and the terminal is
// restored on every way out: the end of the Screen, Platform::Exit, exit().
// The last screen is printed as plain lines after curses ends, so the message
// a program ends with stays readable.
#pragma once

#include <memory>

#include "kit/screen.h"
#include "platform/platform.h"

namespace quelm {

// Standard input and output are terminals and TERM is set.
bool TerminalAvailable(Platform& platform);

std::unique_ptr<kit::Screen> StartScreen(Platform& platform);

}  // namespace quelm
