// The start shared by the commands that work on the account files: options,
// help, the count of file arguments, and where the files are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/arguments.h"
#include "tools/locations.h"

namespace quelm {

// Parses args by spec and finds the account-file directory. True when the
// command goes on. False when it ends here, with *exit_code set: 0 after the
// help text on standard output, 2 for a usage error (bad option, too few or
// too many file arguments, no place given for the files), 1 for a bad
// configuration.
bool PrepareDataCommand(Platform& os, const char* command, const std::vector<std::string>& args,
                        const std::vector<OptionSpec>& spec, const char* help, size_t positionals,
                        Arguments* parsed, LocationResult* where, int* exit_code,
                        const char* missing = "a FILE is needed");

}  // namespace quelm
