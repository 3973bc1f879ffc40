// The console line that follows every message naming a file or a setting:
// the full path (or the variable, or the setting and its file) and the
// reason, so a sysop sees what to mend. Each starts with two blanks.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quelm {

// "  /var/bbs/quelm/Quelm.Flg: " and the reason.
std::string PathDetail(Platform& os, const std::string& path, const std::string& reason);

// "  /var/bbs/quelm/QUELM.DAT: No such file or directory"; when the file's
// directory is missing that is said too.
std::string FileDetail(Platform& os, const std::string& path, int error);

// "  QUELM: not set" or "  QUELM: set, but empty".
std::string VariableDetail(Platform& os, const std::string& name);

// "  [MaxDeposit] Normal=3O of /etc/quelm.ini: not a number (position 2)".
std::string SettingDetail(Platform& os, const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value, const std::string& reason);

}  // namespace quelm
