/*
 * Turns a configured limit and the dates of last use and today into a purge decision, counted in
 * day numbers.
 */
#include "common/inactivity.h"

#include "common/clock.h"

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

int64_t DaysSinceUse(const LocalDateTime& today, uint16_t year, uint16_t month, uint16_t day) {
  const int64_t now = DaysSince1970(static_cast<uint16_t>(today.year), static_cast<uint16_t>(today.month),
                                    static_cast<uint16_t>(today.day));
  return now - DaysSince1970(year, month, day);
}

// Limit 0 matches an account used today, since 0 >= 0, while age -1 fails the first test.
bool NotUsedFor(int64_t age, uint16_t limit) { return age >= 0 && age >= limit; }

}  // namespace quelm
