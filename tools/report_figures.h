// The figures of qmtool report: the accounts by balance and by the days since
// their last use, what the next purge erases, the largest balances; and, from
// the door's lines of activity logs, the calls and minutes of each of the
// last days.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/account_rec.h"

namespace quelm {

// A row of a table by balance or by age: the accounts whose figure lies in
// low..high, and the minutes in their balances.
struct ReportBand {
  std::string label;
  int64_t low = 0;
  int64_t high = 0;
  int32_t accounts = 0;
  int64_t minutes = 0;
};

struct LargestAccount {
  std::string name;  // code page 437 bytes, as in the files
  int32_t balance = 0;
  StoreDateTime last_use;
  int64_t age = 0;  // days since the last use
};

// The purge's age limit as the report found it: from --days, else from
// DaysInactive of [QMPurge].
struct PurgeAge {
  bool known = false;
  uint16_t limit = 0;
  std::string source;  // "--days" or the setting and its file
  std::string unknown_why;  // when not known
};

struct BankFigures {
  LocalDateTime today;
  int32_t accounts = 0;
  int64_t minutes = 0;  // 64 bits: the sum of many balances does not wrap
  int64_t median_twice = 0;  // twice the median balance, so a half is kept
  // 0, 1-9, 10-99, 100-999, 1000 and more; a row "below 0" first only when
  // a balance is negative.
  std::vector<ReportBand> by_balance;
  // 0-7, 8-30, 31-90, 91-180, 181-365 days and more; a row "after today"
  // last only when a last use lies in the future.
  std::vector<ReportBand> by_age;
  PurgeAge purge;
  int32_t purge_accounts = 0;  // what a purge run today erases
  int64_t purge_minutes = 0;
  std::vector<LargestAccount> largest;  // at most ten, the largest first
};

// Gathers the figures account by account, in the order of the walk: of
// equal balances the one met first ranks first among the largest.
class BankFiguresBuilder {
 public:
  BankFiguresBuilder(const LocalDateTime& today, const PurgeAge& purge);
  void Add(const AccountRec& rec);
  BankFigures Finish();

 private:
  BankFigures figures_;
  ReportBand negative_;
  ReportBand future_;
  std::vector<int32_t> balances_;
};

// The calls and the minutes of one day from the door's log lines.
struct DayActivity {
  int year = 0, month = 0, day = 0;
  int32_t calls = 0;  // "NAME entering Quelm"
  int64_t deposited = 0;
  int64_t withdrawn = 0;
  int64_t transferred = 0;
};

struct LogFigures {
  std::vector<DayActivity> days;  // oldest first, the last one today
  int32_t files = 0;
  int64_t door_lines = 0;     // the door's lines read
  int64_t counted_lines = 0;  // those of them on the days shown
};

constexpr int kReportDays = 30;

// The days from today - count + 1 to today, each with nothing yet.
LogFigures EmptyDays(const LocalDateTime& today, int count = kReportDays);

// The year of a log line's day and month: the latest such date that is not
// after changed, the day its log file last changed. False when no year has
// that date (30 February).
bool LogLineYear(int month, int day, const LocalDateTime& changed, int* year);

// Counts one line of a log that last changed on changed. Lines of other
// programs, and of other shapes, are passed over.
void CountLogLine(const std::string& line, const LocalDateTime& changed, LogFigures* figures);

}  // namespace quelm
