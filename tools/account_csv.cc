/*
 * Writes an account as one line of five comma-separated fields and reads such a line back. Reading
 * splits the line first, then checks the name, the time of last use and the three numbers in that
 * order, so the reason returned is that of the first bad field. The caller's record is filled in
 * only after the last check, and a refused line leaves it as it was. The header test goes through
 * the same splitter, so quoted column names count too. Nothing is kept between calls.
 */
#include "tools/account_csv.h"

#include <cstdio>
#include <vector>

#include "common/clock.h"
#include "platform/screen/cp437.h"

namespace quelm {
namespace {

constexpr int kFieldCount = 5;

// A name needs quotes when it is empty, starts or ends with a blank, or holds a comma or a quote.
// Smith, "Bo" goes out as "Smith, ""Bo""", and SplitFields undoes exactly this.
std::string Quoted(const std::string& text) {
  bool quote = text.empty() || text.front() == ' ' || text.back() == ' ';
  for (char c : text) {
    if (c == ',' || c == '"') quote = true;
  }
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Splits a line into fields; false with the reason for a bad quote.
bool SplitFields(const std::string& line, std::vector<std::string>* fields, std::string* reason) {
  fields->clear();
  std::string field;
  size_t i = 0;
  // Each pass takes one field and then the comma behind it. After a trailing comma one more pass
  // runs at the end of the line and adds an empty field: "a," gives two fields, and an empty line
  // gives one.
  while (true) {
    field.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (true) {
        if (i >= line.size()) {
          *reason = "a quoted field is not closed";
          return false;
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // Only a comma or the end may follow a closing quote; even a blank there is refused. The
      // number in the reason counts from 1, and size() is still the count of the fields before
      // this one.
      if (i < line.size() && line[i] != ',') {
        *reason = "text after a closing quote in field " + std::to_string(fields->size() + 1);
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ',') {
        if (line[i] == '"') {
          *reason = "a quote inside an unquoted field " + std::to_string(fields->size() + 1);
          return false;
        }
        field += line[i++];
      }
    }
    fields->push_back(field);
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool ParseWhole(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  std::string t = Trimmed(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  // A sign alone is refused. The limit of 11 digits keeps v at 99999999999 or less, far inside
  // int64_t, so the loop cannot overflow; leading zeros count towards it.
  if (i >= t.size() || t.size() - i > 11) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  // Negated before the range check, so -32768 passes for the daily fields while 32768 does not.
  if (negative) v = -v;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

// Fixed-width digits at a place of the text.
bool Digits(const std::string& text, size_t at, size_t count, int* value) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "... :SS" or "... :SS.hh".
bool ParseLastUse(const std::string& field, StoreDateTime* when) {
  const std::string t = Trimmed(field);
  int year, month, day, hour = 0, minute = 0, second = 0, hundredths = 0;
  if (!Digits(t, 0, 4, &year) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, &month) || t[7] != '-' ||
      !Digits(t, 8, 2, &day)) {
    return false;
  }
  size_t at = 10;
  if (t.size() > at) {
    if ((t[at] != ' ' && t[at] != 'T') || !Digits(t, at + 1, 2, &hour) || t.size() < at + 6 || t[at + 3] != ':' ||
        !Digits(t, at + 4, 2, &minute)) {
      return false;
    }
    at += 6;
    if (t.size() > at) {
      if (t[at] != ':' || !Digits(t, at + 1, 2, &second)) return false;
      at += 3;
      if (t.size() > at) {
        // Hundredths are two digits and end the text: .12 is taken, .1 and .123 are not.
        if (t[at] != '.' || t.size() != at + 3 || !Digits(t, at + 1, 2, &hundredths)) return false;
        at += 3;
      }
    }
  }
  if (at != t.size()) return false;
  StoreDateTime parsed;
  parsed.Year = static_cast<uint16_t>(year);
  parsed.Month = static_cast<uint16_t>(month);
  parsed.Day = static_cast<uint16_t>(day);
  // DayOfWeek is asked only for a date that exists; 0000-00-00 gets day 0. Whether such a date may
  // stand is left to LastUseIsSound below.
  parsed.DayOfWeek = static_cast<uint16_t>(DateExists(year, month, day) ? DayOfWeek(year, month, day) : 0);
  parsed.Hour = static_cast<uint16_t>(hour);
  parsed.Minute = static_cast<uint16_t>(minute);
  parsed.Second = static_cast<uint16_t>(second);
  parsed.Hundredths = static_cast<uint16_t>(hundredths);
  // The rule repair and the check hold the files to.
  if (!LastUseIsSound(parsed)) return false;
  *when = parsed;
  return true;
}

}  // namespace

const char kAccountCsvHeader[] = "name,last_use,deposited_today,withdrawn_today,balance";

std::string FormatLastUseDate(const StoreDateTime& when) {
  char text[32];
  // The remainders hold each part to its width whatever the record contains, so the text stays ten
  // characters: a year of 12024 prints as 2024.
  snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{when.Year} % 10000, unsigned{when.Month} % 100,
           unsigned{when.Day} % 100);
  return text;
}

std::string FormatAccountCsv(const AccountRec& rec, bool utf8_names) {
  const StoreDateTime& t = rec.LastUse;
  char when[64];
  snprintf(when, sizeof when, "%s %02u:%02u:%02u.%02u", FormatLastUseDate(t).c_str(), unsigned{t.Hour} % 100,
           unsigned{t.Minute} % 100, unsigned{t.Second} % 100, unsigned{t.Hundredths} % 100);
  return Quoted(utf8_names ? screen::Cp437TextToUtf8(rec.Name) : rec.Name) + "," + when + "," + std::to_string(rec.DepositedToday) + "," +
         std::to_string(rec.WithdrawnToday) + "," + std::to_string(rec.Balance);
}

bool IsAccountCsvHeader(const std::string& line) {
  std::vector<std::string> fields;
  std::string reason;
  std::string text = line;
  // A byte-order mark from a spreadsheet.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!SplitFields(text, &fields, &reason)) return false;
  // These names repeat kAccountCsvHeader; a column changed in one has to change in the other, or a
  // header line written from it is no longer recognised.
  const std::string expected[kFieldCount] = {"name", "last_use", "deposited_today", "withdrawn_today", "balance"};
  if (fields.size() != kFieldCount) return false;
  for (int i = 0; i < kFieldCount; ++i) {
    std::string f = Trimmed(fields[i]);
    for (char& c : f) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (f != expected[i]) return false;
  }
  return true;
}

bool ParseAccountCsv(const std::string& line, AccountRec* rec, std::string* reason, bool utf8_names) {
  std::vector<std::string> fields;
  if (!SplitFields(line, &fields, reason)) return false;
  if (fields.size() != kFieldCount) {
    *reason = std::to_string(fields.size()) + " fields where 5 are wanted (" + kAccountCsvHeader + ")";
    return false;
  }
  const std::string& field = fields[0];
  // The field is taken untrimmed, since blanks belong to the name, while the other four fields are
  // trimmed before reading. Without utf8_names the bytes go through unchanged.
  std::string name = field;
  std::string unknown;
  if (utf8_names && !screen::Utf8ToCp437(field, &name, &unknown)) {
    *reason = "the name holds \"" + unknown + "\", which code page 437 has no character for";
    return false;
  }
  // The names repair keeps: control characters too, as the BBS gave them.
  const std::string name_fault = NameFault(name);
  if (!name_fault.empty()) {
    *reason = name_fault;
    return false;
  }
  AccountRec parsed;
  parsed.Name = name;
  if (!ParseLastUse(fields[1], &parsed.LastUse)) {
    *reason = "last_use '" + fields[1] + "' is not a date YYYY-MM-DD with an optional time HH:MM:SS.hh";
    return false;
  }
  int64_t deposited, withdrawn, balance;
  if (!ParseWhole(fields[2], -32768, 32767, &deposited)) {
    *reason = "deposited_today '" + fields[2] + "' is not a whole number from -32768 to 32767";
    return false;
  }
  if (!ParseWhole(fields[3], -32768, 32767, &withdrawn)) {
    *reason = "withdrawn_today '" + fields[3] + "' is not a whole number from -32768 to 32767";
    return false;
  }
  if (!ParseWhole(fields[4], -2147483648LL, 2147483647LL, &balance)) {
    *reason = "balance '" + fields[4] + "' is not a whole number from -2147483648 to 2147483647";
    return false;
  }
  // The ranges checked above are those of the target types, so these casts lose nothing.
  parsed.DepositedToday = static_cast<int16_t>(deposited);
  parsed.WithdrawnToday = static_cast<int16_t>(withdrawn);
  parsed.Balance = static_cast<int32_t>(balance);
  *rec = parsed;
  return true;
}

}  // namespace quelm
