#include "common/clock.h"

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

int32_t MinutesUntil(Platform& os, int32_t call_end_time) {
  // The difference modulo 2^32 stays right when the two sides straddle 2038.
  const int32_t diff = Wrap32(int64_t{call_end_time} - os.UtcSeconds());
  return diff < 0 ? 0 : diff / 60;
}

}  // namespace quelm
