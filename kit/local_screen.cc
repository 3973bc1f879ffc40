/*
 * Hands the started terminal's display and keys to a kit screen, or null for both when no terminal
 * starts.
 */
#include "kit/local_screen.h"

#include <utility>

#include "platform/screen/terminal_screen.h"

namespace quelm {

std::unique_ptr<kit::Screen> StartScreen(Platform& platform) {
  screen::LocalTerminal terminal;
  if (!screen::StartTerminal(platform, &terminal))
    return std::make_unique<kit::Screen>(platform, nullptr, nullptr);
  auto screen =
      std::make_unique<kit::Screen>(platform, std::move(terminal.display), std::move(terminal.keys));
  screen->Flush();
  return screen;
}

}  // namespace quelm
