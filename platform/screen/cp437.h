// Code page 437, the PC's character set, and Unicode. Texts and screens keep
// code page 437 bytes; a Linux terminal shows Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace quelm::screen {

// The Unicode character a byte shows as. Bytes 1 to 31 and 127 give the PC's
// glyphs (the smiling face, the arrows, ...); 0 gives a blank.
char32_t Cp437ToUnicode(uint8_t byte);
// The byte for a Unicode character; false when code page 437 has none.
bool UnicodeToCp437(char32_t c, uint8_t* byte);
// A text of code page 437 bytes as UTF-8. Control characters below 32 are
// kept as they are, so a line can still carry a bell or a tab; 127 shows as
// its glyph.
std::string Cp437ToUtf8(const std::string& text);
// Only the characters 128 to 255 as UTF-8; every byte below 128, 127
// included, is kept: for a stream of ANSI sequences such as the door's local
// screen.
std::string Cp437HighToUtf8(const std::string& text);
// A text that a terminal cannot take as a control: control characters (0 to
// 31 but CR, LF and backspace, and 127) as their glyphs in UTF-8, or as "?"
// on a terminal that is not UTF-8, where bytes 128 to 159 (controls there)
// are "?" too and the others from 160 on are kept.
std::string Cp437WithoutControls(const std::string& text, bool utf8);
// Every byte as the character it shows as, control characters included (0
// as a blank): a name as qmtool prints and exports it where the locale is
// UTF-8.
std::string Cp437TextToUtf8(const std::string& text);
// Back from UTF-8: each character to its byte, the glyphs of 1 to 31 and 127
// included. A byte that is no part of valid UTF-8 is taken as it is (a text
// written in code page 437). False, with that character in *unknown, when
// code page 437 has no byte for a character.
bool Utf8ToCp437(const std::string& text, std::string* out, std::string* unknown);
// The same text for a terminal that is not UTF-8: frame characters become
// + - |, other characters above 127 become '?'.
std::string Cp437ToAscii(const std::string& text);

}  // namespace quelm::screen
