#include "tools/names.h"

#include "platform/screen/cp437.h"

namespace quelm {

bool Utf8Names(Platform& os, bool bytes_option) { return !bytes_option && os.LocaleIsUtf8(); }

std::string ShownName(Platform& os, const std::string& name) {
  if (os.LocaleIsUtf8()) return screen::Cp437TextToUtf8(name);
  // A terminal takes 0 to 31, 127 and, where it is not UTF-8, 128 to 159 as
  // controls.
  std::string shown = name;
  for (char& c : shown) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 32 || (b >= 127 && b < 160)) c = '?';
  }
  return shown;
}

std::string NameCell(Platform& os, const std::string& name, size_t width) {
  // One character a byte, shown as one or more bytes of UTF-8.
  const std::string shown = ShownName(os, name);
  return name.size() < width ? shown + std::string(width - name.size(), ' ') : shown;
}

bool NameFromCommandLine(Platform& os, const std::string& text, std::string* name, std::string* reason) {
  if (!os.LocaleIsUtf8()) {
    *name = text;
    return true;
  }
  std::string unknown;
  if (!screen::Utf8ToCp437(text, name, &unknown)) {
    *reason = "the name holds \"" + unknown + "\", which code page 437 has no character for";
    return false;
  }
  return true;
}

}  // namespace quelm
