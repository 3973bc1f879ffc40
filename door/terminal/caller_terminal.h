// The door's side of the caller: where the caller is, how the caller's
// terminal wants its bytes, and the settings of the host last-user record that
// the prompts follow. The door holds one for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "door/terminal/markup.h"
#include "platform/line/caller_line.h"
#include "platform/platform.h"

namespace quelm {

inline constexpr uint8_t kLocalModePort = 255;

struct CallerTerminal {
  Platform* os = nullptr;
  // The FOSSIL port of the call; 255 is local mode (keyboard and screen here).
  uint8_t port = kLocalModePort;
  // The device of the port (setting "Port" n of section "Ports"), "stdio" for
  // the standard streams; empty means DefaultLineDevice(port).
  std::string line_device;
  // Opened by FossilInit; null in local mode.
  std::unique_ptr<CallerLine> line;

  // From the host last-user record.
  uint16_t display_flags = 0;   // DisplayFlags
  uint8_t menu_style_bits = 0;  // MenuStyleBits
  uint16_t prompt_flags = 0;    // PromptFlags
  uint8_t screen_width = 80;    // ScreenWidth

  // The minutes left in the call, asked afresh for every prompt.
  std::function<int32_t()> minutes_left;

  // One-shot request for the full menu at the next MenuStyle.
  bool full_menu_request = false;

  // A key wait that sees no key for this many minutes ends in on_idle,
  // which does not come back. 0: no limit.
  int32_t idle_minutes = 0;
  std::function<void()> on_idle;
  // Runs as a lost carrier ends the run, before its console line.
  std::function<void()> on_carrier_lost;

  bool LocalMode() const { return port == kLocalModePort; }
  // No local copy is drawn while the line is the standard streams.
  bool LocalScreen() const { return line_device != kStdioLine || LocalMode(); }
};

}  // namespace quelm
