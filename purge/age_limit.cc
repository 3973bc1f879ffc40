/*
 * Narrows a signed number to a 16-bit age limit; a refused value leaves *limit untouched.
 */
#include "purge/purge_run.h"

namespace quelm {

bool AgeLimitFromValue(int32_t value, uint16_t* limit) {
  if (value == -1) {
    *limit = 65535;
    return true;
  }
  if (value < 0 || value > 65535) return false;
  *limit = static_cast<uint16_t>(value);
  return true;
}

}  // namespace quelm
