/*
 * Turns text into numbers and file-name parts. ParseNumber sends each refusal through Fail, which
 * sets value and position alike; ExpandTaskMarks takes its digits from TwoDigits. Nothing is kept
 * between calls, and the disk is reached only through Platform.
 */
#include "common/helpers.h"

namespace quelm {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes a 0-based index and stores a 1-based position; the constant false lets ParseNumber refuse
// in one statement.
bool Fail(size_t index, int32_t* value, int* error_position) {
  *value = 0;
  if (error_position != nullptr) *error_position = static_cast<int>(index) + 1;
  return false;
}

}  // namespace

bool ParseNumber(const std::string& text, int32_t* value, int* error_position) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t magnitude = 0;
  if (i < n && text[i] == '$') {
    ++i;
    if (i == n) return Fail(i, value, error_position);
    for (; i < n; ++i) {
      int digit = HexDigit(text[i]);
      // Another digit fits only while the top four bits are clear: $FFFFFFFF passes, but the ninth
      // digit of $100000000 is refused at position 10.
      if (digit < 0 || magnitude > 0x0FFFFFFFu) return Fail(i, value, error_position);
      magnitude = magnitude << 4 | static_cast<uint32_t>(digit);
    }
  } else {
    if (i == n) return Fail(i, value, error_position);
    for (; i < n; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return Fail(i, value, error_position);
      // The 64-bit product cannot wrap before the limit is checked. The limit ignores the sign, so
      // -2147483648 is refused although $80000000 gives that value.
      uint64_t next = uint64_t{magnitude} * 10 + static_cast<uint32_t>(c - '0');
      if (next > 2147483647u) return Fail(i, value, error_position);
      magnitude = static_cast<uint32_t>(next);
    }
  }
  // Unsigned negation wraps without overflow: -$FFFFFFFF becomes 1.
  if (negative) magnitude = 0u - magnitude;
  *value = static_cast<int32_t>(magnitude);
  if (error_position != nullptr) *error_position = 0;
  return true;
}

std::string NotANumberReason(int error_position) {
  return "not a number (position " + std::to_string(error_position) + ")";
}

std::string UpperText(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool FileExists(Platform& os, const std::string& file_name) { return os.EntryExists(file_name); }

std::string DirectoryPrefix(Platform& os, const std::string& path) {
  // The empty test comes first because back() on an empty string is undefined.
  if (path.empty() || path.back() == '/' || !os.IsDirectory(path)) return path;
  return path + "/";
}

std::string TwoDigits(uint16_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() == 1) digits.insert(digits.begin(), '0');
  return digits;
}

std::string ExpandTaskMarks(const std::string& text, uint8_t task) {
  // Task 7 gives "07"; task 123 gives "12", so a single mark then becomes "2".
  const std::string digits = TwoDigits(task).substr(0, 2);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '#') {
      // Marks pair from the left: "###" with task 7 becomes "077".
      out += digits;
      ++i;
    } else {
      out += digits[1];
    }
  }
  return out;
}

}  // namespace quelm
