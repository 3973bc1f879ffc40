// The INI-style configuration file: one value per lookup, the file opened,
// scanned from the top and closed every time.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quelm {

// The value of the first line after the first header [section] whose text
// before its first "=" equals key (letter case ignored for section and key,
// nothing trimmed). A line without "=" matches the empty key and yields an
// empty value. Comment lines (";" first) never match. Never returns on
// failure: a file that cannot be opened ends the program with exit code 3, a
// missing section or key with exit code 10.
std::string ReadConfigValue(Platform& os, const std::string& file, const std::string& section,
                            const std::string& key);

}  // namespace quelm
