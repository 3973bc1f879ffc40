#include "door/terminal/markup.h"

namespace quelm {
namespace {

// Index order of the PC text attribute (AVATAR) and of the ANSI colour
// numbers. Grey is spelled GREY; GRAY and DARKGREY are not colours.
const char* const kPcColourNames[16] = {
    "BLACK", "BLUE",      "GREEN",      "CYAN",      "RED",      "MAGENTA",      "BROWN",  "LIGHTGREY",
    "GREY",  "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE"};
const char* const kAnsiColourNames[16] = {
    "BLACK", "RED",      "GREEN",      "BROWN",  "BLUE",      "MAGENTA",      "CYAN",      "LIGHTGREY",
    "GREY",  "LIGHTRED", "LIGHTGREEN", "YELLOW", "LIGHTBLUE", "LIGHTMAGENTA", "LIGHTCYAN", "WHITE"};

constexpr char kEsc = 27;
constexpr char kAvatar = 22;

// The ANSI clear screen, lone ESC included, as the door has always sent it.
const char kAnsiClearScreen[] = "\x1b[H\x1b\x1b[0;30;36m\x1b[2J\x1b[J";

constexpr size_t kMaxNamePart = 20;

int ColourIndex(const char* const (&table)[16], const std::string& name) {
  for (int i = 0; i < 16; ++i) {
    if (name == table[i]) return i;
  }
  return -1;
}

std::string UpperAz(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// An unknown colour, or a name with a blank but no " ON ", gives nothing.
std::string ColourCode(const std::string& name, DisplayMode mode) {
  size_t on = name.find(" ON ");
  if (on == std::string::npos) return "";
  std::string fore = CutText(name.substr(0, on), kMaxNamePart);
  std::string back = CutText(name.substr(on + 4), kMaxNamePart);
  if (mode == kAnsiMode) {
    int f = ColourIndex(kAnsiColourNames, fore);
    int b = ColourIndex(kAnsiColourNames, back);
    if (f < 0 || b < 0) return "";
    // Terminals take 48 and up for something else than a background, so a
    // bright background shows as its dark half.
    std::string code(1, kEsc);
    code += f >= 8 ? "[0;1;" : "[0;";
    code += std::to_string(40 + b % 8) + ";" + std::to_string(30 + f % 8) + "m";
    return code;
  }
  if (mode == kAvatarMode) {
    int f = ColourIndex(kPcColourNames, fore);
    int b = ColourIndex(kPcColourNames, back);
    if (f < 0 || b < 0) return "";
    return {kAvatar, 1, static_cast<char>(b * 16 + f)};
  }
  return "";
}

std::string KeywordCode(const std::string& name, DisplayMode mode) {
  std::string word = CutText(name, kMaxNamePart);
  const bool ansi = mode == kAnsiMode;
  const bool avatar = mode == kAvatarMode;
  if (word == "NEWLINE") return "\r\n";
  if (word == "HOME") {
    if (ansi) return "\x1b[1;1f";
    if (avatar) return {kAvatar, 8, 1, 1};
    return "\r\n";
  }
  if (word == "CLS") {
    if (ansi) return std::string(kAnsiClearScreen, sizeof kAnsiClearScreen - 1);
    return "\f";
  }
  if (word == "BLINK") {
    if (ansi) return "\x1b[5m";
    if (avatar) return {kAvatar, 2};
    return "";
  }
  if (word == "CLREOL") {
    if (ansi) return "\x1b[2K";
    if (avatar) return {kAvatar, 7, kAvatar, 7};
    return "";
  }
  return "";
}

}  // namespace

std::string RenderMarkup(const MarkupText& markup, DisplayMode mode) {
  const std::string text = CutText(markup, kMaxText);
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < kMaxText) {
    char c = text[i];
    if (c != '[') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      out += '[';
      i += 2;
      continue;
    }
    size_t close = text.find(']', i + 1);
    if (close == std::string::npos) {
      // An unclosed "[" is no tag: the rest goes out as it stands.
      out += text.substr(i);
      break;
    }
    std::string name = UpperAz(text.substr(i + 1, close - i - 1));
    out += name.find(' ') != std::string::npos ? ColourCode(name, mode) : KeywordCode(name, mode);
    i = close + 1;
  }
  return CutText(out, kMaxText);
}

DisplayMode CallerDisplayMode(uint16_t display_flags) {
  if (display_flags & 0x0200) return kPlainMode;
  if (display_flags & 0x0100) return kAvatarMode;
  if (display_flags & 0x0020) return kAnsiMode;
  return kPlainMode;
}

}  // namespace quelm
