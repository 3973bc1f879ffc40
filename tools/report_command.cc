// qmtool report: the bank at a glance, as plain text and, with --svg, as one
// picture. It reads the account files under the flag file like list, and
// the logs before it takes the flag file.
#include <cstdio>
#include <memory>

#include "common/config.h"
#include "common/helpers.h"
#include "common/inactivity.h"
#include "platform/text_file.h"
#include "tools/account_csv.h"
#include "tools/account_session.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_command.h"
#include "tools/messages.h"
#include "tools/names.h"
#include "tools/report_figures.h"
#include "tools/report_svg.h"

namespace quelm {
namespace {

// Collects figures in a fixed order and then renders them. The purge limit and the logs are
// settled first, next a single walk over the accounts feeds a builder, and the session is closed
// before the figures are finished, drawn or printed. Text and picture are both made from the same
// finished figures, so they can't disagree. The log figures are passed on only when --log was
// given; a null pointer leaves the activity part out of the text.
const char kReportHelp[] =
    "Usage: qmtool report [--svg FILE] [--days D] [--data PATH] [--log FILE...]\n"
    "\n"
    "The bank at a glance: the number of accounts, the minutes in all balances\n"
    "and the median balance; the accounts and their minutes by balance and by\n"
    "the days since their last use; what the next purge erases (the accounts\n"
    "not used for DaysInactive days, counted as qmpurge counts them today);\n"
    "the ten largest balances with their last use. A row of balances below 0,\n"
    "or of a last use after today, is shown only when there is one.\n"
    "\n"
    "With --log, the door's lines of the activity logs named after it: for\n"
    "each of the last 30 days the calls (\"entering Quelm\"), and the minutes\n"
    "deposited, withdrawn and transferred as the door logged them. A line's day\n"
    "and month are of the latest such date not after the log's last change.\n"
    "\n"
    "Options:\n"
    "  --svg FILE     also draws the report as an SVG picture into FILE\n"
    "  --days D       the purge's age limit, as qmpurge -D takes it (default:\n"
    "                 DaysInactive of [QMPurge] of the file named by QUELM)\n"
    "  --log FILE...  every argument is an activity log (LogFile of [Paths])\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

// The log option takes no value itself: the files after it arrive as positional arguments, which
// is how one option can name several logs.
const std::vector<OptionSpec> kReportOptions = {{"svg", true}, {"days", true}, {"log", false}, {"data", true}};

// A four-digit year gives ten characters, well within the buffer.
std::string DateText(int year, int month, int day) {
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// Only exactly 1 takes the singular: "1 account", but "0 accounts".
std::string Plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The age limit from --days, else from the configuration as the purge reads
// it. False with a usage message for a bad --days.
bool FindPurgeAge(Platform& os, const Arguments& parsed, PurgeAge* age, std::string* error) {
  // When --days is given the configuration is not read for the limit, so the report then needs no
  // DaysInactive setting.
  if (parsed.values.count("days") != 0) {
    long days = 0;
    if (!ParseOptionNumber("days", parsed.Value("days"), -1, 65535, &days, error)) return false;
    age->known = AgeLimitFromValue(static_cast<int32_t>(days), &age->limit);
    age->source = "--days";
    return true;
  }
  std::string file, text;
  // From here on a missing or bad setting is no failure: the function returns true with the reason
  // in unknown_why, and the report prints that reason in place of the purge figures.
  if (!ConfigFileFromEnvironment(os, &file)) {
    age->unknown_why = "no age limit known (give --days D, or set QUELM)";
    return true;
  }
  if (!ReadOptionalConfigValue(os, file, "QMPurge", "DaysInactive", &text)) {
    age->unknown_why = "no age limit known (no DaysInactive in [QMPurge])";
    return true;
  }
  int32_t value = 0;
  // The limit is tested only when the text is a number, as value holds nothing useful otherwise.
  // At most 16 characters of a bad setting are quoted, which keeps the report's line short.
  if (!ParseNumber(text, &value) || !AgeLimitFromValue(value, &age->limit)) {
    age->unknown_why = "DaysInactive '" + text.substr(0, 16) + "' is no age limit: the purge stops (code 10)";
    return true;
  }
  age->known = true;
  age->source = "DaysInactive";
  return true;
}

// Every log named, counted by day. False with a message when one cannot be read.
bool ReadLogs(Platform& os, const std::vector<std::string>& files, LogFigures* figures, std::string* error) {
  for (const std::string& file : files) {
    FileInfo info;
    int result = os.EntryInfo(os.ResolveName(file), &info);
    // A directory is turned into an ordinary error number, so it takes the same way out as a
    // failed lookup or open.
    if (result == 0 && info.directory) result = EISDIR;
    TextReader reader;
    if (result == 0) result = reader.Open(os, file);
    if (result != 0) {
      *error = "cannot read the log " + file + ": " + ErrorText(result);
      return false;
    }
    // Log lines carry a day and month but no year, and this date supplies it. In a log last
    // changed on 2024-01-05, a line of 30 December counts as 2023-12-30.
    const LocalDateTime changed = os.LocalTimeAt(info.modified_ms / 1000);
    std::string line;
    while (reader.ReadLine(&line)) CountLogLine(line, changed, figures);
    // The error is fetched before closing, since the end of the loop alone doesn't show whether
    // the whole log was read.
    result = reader.error();
    reader.Close();
    if (result != 0) {
      *error = "cannot read the log " + file + ": " + ErrorText(result);
      return false;
    }
    // Raised only after a log was read to its end without an error.
    ++figures->files;
  }
  return true;
}

// Heading and rows share their column widths: the heading's 20 columns equal the two blanks and 18
// columns of a row's label. A label longer than 18 characters pushes its numbers to the right.
std::string BandTable(const char* head, const std::vector<ReportBand>& bands) {
  char line[128];
  snprintf(line, sizeof line, "%-20s  %9s  %12s\n", head, "accounts", "minutes");
  std::string text = line;
  for (const ReportBand& band : bands) {
    snprintf(line, sizeof line, "  %-18s  %9d  %12lld\n", band.label.c_str(), band.accounts,
             static_cast<long long>(band.minutes));
    text += line;
  }
  return text;
}

std::string ReportText(Platform& os, const BankFigures& f, const LogFigures* logs) {
  char line[160];
  std::string text = "Quelm bank report of " + DateText(f.today.year, f.today.month, f.today.day) + "\n\n";
  text += Plural(f.accounts, "account", "accounts") + ", " + Plural(f.minutes, "minute", "minutes") +
          " in all balances";
  // Without accounts there is no median, and the sentence ends after the minutes.
  if (f.accounts > 0) {
    text += ", median balance " + std::to_string(f.median_twice / 2) + (f.median_twice % 2 != 0 ? ".5" : "");
  }
  text += "\n\n" + BandTable("balance", f.by_balance) + "\n" + BandTable("days since last use", f.by_age) + "\n";
  if (f.purge.known) {
    text += "The next purge, at " + std::to_string(f.purge.limit) + " days (" + f.purge.source +
            "), erases " + Plural(f.purge_accounts, "account", "accounts") + " with " +
            Plural(f.purge_minutes, "minute", "minutes") + ".\n";
  } else {
    text += "The next purge: " + f.purge.unknown_why + ".\n";
  }

  text += "\nThe largest balances\n";
  snprintf(line, sizeof line, "  %11s  %-10s  %7s  %s\n", "balance", "last use", "days", "name");
  text += line;
  for (const LargestAccount& a : f.largest) {
    // Only the columns of limited width go through the buffer. The name is appended as a string,
    // so its length can't cut the row or lose the line break.
    snprintf(line, sizeof line, "  %11d  %-10s  %7lld  ", a.balance, FormatLastUseDate(a.last_use).c_str(),
             static_cast<long long>(a.age));
    text += line + ShownName(os, a.name) + "\n";
  }
  if (logs == nullptr) return text;

  text += "\nActivity by day: " + Plural(logs->files, "log", "logs") + ", " +
          Plural(logs->door_lines, "door line", "door lines") + ", " + std::to_string(logs->counted_lines) +
          " counted on these days\n";
  snprintf(line, sizeof line, "  %-10s  %7s  %10s  %10s  %11s\n", "date", "calls", "deposited", "withdrawn",
           "transferred");
  text += line;
  DayActivity total;
  // The total row is summed from the rows as they are printed, so it covers just the days shown.
  // Door lines that fall on other days are not in it.
  for (const DayActivity& day : logs->days) {
    snprintf(line, sizeof line, "  %-10s  %7d  %10lld  %10lld  %11lld\n", DateText(day.year, day.month, day.day).c_str(),
             day.calls, static_cast<long long>(day.deposited), static_cast<long long>(day.withdrawn),
             static_cast<long long>(day.transferred));
    text += line;
    total.calls += day.calls;
    total.deposited += day.deposited;
    total.withdrawn += day.withdrawn;
    total.transferred += day.transferred;
  }
  snprintf(line, sizeof line, "  %-10s  %7d  %10lld  %10lld  %11lld\n", "total", total.calls,
           static_cast<long long>(total.deposited), static_cast<long long>(total.withdrawn),
           static_cast<long long>(total.transferred));
  return text + line;
}

// Each step runs only while result is 0, so the first error number is the one returned. The data
// is synced before the close, and an error from either one counts as a failed write.
int WriteSvg(Platform& os, const std::string& target, const std::string& svg) {
  std::unique_ptr<File> file;
  int result = os.OpenFile(target, OpenMode::kCreate, &file);
  if (result == 0) result = file->WriteAt(0, svg.data(), svg.size());
  if (result == 0) result = file->Sync();
  if (result == 0) result = file->Close();
  return result;
}

}  // namespace

int RunReportCommand(Platform& os, const std::vector<std::string>& args) {
  // The logs are the arguments: as many as there are after --log, none without it.
  Arguments first;
  std::string error;
  size_t logs_given = 0;
  bool with_logs = false;
  // This first parse only finds out how many arguments to expect. Its errors are left alone,
  // because PrepareDataCommand parses the same arguments again and reports them.
  if (ParseArguments(args, kReportOptions, &first, &error)) {
    with_logs = first.flags.count("log") != 0;
    // "--log a b" expects 2 arguments. "--log" alone expects 1, so the missing file is reported;
    // without --log the number is 0 and a stray argument is a usage error.
    logs_given = with_logs ? std::max<size_t>(first.positional.size(), 1) : 0;
  }
  Arguments parsed;
  LocationResult where;
  int code = 0;
  if (!PrepareDataCommand(os, "report", args, kReportOptions, kReportHelp, logs_given, &parsed, &where, &code,
                          "--log needs at least one FILE")) {
    return code;
  }
  PurgeAge purge;
  if (!FindPurgeAge(os, parsed, &purge, &error)) return UsageError(os, "report", error);

  // Read once and used for the log days, the account ages and the picture's title, so a run that
  // passes midnight still speaks of one day.
  const LocalDateTime today = os.Now();
  LogFigures logs = EmptyDays(today);
  if (with_logs && !ReadLogs(os, parsed.positional, &logs, &error)) return Refuse(os, error);

  AccountSession s(os);
  if (!OpenAccountSession(s, where.path, PairUse::kRead, &error)) {
    CloseAccountSession(s);
    return Refuse(os, error);
  }
  BankFiguresBuilder builder(today, purge);
  AccountRec rec;
  std::string key;
  // The walk must start at the first record; the reset comes before both the check and the first
  // NextRecord.
  ResetPosition(s.pair);
  // A report that silently lacks accounts the index lost is no report.
  FullWalkCheck walk(s.pair);
  while (NextRecord(s.st, s.pair, rec, key)) {
    // Called right after NextRecord, while CurrentRecNo still belongs to the record just read.
    walk.Account(s.st, s.pair, key, s.st.CurrentRecNo);
    builder.Add(rec);
  }
  // Takes the open pair, so it has to come before the session is closed.
  walk.End(s.st, s.pair);
  CloseAccountSession(s);
  const BankFigures figures = builder.Finish();

  if (parsed.values.count("svg") != 0) {
    const std::string target = parsed.Value("svg");
    const std::string title = "Quelm bank report of " + DateText(today.year, today.month, today.day);
    // The picture is written before the text. If that fails, the command ends with 1 and no report
    // appears on standard output.
    const int result = WriteSvg(os, target, DrawReportSvg(figures, with_logs ? &logs : nullptr, title));
    if (result != 0) return Refuse(os, "cannot write " + target + ": " + ErrorText(result));
  }
  const int result = os.WriteStdout(ReportText(os, figures, with_logs ? &logs : nullptr));
  // A failed write, to a full disk for example, must not end with 0, or a script would take a cut
  // report for a whole one.
  if (result != 0) return Refuse(os, "cannot write the report: " + ErrorText(result));
  return 0;
}

}  // namespace quelm
