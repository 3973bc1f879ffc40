// The kit's screen on the local terminal. StartScreen gives a terminal screen
// when standard input and output are terminals and TERM is set, and a
// plain-mode screen otherwise (cron, a pipe), so a program makes the same
// calls either way.
#pragma once

#include <memory>

#include "kit/screen.h"
#include "platform/platform.h"

namespace quelm {

std::unique_ptr<kit::Screen> StartScreen(Platform& platform);

}  // namespace quelm
