// Small helpers shared by all three programs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quelm {

// Converts text to a 32-bit signed number. Leading blanks are skipped, then an
// optional "+" or "-", then decimal digits (magnitude at most 2147483647) or
// "$" and hexadecimal digits of either case whose value fits 32 bits (the
// digits are the bit pattern: $FFFFFFFF is -1). Nothing may follow the digits.
// On success returns true, *value is the number and *error_position 0. On
// failure returns false, *value is 0 and *error_position is the 1-based
// position of the first character that could not be taken (one past the end
// when the text ends too soon, so 1 for an empty text).
// error_position may be null.
bool ParseNumber(const std::string& text, int32_t* value, int* error_position = nullptr);

// Why ParseNumber refused a text, as the detail lines say it:
// "not a number (position 2)".
std::string NotANumberReason(int error_position);

// The text with "a" to "z" changed to "A" to "Z"; every other byte unchanged.
std::string UpperText(const std::string& text);

// True when an entry of any type (file, directory, link) has the name,
// matched without regard to letter case. Never fails.
bool FileExists(Platform& os, const std::string& file_name);

// A setting that is a prefix of file names (QuelmData, LastUserPath): file
// names are appended to it directly. One that names an existing directory
// without a final "/" is that directory, so the "/" is added.
std::string DirectoryPrefix(Platform& os, const std::string& path);

// The value in decimal, with a "0" in front when it has one digit: 7 -> "07",
// 123 -> "123".
std::string TwoDigits(uint16_t value);

// Each "#" of text becomes a digit of the task: "##" the two digits of
// TwoDigits(task) cut to two characters, a single "#" (or one at the end) the
// second of them. The length of the text does not change.
std::string ExpandTaskMarks(const std::string& text, uint8_t task);

}  // namespace quelm
