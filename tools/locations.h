// Where qmtool finds the files: --data PATH and --lastuser PATH, else the
// settings "QuelmData" and "LastUserPath" of section "Paths" of the
// configuration file named by QUELM, as the door reads them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tools/arguments.h"

namespace quelm {

struct LocationResult {
  bool ok = false;
  std::string path;   // a prefix: file names are appended to it directly
  std::string error;  // when not ok
  int exit_code = 0;  // when not ok: 2 when nothing says where, 1 for a bad configuration
};

// The account-file directory.
LocationResult FindDataPath(Platform& os, const Arguments& args);

// The last-user path of a task, task marks expanded.
LocationResult FindLastUserPath(Platform& os, const Arguments& args, uint8_t task);

// A path from the command line names a directory: a "/" is added when it has
// none at its end, since file names are appended to it directly.
std::string AsDirectoryPrefix(const std::string& path);

}  // namespace quelm
