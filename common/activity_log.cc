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
  if (error == 0) error = log->Close();
  if (error != 0) FailInputOutput(os, file, error, kLogFailureExit);
}

}  // namespace quelm
