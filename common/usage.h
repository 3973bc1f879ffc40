// The programs' answers to --help, -h and -? (the usage text) and to
// --version (the program's name and version): on standard output with exit
// code 0, before any file is read or written. No other argument changes
// their meaning.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelm {

// The version of every program, in its screens, its log and --version.
inline constexpr const char* kQuelmVersion = "2.00";

bool AsksForHelp(const std::vector<std::string>& args);

// When args ask for help: writes usage and ends the program with 0 (a failed
// write ends it as an input/output failure). Otherwise nothing.
void AnswerHelp(Platform& os, const std::vector<std::string>& args, const std::string& usage);

bool AsksForVersion(const std::vector<std::string>& args);

// When args ask for the version: writes "program 2.00" and ends the program
// with 0, as AnswerHelp does. Otherwise nothing.
void AnswerVersion(Platform& os, const std::vector<std::string>& args, const std::string& program);

}  // namespace quelm
