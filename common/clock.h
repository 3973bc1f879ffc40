// Seconds since 1 January 1970 from a date and time, day numbers, and the
// minutes left in the call on the clock of the host's CallEndTime.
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

enum class TimeZoneStatus { kOk, kNotSet, kNoNumber };

// The door's rule for TZ: the digits in it, read as one number of hours (its
// low 8 bits count), west of UTC unless a "-" appears anywhere. On kOk,
// *offset_seconds is what to add to the local time to get UTC. Never ends the
// program: kNotSet when TZ is missing or empty, kNoNumber when its digits do
// not make a 32-bit number.
TimeZoneStatus ReadTimeZoneOffset(Platform& os, int32_t* offset_seconds);

// The local clock as seconds since 1970, by DateToSeconds.
int32_t LocalClockSeconds(Platform& os);

// Whole minutes from now to call_end_time (UTC seconds since 1970), never
// negative. Reads TZ on every call; an unusable TZ ends the program
// (exit 15 when it is not set, with a log line in log_file; exit 2 when it
// holds no number).
int32_t MinutesLeft(Platform& os, int32_t call_end_time, const std::string& log_file);

}  // namespace quelm
