#include "common/clock.h"

#include <cstdio>

#include "common/activity_log.h"
#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"

namespace quelm {
namespace {

// Julian Day Number (Fliegel and Van Flandern), in 64 bits so that no year of
// 16 bits overflows. Division truncates toward zero, as the formula expects.
int64_t JulianDay(int64_t year, int64_t month, int64_t day) {
  int64_t shift = (month - 14) / 12;
  int64_t year_part = ((year + 4800 + shift) * 1461) / 4;
  int64_t month_part = ((month - 2 - 12 * shift) * 367) / 12;
  int64_t century_part = (((year + 4900 + shift) / 100) * 3) / 4;
  return day - 32075 + year_part + month_part - century_part;
}

constexpr int64_t kJulianDay1970 = 2440588;

// Keeps the low 32 bits, as the host's 32-bit seconds do.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

int32_t DateToSeconds(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                      uint16_t second) {
  int64_t days = JulianDay(year, month, day) - kJulianDay1970;
  return Wrap32(days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second);
}

int32_t DaysSince1970(uint16_t year, uint16_t month, uint16_t day) {
  return static_cast<int32_t>(JulianDay(year, month, day) - kJulianDay1970);
}

bool DateExists(int64_t year, int month, int day) {
  // Outside these the day-number formula no longer holds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < -4000) return false;
  const UtcDateTime t = UtcDateTimeOf((JulianDay(year, month, day) - kJulianDay1970) * 86400);
  return t.year == year && t.month == month && t.day == day;
}

int DayOfWeek(int64_t year, int month, int day) {
  // 1 January 1970 was a Thursday.
  const int64_t weekday = (JulianDay(year, month, day) - kJulianDay1970 + 4) % 7;
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

UtcDateTime UtcDateTimeOf(int64_t seconds) {
  // Floor division, so that times before 1970 fall on the day they belong to.
  int64_t days = seconds / 86400;
  int64_t in_day = seconds % 86400;
  if (in_day < 0) {
    in_day += 86400;
    --days;
  }
  // Days to a date in eras of 400 years (146097 days) that start on 1 March,
  // so the leap day is the last day of its year (Howard Hinnant's
  // civil_from_days).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t march_month = (5 * day_of_year + 2) / 153;  // 0 for March .. 11 for February
  UtcDateTime t;
  t.day = static_cast<int>(day_of_year - (153 * march_month + 2) / 5 + 1);
  t.month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
  t.year = year_of_era + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<int>(in_day / 3600);
  t.minute = static_cast<int>(in_day / 60 % 60);
  t.second = static_cast<int>(in_day % 60);
  return t;
}

bool TimeZoneSet(Platform& os) {
  std::string tz;
  return os.GetEnv("TZ", &tz) && !tz.empty();
}

int32_t UtcSecondsFromNow(Platform& os, int64_t seconds) { return Wrap32(os.UtcSeconds() + seconds); }

int32_t CallEndTimeFromNow(Platform& os, int32_t minutes) {
  return UtcSecondsFromNow(os, int64_t{minutes} * 60 + 59);
}

int32_t MinutesLeft(Platform& os, int32_t call_end_time, const std::string& log_file) {
  if (!TimeZoneSet(os)) {
    os.WriteStdout("\x1b[2J\x1b[H");
    WriteConsoleLine(os, "\a\a\aTZ Environment variable not set.  Check Documentation - Exiting [15]");
    WriteConsoleLine(os, VariableDetail(os, "TZ"));
    AppendLog(os, log_file, kDoorLogId, "TZ Environment variable not set.  Check documantation - Exiting [15]");
    ExitProgram(os, 15);
  }
  return MinutesUntil(os, call_end_time);
}

std::string UtcDateTimeText(int64_t seconds) {
  const UtcDateTime utc = UtcDateTimeOf(seconds);
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(utc.year), utc.month, utc.day,
           utc.hour, utc.minute, utc.second);
  return text;
}

std::string UtcText(int64_t seconds) { return UtcDateTimeText(seconds) + " UTC"; }

int32_t SecondsSinceCallEnd(Platform& os, int32_t call_end_time) {
  return Wrap32(os.UtcSeconds() - int64_t{call_end_time});
}

int32_t MinutesUntil(Platform& os, int32_t call_end_time) {
  // The difference modulo 2^32 stays right when the two sides straddle 2038.
  const int32_t diff = Wrap32(int64_t{call_end_time} - os.UtcSeconds());
  return diff < 0 ? 0 : diff / 60;
}

}  // namespace quelm
