// qmtool's messages: every one on standard error, starting "qmtool: ".
#pragma once

#include <string>

#include "platform/platform.h"

namespace quelm {

// "qmtool: message" and a hint to the command's help; returns 2.
int UsageError(Platform& os, const std::string& command, const std::string& message);

// "qmtool: message"; returns 1.
int Refuse(Platform& os, const std::string& message);

// "qmtool: message", nothing returned: for findings and notes.
void Tell(Platform& os, const std::string& message);

}  // namespace quelm
