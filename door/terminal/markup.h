// Colour markup: every text the door shows is written once with tags in
// square brackets ("[Yellow on Black]", "[cls]", "[newline]") and rendered
// for one terminal type just before it goes out.
#pragma once

#include <cstdint>
#include <string>

namespace quelm {

// A text with markup tags, at most 255 characters.
using MarkupText = std::string;

// The terminal type of a caller: 1 plain text, 2 ANSI, 3 AVATAR.
using DisplayMode = uint8_t;
inline constexpr DisplayMode kPlainMode = 1;
inline constexpr DisplayMode kAnsiMode = 2;
inline constexpr DisplayMode kAvatarMode = 3;

// Length-prefixed texts hold at most this many characters.
inline constexpr size_t kMaxText = 255;

// The byte sequence of text for mode, cut at 255 characters. Only the first
// 255 characters of text are read, as a length-prefixed text holds no more.
// Pure: no screen or line is touched.
std::string RenderMarkup(const MarkupText& text, DisplayMode mode);

// The caller's mode from the DisplayFlags of the host last-user record:
// plain text (0x0200) wins over AVATAR (0x0100), which wins over ANSI (0x0020).
DisplayMode CallerDisplayMode(uint16_t display_flags);

// The first max characters of text.
inline std::string CutText(const std::string& text, size_t max) {
  return text.size() <= max ? text : text.substr(0, max);
}

}  // namespace quelm
