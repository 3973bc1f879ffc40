#include "common/clock.h"

#include <gtest/gtest.h>

#include "common/tests/test_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::ConsoleCapture;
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

TEST(MinutesLeftTest, Cases) {
  struct Case {
    const char* tz;
    LocalDateTime local;
    int32_t call_end;
    int32_t minutes;
  };
  const LocalDateTime noon{2024, 6, 1, 12, 0, 0, 55, 6};
  const int32_t noon_utc = DateToSeconds(2024, 6, 1, 12, 0, 0);
  const Case kCases[] = {
      {"EST5EDT", noon, DateToSeconds(2024, 6, 1, 17, 30, 0), 30},
      {"CET-1CEST", noon, DateToSeconds(2024, 6, 1, 11, 30, 59), 30},
      {"GMT0", noon, noon_utc + 59, 0},
      {"GMT0", noon, noon_utc, 0},
      {"GMT0", noon, noon_utc - 3600, 0},  // already past
      {"EST5EDT4", noon, noon_utc + 54 * 3600 + 120, 2},
      {"300", noon, noon_utc + 44 * 3600 + 60, 1},
      {"-0", noon, noon_utc + 600, 10},
      // Across the 2038 wrap the 32-bit difference is still right.
      {"GMT0", {2038, 1, 19, 3, 0, 0, 0, 2}, DateToSeconds(2038, 1, 19, 3, 20, 0), 20},
      {"UTC-1", {2038, 1, 19, 4, 0, 0, 0, 2}, DateToSeconds(2038, 1, 19, 3, 20, 0), 20},
  };
  testing::TempDir dir;
  for (const Case& c : kCases) {
    ConsoleCapture os;
    os.env["TZ"] = c.tz;
    os.clock = c.local;
    EXPECT_EQ(MinutesLeft(os, c.call_end, dir / "LOG"), c.minutes) << c.tz << " " << c.call_end;
  }
  EXPECT_FALSE(testing::PathExists(dir / "LOG"));
}

TEST(MinutesLeftTest, TimeZoneNotSet) {
  for (bool set_empty : {false, true}) {
    testing::TempDir dir;
    ConsoleCapture os;
    if (set_empty) os.env["TZ"] = "";
    os.clock = {2024, 2, 3, 8, 9, 10, 0, 6};
    EXPECT_EXIT(MinutesLeft(os, 0, dir / "LOG"), ::testing::ExitedWithCode(15),
                Exactly("\x1b[2J\x1b[H\a\a\aTZ Environment variable not set.  Check Documentation - Exiting [15]\n"));
    EXPECT_EQ(testing::ReadFileBytes(dir / "LOG"),
              "E 03 Feb 08:09:10 QLMK TZ Environment variable not set.  Check documantation - Exiting [15]\r\n");
  }
}

TEST(MinutesLeftTest, TimeZoneWithoutANumber) {
  for (const char* tz : {"GMT", "-", "EST99999999999"}) {
    testing::TempDir dir;
    ConsoleCapture os;
    os.env["TZ"] = tz;
    EXPECT_EXIT(MinutesLeft(os, 0, dir / "LOG"), ::testing::ExitedWithCode(2),
                Exactly("Error reading environment variable TZ\n"))
        << tz;
    EXPECT_FALSE(testing::PathExists(dir / "LOG"));
  }
}

TEST(ReadTimeZoneOffsetTest, StatusAndSignWithoutEnding) {
  struct Case {
    const char* tz;  // null: not set
    TimeZoneStatus status;
    int32_t offset;
  };
  const Case kCases[] = {
      {nullptr, TimeZoneStatus::kNotSet, 0}, {"", TimeZoneStatus::kNotSet, 0},
      {"EST5EDT", TimeZoneStatus::kOk, 5 * 3600}, {"CET-1CEST", TimeZoneStatus::kOk, -3600},
      {"300", TimeZoneStatus::kOk, 44 * 3600},  // the low 8 bits of the hours
      {"GMT", TimeZoneStatus::kNoNumber, 0},     {"EST99999999999", TimeZoneStatus::kNoNumber, 0},
  };
  for (const Case& c : kCases) {
    FakePlatform os;
    if (c.tz != nullptr) os.env["TZ"] = c.tz;
    int32_t offset = 0;
    EXPECT_EQ(ReadTimeZoneOffset(os, &offset), c.status) << (c.tz ? c.tz : "(unset)");
    EXPECT_EQ(offset, c.offset) << (c.tz ? c.tz : "(unset)");
  }
}

}  // namespace
}  // namespace quelm
