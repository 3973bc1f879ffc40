#include "common/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::Exactly;

TEST(DateToSecondsTest, Cases) {
  struct Case {
    uint16_t year, month, day, hour, minute, second;
    int32_t seconds;
  };
  const Case kCases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, -1},
      {1992, 2, 29, 12, 34, 56, 699366896},
      {2000, 3, 1, 0, 0, 0, 951868800},
      {1901, 12, 13, 20, 45, 52, INT32_MIN},
      {2038, 1, 19, 3, 14, 7, INT32_MAX},
      {2038, 1, 19, 3, 14, 8, INT32_MIN},
      {2106, 2, 7, 6, 28, 16, 0},  // 2^32 seconds after 1970
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DateToSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DaysSince1970Test, DayNumbersWithoutWrap) {
  EXPECT_EQ(DateToSeconds(1970, 1, 1, 0, 0, 0) / 86400, 0);
  EXPECT_EQ(DateToSeconds(2000, 2, 29, 0, 0, 0) / 86400, 11016);
  EXPECT_EQ(DaysSince1970(1970, 1, 1), 0);
  EXPECT_EQ(DaysSince1970(2000, 2, 29), 11016);
  EXPECT_EQ(DaysSince1970(2038, 1, 19), 24855);
  EXPECT_EQ(DaysSince1970(2038, 1, 20), 24856);
  EXPECT_EQ(DaysSince1970(2100, 3, 1), 47541);
  EXPECT_EQ(DaysSince1970(1969, 12, 31), -1);
}

TEST(DateExistsTest, Cases) {
  struct Case {
    int64_t year;
    int month, day;
    bool exists;
  };
  const Case kCases[] = {
      {2021, 2, 28, true},  {2021, 2, 29, false}, {2021, 2, 30, false}, {2020, 2, 29, true},
      {2000, 2, 29, true},  {1900, 2, 29, false}, {2100, 2, 29, false}, {2024, 4, 30, true},
      {2024, 4, 31, false}, {2024, 12, 31, true}, {2024, 13, 1, false}, {2024, 0, 1, false},
      {2024, 1, 0, false},  {2024, 1, 32, false}, {1, 1, 1, true},      {9999, 12, 31, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DateExists(c.year, c.month, c.day), c.exists) << c.year << "-" << c.month << "-" << c.day;
  }
}

// Every day of the years 1 to 9999 exists, and nothing else: the count of
// dates that exist is the count of day numbers, and the week runs on by one
// from each day to the next.
TEST(DateExistsTest, TheDaysOfTenThousandYearsAndTheirWeekdays) {
  int64_t existing = 0;
  int previous_weekday = DayOfWeek(0, 12, 31);
  for (int64_t year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        if (!DateExists(year, month, day)) continue;
        ++existing;
        const int weekday = DayOfWeek(year, month, day);
        ASSERT_EQ(weekday, (previous_weekday + 1) % 7) << year << "-" << month << "-" << day;
        previous_weekday = weekday;
      }
    }
  }
  EXPECT_EQ(existing, int64_t{DaysSince1970(9999, 12, 31)} - DaysSince1970(1, 1, 1) + 1);
  EXPECT_EQ(DayOfWeek(1970, 1, 1), 4);
  EXPECT_EQ(DayOfWeek(2024, 2, 29), 4);
  EXPECT_EQ(DayOfWeek(2024, 3, 3), 0);
  EXPECT_EQ(DayOfWeek(1, 1, 1), 1);  // a Monday, on the proleptic calendar
}

TEST(UtcDateTimeOfTest, Cases) {
  struct Case {
    int64_t seconds;
    int64_t year;
    int month, day, hour, minute, second;
  };
  const Case kCases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {-1, 1969, 12, 31, 23, 59, 59},
      {-86400, 1969, 12, 31, 0, 0, 0},
      {699366896, 1992, 2, 29, 12, 34, 56},
      {951782400, 2000, 2, 29, 0, 0, 0},
      {951868799, 2000, 2, 29, 23, 59, 59},
      {INT32_MIN, 1901, 12, 13, 20, 45, 52},
      {INT32_MAX, 2038, 1, 19, 3, 14, 7},
      {4107542400, 2100, 3, 1, 0, 0, 0},  // 2100 has no 29 February
      {int64_t{1} << 32, 2106, 2, 7, 6, 28, 16},
      {-62135596800, 1, 1, 1, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    const UtcDateTime t = UtcDateTimeOf(c.seconds);
    EXPECT_EQ(t.year, c.year) << c.seconds;
    EXPECT_EQ(t.month, c.month) << c.seconds;
    EXPECT_EQ(t.day, c.day) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.seconds;
    EXPECT_EQ(t.second, c.second) << c.seconds;
  }
}

// What the C library's gmtime gives, every day of the 32-bit range at a time
// of day that moves from day to day: qmtool shows the host's call end time
// this way.
TEST(UtcDateTimeOfTest, AgreesWithGmtimeOverTheWhole32BitRange) {
  for (int64_t s = INT32_MIN; s <= INT32_MAX; s += 86400 + 7919) {
    const time_t seconds = static_cast<time_t>(s);
    struct tm utc {};
    ASSERT_NE(gmtime_r(&seconds, &utc), nullptr);
    const UtcDateTime t = UtcDateTimeOf(s);
    ASSERT_EQ(t.year, utc.tm_year + 1900) << s;
    ASSERT_EQ(t.month, utc.tm_mon + 1) << s;
    ASSERT_EQ(t.day, utc.tm_mday) << s;
    ASSERT_EQ(t.hour, utc.tm_hour) << s;
    ASSERT_EQ(t.minute, utc.tm_min) << s;
    ASSERT_EQ(t.second, utc.tm_sec) << s;
  }
}

