// The programs' answer to --help, -h and -?: the usage text on standard
// output and exit code 0, before any file is read or written. No other
// argument changes its meaning for this.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelm {

bool AsksForHelp(const std::vector<std::string>& args);

// When args ask for help: writes usage and ends the program with 0 (a failed
// write ends it as an input/output failure). Otherwise nothing.
void AnswerHelp(Platform& os, const std::vector<std::string>& args, const std::string& usage);

}  // namespace quelm
