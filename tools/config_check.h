// qmtool config: the configuration file read as each program reads it, and
// the traps a sysop can fall into reported: blanks around "=", a key found
// only in a later section, a header that is no header, a path prefix that is
// a directory without "/" or no directory at all, a language without its
// texts, a missing key, a number that does not convert, a header no program
// reads. A missing setting is told with whom it stops and the exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelm {

struct ConfigFinding {
  int line = 0;  // 0: the finding is about no one line
  std::string text;
};

struct ConfigReport {
  std::vector<ConfigFinding> findings;  // in line order
  int languages = 0;                    // language sections checked
};

ConfigReport CheckConfigFile(Platform& os, const std::string& file);

}  // namespace quelm
