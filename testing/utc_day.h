// A day counted from today in UTC, as a store date at one in the morning:
// the LastUse of a test account. The programs under test run with TZ=GMT0,
// so this is their local day too.
#pragma once

#include <time.h>

#include "store/account_rec.h"

namespace quelm::testing {

inline StoreDateTime UtcDay(int days_from_today) {
  time_t t = time(nullptr) + static_cast<time_t>(days_from_today) * 86400;
  struct tm tm {};
  gmtime_r(&t, &tm);
  StoreDateTime d;
  d.Year = static_cast<uint16_t>(tm.tm_year + 1900);
  d.Month = static_cast<uint16_t>(tm.tm_mon + 1);
  d.Day = static_cast<uint16_t>(tm.tm_mday);
  d.DayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  d.Hour = 1;
  return d;
}

}  // namespace quelm::testing
