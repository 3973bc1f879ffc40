// Code page 437, the PC's character set, and Unicode. The screen keeps code
// page 437 bytes; a terminal shows Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace quelm::kit {

// The Unicode character a byte shows as. Bytes 1 to 31 and 127 give the PC's
// glyphs (the smiling face, the arrows, ...); 0 gives a blank.
char32_t Cp437ToUnicode(uint8_t byte);
// The byte for a Unicode character; false when code page 437 has none.
bool UnicodeToCp437(char32_t c, uint8_t* byte);
// A text of code page 437 bytes as UTF-8. Control characters below 32 are
// kept as they are, so a line can still carry a bell or a tab.
std::string Cp437ToUtf8(const std::string& text);
// The same text for a terminal that is not UTF-8: frame characters become
// + - |, other characters above 127 become '?'.
std::string Cp437ToAscii(const std::string& text);

}  // namespace quelm::kit
