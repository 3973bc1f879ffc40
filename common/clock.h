// Seconds since 1 January 1970 from a date and time and back, day numbers,
// and the minutes left in the call on the UTC clock of the host's CallEndTime.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quelm {

// Seconds since 1970-01-01 00:00:00 (Gregorian), as a 32-bit signed value.
// Dates outside 1901-12-13 20:45:52 .. 2038-01-19 03:14:07 wrap modulo 2^32.
// No range checks.
int32_t DateToSeconds(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                      uint16_t second);

// Days since 1 January 1970 (0 for that day, 11016 for 29 February 2000).
// Unlike DateToSeconds / 86400 this does not wrap in 2038: use it to count
// days.
int32_t DaysSince1970(uint16_t year, uint16_t month, uint16_t day);

// The day is on the Gregorian calendar: month 1 to 12, day 1 to the length
// of the month, 29 February in leap years only. Any year; the day number of
// the date gives it back exactly when it exists.
bool DateExists(int64_t year, int month, int day);

// 0 = Sunday .. 6 = Saturday, of a date that exists.
int DayOfWeek(int64_t year, int month, int day);

// A moment on the UTC clock as its Gregorian date and time.
struct UtcDateTime {
  int64_t year;
  int month, day, hour, minute, second;
};

// The UTC date and time of seconds since 1970-01-01 00:00:00, the inverse of
// DateToSeconds for every 32-bit value, and proleptic Gregorian for any
// 64-bit one: arithmetic only, no time zone and no leap seconds.
UtcDateTime UtcDateTimeOf(int64_t seconds);

// "2027-01-05 04:31:27".
std::string UtcDateTimeText(int64_t seconds);
// "2027-01-05 04:31:27 UTC".
std::string UtcText(int64_t seconds);

// TZ is set and not empty. The door needs it set, though any value the C
// library takes will do: the local time already carries the zone and its
// summer time, and the time left is counted on the UTC clock.
bool TimeZoneSet(Platform& os);

// The call end time (UTC seconds since 1970, modulo 2^32) that lies the
// given seconds from now on the system's UTC clock.
int32_t UtcSecondsFromNow(Platform& os, int64_t seconds);

// The call end time for minutes from now, the way a BBS would set it for
// the door. The call ends 59 seconds after the last whole minute, so the
// door shows the minutes given for the whole first minute.
int32_t CallEndTimeFromNow(Platform& os, int32_t minutes);

// Whole minutes from now to call_end_time, never negative: the difference to
// the system's UTC clock.
int32_t MinutesUntil(Platform& os, int32_t call_end_time);

// Seconds from call_end_time to now on the system's UTC clock, counted
// modulo 2^32 like the time left: negative while the call lasts.
int32_t SecondsSinceCallEnd(Platform& os, int32_t call_end_time);

// MinutesUntil for the door, which needs TZ: one that is not set ends the
// program (exit 15, with a log line in log_file).
int32_t MinutesLeft(Platform& os, int32_t call_end_time, const std::string& log_file);

}  // namespace quelm
