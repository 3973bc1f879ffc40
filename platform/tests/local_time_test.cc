// A moment of the system's clock as the local date and time, summer time
// included: the day a file last changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/linux_platform.h"

namespace quelm {
namespace {

TEST(LocalTimeAtTest, FollowsTheZoneAcrossSummerTime) {
  const char* was = getenv("TZ");
  const std::string saved = was == nullptr ? "" : was;
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  LinuxPlatform os;
  struct Case { int64_t utc; int year, month, day, hour, minute, second, day_of_week; };
  const Case kCases[] = {
      {1774745999, 2026, 3, 29, 1, 59, 59, 0},  // 00:59:59 UTC, the last second of winter time
      {1774746000, 2026, 3, 29, 3, 0, 0, 0},    // an hour skipped
      {1798757999, 2026, 12, 31, 23, 59, 59, 4},
      {1798758000, 2027, 1, 1, 0, 0, 0, 5},     // 23:00 UTC is the new year here
  };
  for (const Case& c : kCases) {
    const LocalDateTime t = os.LocalTimeAt(c.utc);
    EXPECT_EQ((std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
               std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + " " +
               std::to_string(t.day_of_week)),
              (std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " " +
               std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + std::to_string(c.second) + " " +
               std::to_string(c.day_of_week)))
        << c.utc;
  }
  if (was == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved.c_str(), 1);
  }
  tzset();
}

}  // namespace
}  // namespace quelm
