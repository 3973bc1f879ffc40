#include "door/terminal/markup.h"

#include <string_view>

#include "common/host_user_rec.h"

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

// The ANSI clear screen the door sends, lone ESC included: callers' terminals
// are used to its bytes.
const char kAnsiClearScreen[] = "\x1b[H\x1b\x1b[0;30;36m\x1b[2J\x1b[J";

// Colour names and keywords are compared after a cut to this length.
constexpr size_t kMaxNamePart = 20;

int ColourIndex(const char* const (&table)[16], std::string_view name) {
  name = name.substr(0, kMaxNamePart);
  for (int i = 0; i < 16; ++i) {
    if (name == table[i]) return i;
  }
  return -1;
}

void AppendNumber(std::string* out, int n) {
  if (n >= 10) *out += static_cast<char>('0' + n / 10);
  *out += static_cast<char>('0' + n % 10);
}

// An unknown colour, or a name with a blank but no " ON ", gives nothing.
void AppendColourCode(std::string_view name, DisplayMode mode, std::string* out) {
  size_t on = name.find(" ON ");
  if (on == std::string_view::npos) return;
  std::string_view fore = name.substr(0, on);
  std::string_view back = name.substr(on + 4);
  if (mode == kAnsiMode) {
    int f = ColourIndex(kAnsiColourNames, fore);
    int b = ColourIndex(kAnsiColourNames, back);
    if (f < 0 || b < 0) return;
    // Terminals take 48 and up for something else than a background, so a
    // bright background shows as its dark half.
    *out += kEsc;
    *out += f >= 8 ? "[0;1;" : "[0;";
    AppendNumber(out, 40 + b % 8);
    *out += ';';
    AppendNumber(out, 30 + f % 8);
    *out += 'm';
  } else if (mode == kAvatarMode) {
    int f = ColourIndex(kPcColourNames, fore);
    int b = ColourIndex(kPcColourNames, back);
    if (f < 0 || b < 0) return;
    *out += kAvatar;
    *out += '\x01';
    *out += static_cast<char>(b * 16 + f);
  }
}

void AppendKeywordCode(std::string_view name, DisplayMode mode, std::string* out) {
  std::string_view word = name.substr(0, kMaxNamePart);
  const bool ansi = mode == kAnsiMode;
  const bool avatar = mode == kAvatarMode;
  if (word == "NEWLINE") {
    *out += "\r\n";
  } else if (word == "HOME") {
    if (ansi) {
      *out += "\x1b[1;1f";
    } else if (avatar) {
      *out += {kAvatar, 8, 1, 1};
    } else {
      *out += "\r\n";  // plain text has no cursor: a new line
    }
  } else if (word == "CLS") {
    if (ansi) {
      out->append(kAnsiClearScreen, sizeof kAnsiClearScreen - 1);
    } else {
      *out += '\f';
    }
  } else if (word == "BLINK") {
    if (ansi) *out += "\x1b[5m";
    if (avatar) *out += {kAvatar, 2};
  } else if (word == "CLREOL") {
    if (ansi) *out += "\x1b[2K";
    if (avatar) *out += {kAvatar, 7, kAvatar, 7};
  }
}

}  // namespace

std::string RenderMarkup(const MarkupText& markup, DisplayMode mode) {
  const std::string_view text = std::string_view(markup).substr(0, kMaxText);
  std::string out;
  out.reserve(kMaxText + 32);
  char name[kMaxText];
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
    if (close == std::string_view::npos) {
      // An unclosed "[" is no tag: the rest goes out as it stands.
      out.append(text.substr(i));
      break;
    }
    // The tag's name, upper-cased (a to z only).
    size_t length = close - i - 1;
    bool blank = false;
    for (size_t k = 0; k < length; ++k) {
      char n = text[i + 1 + k];
      if (n >= 'a' && n <= 'z') n = static_cast<char>(n - 'a' + 'A');
      if (n == ' ') blank = true;
      name[k] = n;
    }
    std::string_view tag(name, length);
    if (blank) {
      AppendColourCode(tag, mode, &out);
    } else {
      AppendKeywordCode(tag, mode, &out);
    }
    i = close + 1;
  }
  if (out.size() > kMaxText) out.resize(kMaxText);
  return out;
}

DisplayMode CallerDisplayMode(uint16_t display_flags) { return DisplayModeOf(display_flags); }

}  // namespace quelm
