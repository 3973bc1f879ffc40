/*
 * Formats an event as one time-stamped line, appends it to the log, and reads the head of such a
 * line back. LogLine and ReadLogLineHead rely on the same fixed columns and share the month table,
 * so a change to one needs the other. AppendLog holds the file open for one line and returns only
 * once that line is written and the file closed.
 */
#include "common/activity_log.h"

#include <cerrno>
#include <memory>

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "platform/text_file.h"

namespace quelm {
namespace {

// The exit code of an unhandled failure on the log.
constexpr int kLogFailureExit = 105;

// The leading blank is part of each name: LogLine adds none before the month, and ReadLogLineHead
// compares four characters from offset 4, blank included.
const char* const kMonthNames[] = {" Jan", " Feb", " Mar", " Apr", " May", " Jun",
                                   " Jul", " Aug", " Sep", " Oct", " Nov", " Dec"};

std::string TimeField(int value) { return TwoDigits(static_cast<uint16_t>(value)); }

}  // namespace

std::string WithoutControls(std::string text) {
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

std::string LogLine(const LocalDateTime& when, const std::string& program_id, const std::string& text) {
  const char* month = when.month >= 1 && when.month <= 12 ? kMonthNames[when.month - 1] : " ???";
  return "E " + TimeField(when.day) + month + " " + TimeField(when.hour) + ":" + TimeField(when.minute) +
         ":" + TimeField(when.second) + " " + program_id + WithoutControls(text.substr(0, 255));
}

bool ReadLogLineHead(const std::string& line, LogLineHead* head) {
  // "E 05 Jan 14:03:07 ": 18 characters.
  if (line.size() < 18 || line.compare(0, 2, "E ") != 0 || line[4] != ' ' || line[8] != ' ' ||
      line[11] != ':' || line[14] != ':' || line[17] != ' ') {
    return false;
  }
  int fields[4];
  // Where the tens digits of day, hour, minute and second stand: "E 05 Jan 14:03:07 " gives 5, 14,
  // 3 and 7.
  const size_t at[4] = {2, 9, 12, 15};
  for (int i = 0; i < 4; ++i) {
    const char tens = line[at[i]], ones = line[at[i] + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return false;
    fields[i] = (tens - '0') * 10 + (ones - '0');
  }
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (line.compare(4, 4, kMonthNames[m]) == 0) month = m + 1;
  }
  if (month == 0 || fields[0] < 1 || fields[0] > 31 || fields[1] > 23 || fields[2] > 59 || fields[3] > 59) {
    return false;
  }
  // *head is written only after the last check, so a rejected line leaves it as it was.
  head->day = fields[0];
  head->month = month;
  head->hour = fields[1];
  head->minute = fields[2];
  head->second = fields[3];
  head->text = line.substr(18);
  return true;
}

void AppendLog(Platform& os, const std::string& file, const std::string& program_id,
               const std::string& text) {
  std::unique_ptr<File> log;
  int error = os.OpenFile(file, OpenMode::kAppend, &log);
  if (error != 0) {
    // Create without truncating: another program may have created it just now.
    error = os.OpenFile(file, OpenMode::kCreateExclusive, &log);
    if (error == EEXIST) error = os.OpenFile(file, OpenMode::kAppend, &log);
  }
  if (error != 0) {
    WriteConsoleLine(os, "Cannot create file - " + file);
    WriteConsoleLine(os, FileDetail(os, file, error));
    FailInputOutput(os, file, error, kLogFailureExit);
  }
  error = AppendTextLine(*log, LogLine(os.Now(), program_id, text));
  // An error from Close ends the program just as one from the write does.
  if (error == 0) error = log->Close();
  if (error != 0) FailInputOutput(os, file, error, kLogFailureExit);
}

}  // namespace quelm