TEST(MinutesLeftTest, CountsOnTheUtcClockWhateverTheZone) {
  struct Case {
    int64_t utc_now;
    int32_t call_end;
    int32_t minutes;
  };
  const int64_t noon = DateToSeconds(2024, 7, 1, 12, 0, 0);
  const Case kCases[] = {
      {noon, static_cast<int32_t>(noon + 45 * 60), 45},
      {noon, static_cast<int32_t>(noon + 30 * 60 + 59), 30},  // 59 seconds do not make a minute
      {noon, static_cast<int32_t>(noon + 59), 0},
      {noon, static_cast<int32_t>(noon), 0},
      {noon, static_cast<int32_t>(noon - 3600), 0},  // already past
      // Across the 2038 wrap the 32-bit difference is still right.
      {int64_t{INT32_MAX} - 600, DateToSeconds(2038, 1, 19, 3, 20, 0), 15},
      {int64_t{INT32_MAX} + 1, DateToSeconds(2038, 1, 19, 3, 34, 8), 20},
  };
  // Today's TZ forms and the old digit forms alike: only "set" counts.
  const char* const kZones[] = {"CET-1CEST", "EST5EDT", "Europe/Berlin", "UTC", ":/etc/localtime", "GMT", "300"};
  testing::TempDir dir;
  for (const char* tz : kZones) {
    for (const Case& c : kCases) {
      FakePlatform os(Output::kOnStderr);
      os.env["TZ"] = tz;
      // The local clock plays no part.
      os.clock = {1999, 12, 31, 23, 59, 59, 0, 5};
      os.utc_seconds = c.utc_now;
      EXPECT_EQ(MinutesLeft(os, c.call_end, dir / "LOG"), c.minutes) << tz << " " << c.call_end;
    }
  }
  EXPECT_FALSE(testing::PathExists(dir / "LOG"));
}

// Central Europe in summer: local 12:00 is 10:00 UTC. A call that ends at
// 10:45 UTC has 45 minutes left, and a night's change to summer time moves
// the local clock an hour while the time left goes down by one minute.
TEST(MinutesLeftTest, SummerTimeMovesNothing) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  os.env["TZ"] = "CET-1CEST";
  os.clock = {2026, 7, 1, 12, 0, 0, 0, 3};
  os.utc_seconds = DateToSeconds(2026, 7, 1, 10, 0, 0);
  EXPECT_EQ(MinutesLeft(os, DateToSeconds(2026, 7, 1, 10, 45, 0), dir / "LOG"), 45);

  const int32_t end = DateToSeconds(2026, 3, 29, 1, 30, 0);
  os.clock = {2026, 3, 29, 1, 59, 0, 0, 0};
  os.utc_seconds = DateToSeconds(2026, 3, 29, 0, 59, 0);
  EXPECT_EQ(MinutesLeft(os, end, dir / "LOG"), 31);
  os.clock = {2026, 3, 29, 3, 0, 0, 0, 0};
  os.utc_seconds += 60;
  EXPECT_EQ(MinutesLeft(os, end, dir / "LOG"), 30);
}

TEST(UtcSecondsFromNowTest, WrapsTo32Bits) {
  FakePlatform os;
  os.utc_seconds = 1000;
  EXPECT_EQ(UtcSecondsFromNow(os, 60), 1060);
  os.utc_seconds = int64_t{INT32_MAX};
  EXPECT_EQ(UtcSecondsFromNow(os, 1), INT32_MIN);
}

TEST(CallEndTimeFromNowTest, TheDoorReadsTheMinutesGivenWholeFirstMinute) {
  // Whatever the zone: the door and the tool count on the same UTC clock.
  for (const char* tz : {"EST5EDT", "CET-1CEST", "Europe/Berlin", "UTC"}) {
    for (int32_t minutes : {0, 1, 45, 1440}) {
      FakePlatform os;
      os.env["TZ"] = tz;
      os.clock = {2024, 7, 5, 12, 0, 0, 0, 5};
      os.utc_seconds = DateToSeconds(2024, 7, 5, 10, 0, 0);
      const int32_t end = CallEndTimeFromNow(os, minutes);
      EXPECT_EQ(MinutesLeft(os, end, "/nonexistent/log"), minutes) << tz;
      os.utc_seconds += 59;
      EXPECT_EQ(MinutesLeft(os, end, "/nonexistent/log"), minutes) << tz << " a minute on";
      os.utc_seconds += 1;
      EXPECT_EQ(MinutesLeft(os, end, "/nonexistent/log"), minutes > 0 ? minutes - 1 : 0) << tz;
    }
  }
}

TEST(MinutesLeftTest, TimeZoneNotSet) {
  for (bool set_empty : {false, true}) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    if (set_empty) os.env["TZ"] = "";
    os.clock = {2024, 2, 3, 8, 9, 10, 0, 6};
    EXPECT_EXIT(MinutesLeft(os, 0, dir / "LOG"), ::testing::ExitedWithCode(15),
                Exactly("\x1b[2J\x1b[H\a\a\aTZ Environment variable not set.  Check Documentation - Exiting [15]\n"
                        "  TZ: " + std::string(set_empty ? "set, but empty" : "not set") + "\n"));
    EXPECT_EQ(testing::ReadFileBytes(dir / "LOG"),
              "E 03 Feb 08:09:10 QLMK TZ Environment variable not set.  Check documantation - Exiting [15]\r\n");
  }
}

}  // namespace
}  // namespace quelm
