// The door's lines of an activity log, counted by day. A line carries its
// day and month but no year: it is the latest such date not after the day
// the log last changed, so the lines of late December in a log last written
// in January belong to the year before.
#include <cstdlib>

#include "common/activity_log.h"
#include "common/clock.h"
#include "tools/report_figures.h"

namespace quelm {
namespace {

int64_t DayNumber(int year, int month, int day) {
  return DaysSince1970(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day));
}

// "Deposited 15 mins into account": the number between head and tail; the
// door writes it as plain digits.
// whole: the tail ends the text; else a name follows it.
bool AmountBetween(const std::string& text, const std::string& head, const std::string& tail, bool whole,
                   int64_t* amount) {
  if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0) return false;
  const size_t end = text.find(tail, head.size());
  if (end == std::string::npos || end == head.size()) return false;
  if (whole != (end + tail.size() == text.size())) return false;
  const std::string digits = text.substr(head.size(), end - head.size());
  if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *amount = std::strtoll(digits.c_str(), nullptr, 10);
  return true;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

LogFigures EmptyDays(const LocalDateTime& today, int count) {
  LogFigures figures;
  const int64_t last = DayNumber(today.year, today.month, today.day);
  for (int64_t n = last - count + 1; n <= last; ++n) {
    const UtcDateTime date = UtcDateTimeOf(n * 86400);
    DayActivity day;
    day.year = static_cast<int>(date.year);
    day.month = date.month;
    day.day = date.day;
    figures.days.push_back(day);
  }
  return figures;
}

bool LogLineYear(int month, int day, const LocalDateTime& changed, int* year) {
  int y = changed.year;
  if (month > changed.month || (month == changed.month && day > changed.day)) --y;
  // 29 February waits for a leap year; no date waits longer than eight years.
  for (int tries = 0; tries < 9; ++tries, --y) {
    if (DateExists(y, month, day)) {
      *year = y;
      return true;
    }
  }
  return false;
}

void CountLogLine(const std::string& line, const LocalDateTime& changed, LogFigures* figures) {
  LogLineHead head;
  const std::string id = kDoorLogId;
  if (!ReadLogLineHead(line, &head) || head.text.compare(0, id.size(), id) != 0) return;
  ++figures->door_lines;
  int year = 0;
  if (figures->days.empty() || !LogLineYear(head.month, head.day, changed, &year)) return;
  const DayActivity& first = figures->days.front();
  const int64_t index = DayNumber(year, head.month, head.day) - DayNumber(first.year, first.month, first.day);
  if (index < 0 || index >= static_cast<int64_t>(figures->days.size())) return;
  DayActivity& day = figures->days[static_cast<size_t>(index)];
  const std::string text = head.text.substr(id.size());
  int64_t amount = 0;
  if (EndsWith(text, " entering Quelm")) {
    ++day.calls;
  } else if (AmountBetween(text, "Deposited ", " mins into account", true, &amount)) {
    day.deposited += amount;
  } else if (AmountBetween(text, "Withdrew ", " mins from account", true, &amount)) {
    day.withdrawn += amount;
  } else if (AmountBetween(text, "Transferred ", " mins to ", false, &amount)) {
    day.transferred += amount;
  } else {
    return;
  }
  ++figures->counted_lines;
}

}  // namespace quelm
