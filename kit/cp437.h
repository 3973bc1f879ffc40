// The kit's names for the code page 437 translation of common/, which the
// door shares without linking the kit.
#pragma once

#include "common/cp437.h"

namespace quelm::kit {

using quelm::Cp437ToAscii;
using quelm::Cp437ToUnicode;
using quelm::Cp437ToUtf8;
using quelm::UnicodeToCp437;

}  // namespace quelm::kit
