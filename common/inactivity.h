// The purge's rule for an account not used for a number of days, shared with
// the report that tells what the next purge erases.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quelm {

// The age limit from a converted -D value or "DaysInactive": 0 to 65535 as
// they are, -1 for 65535. False for any other value.
bool AgeLimitFromValue(int32_t value, uint16_t* limit);

// Whole days from the date of a last use to today's date; the time of day
// plays no part. Negative for a last use after today.
int64_t DaysSinceUse(const LocalDateTime& today, uint16_t year, uint16_t month, uint16_t day);

// An account of that age (DaysSinceUse) is not used for limit days: the
// purge erases it. A last use in the future never is.
bool NotUsedFor(int64_t age, uint16_t limit);

}  // namespace quelm
