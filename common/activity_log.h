// The activity log shared with other BBS software: one time-stamped line per
// event, the file opened and closed for every line.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quelm {

// Program ids at the start of each line's text; the blank belongs to the id.
inline constexpr const char* kDoorLogId = "QLMK ";
inline constexpr const char* kPurgeLogId = "QMPG ";
// The editor logs only the fatal store error that ends it.
inline constexpr const char* kEditorLogId = "QMED ";

// Appends "E dd Mon hh:mm:ss " + program_id + text and CR LF, on the local
// clock; control characters of the text (0 to 31, 127) are written as "?".
// A missing file is created. A log that can be neither opened nor created
// ends the program (console "Cannot create file - " + file, exit code 105);
// so does a failed write.
void AppendLog(Platform& os, const std::string& file, const std::string& program_id,
               const std::string& text);

// The text with its control characters (0 to 31, 127) as "?", as the log
// writes it: a name with CR LF or an escape sequence in it forges no line and
// sets no terminal's title. Bytes from 128 on are code page 437 letters and
// stay.
std::string WithoutControls(std::string text);

// The log line without its line end, for the given time.
std::string LogLine(const LocalDateTime& when, const std::string& program_id, const std::string& text);

// A line read back: the head "E dd Mon hh:mm:ss " carries no year.
struct LogLineHead {
  int day = 0;    // 1..31
  int month = 0;  // 1..12
  int hour = 0, minute = 0, second = 0;
  std::string text;  // the rest: program id and text
};

// False when the line (without its line end) does not start with such a head.
bool ReadLogLineHead(const std::string& line, LogLineHead* head);

}  // namespace quelm
