// The flag file Quelm.Flg in the account-file directory: the lock the door
// copies on different tasks take turns with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quelm {

inline constexpr const char* kFlagFileName = "Quelm.Flg";

// operation "OPEN": waits (up to 10 one-second waits) while path + "Quelm.Flg"
// exists, then creates it exclusively with the task number and CR LF; exit
// code 10 on a timeout or when it cannot be created. "CLOSE": deletes it; a
// failed delete ends the program with the error number (2 when missing). Any
// other operation text (lower case included) does nothing.
void FlagFile(Platform& os, const std::string& path, const std::string& operation, uint8_t task);

}  // namespace quelm
