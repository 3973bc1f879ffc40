// Names as qmtool shows and takes them. The account files and the last-user
// record hold code page 437 bytes; where the locale is UTF-8 the tool prints
// and exports every byte as the character it shows as (the door and the
// editor show the same), and takes UTF-8 back. --bytes, or a locale that is
// not UTF-8, keeps the bytes as they are.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace quelm {

// True when names go out and come in as UTF-8.
bool Utf8Names(Platform& os, bool bytes_option);

// A name for a line of output. Without UTF-8, control characters are "?".
std::string ShownName(Platform& os, const std::string& name);

// The shown name padded with blanks to width characters (not bytes).
std::string NameCell(Platform& os, const std::string& name, size_t width);

// A name typed on the command line, to its bytes; false with the reason.
bool NameFromCommandLine(Platform& os, const std::string& text, std::string* name, std::string* reason);

}  // namespace quelm
