/*
 * Looks up values in an INI-style file by scanning its lines from the top. The lookups all go
 * through Scan, which has the ConfigCopy load itself, finds the section header, then searches for
 * the key from the next line on. The public functions differ in what they make of a miss:
 * InspectConfigValue returns it with a hint, ReadOptionalConfigValue returns false, and
 * ReadConfigValue ends the program. The overloads that take a file name read the file anew on each
 * call, so several lookups are cheaper through one shared ConfigCopy.
 */
#include "common/config.h"

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "platform/text_file.h"

namespace quelm {
namespace {

constexpr size_t kMaxLine = 255;

// Strips blanks and tabs only; a text of nothing else gives an empty string. Scan uses it just for
// near misses, never for a real match.
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Quoted(int line_no, const std::string& line) {
  return "line " + std::to_string(line_no) + " \"" + line + "\"";
}

// The name a header line gives its section: the line without its first and
// its last character, whatever that is ("[Paths] " names "Paths]").
std::string HeaderName(const std::string& line) { return line.substr(1, line.size() >= 2 ? line.size() - 2 : 0); }

// Whether n characters at text are upper, letter case ignored as UpperText
// ignores it. Without a copy: most lines of a lookup are only compared.
bool MatchesUpper(const char* text, size_t n, const std::string& upper) {
  // The lengths must agree before the loop, which indexes upper by the position in text. upper has
  // to be in capitals already: only text is folded, so a small letter in upper would never match.
  if (n != upper.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

bool IsHeaderOf(const std::string& line, const std::string& upper_section) {
  // size() is unsigned, so size() - 2 would wrap to a huge length for a lone "["; that line counts
  // as a header with an empty name instead.
  return !line.empty() && line[0] == '[' && MatchesUpper(line.data() + 1, line.size() >= 2 ? line.size() - 2 : 0,
                                                         upper_section);
}

// The lookup. The near misses are only looked for when asked: a program
// that finds its value never shows them.
ConfigLookUp Scan(Platform& os, ConfigCopy& config, const std::string& section, const std::string& key,
                  bool near_misses) {
  ConfigLookUp found;
  found.open_error = config.Load(os);
  if (found.open_error != 0) {
    found.result = ConfigLookUp::kNoFile;
    return found;
  }
  const std::string wanted_section = UpperText(section);
  const std::string* line = nullptr;
  size_t at = 0;
  int line_no = 0;
  bool in_section = false;
  // in_section is tested before the next line is fetched, so on a match line and line_no still
  // stand at the header while at is already the index after it, where the key search goes on.
  while (!in_section && config.Line(os, at++, &line)) {
    ++line_no;
    in_section = IsHeaderOf(*line, wanted_section);
    // Only the first near miss is kept; later lines are still compared as real headers.
    if (in_section || !near_misses || !found.near_miss.empty()) continue;
    std::string header = Trimmed(*line);
    // An editor's UTF-8 signature hides the first header.
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = line_no == 1 && header.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    if (marked) header = Trimmed(header.substr(kByteOrderMark.size()));
    // A marked first line that is not exactly the wanted header once trimmed still goes through
    // the looser test below.
    if (marked && UpperText(header) == "[" + wanted_section + "]") {
      found.near_miss = "line 1 \"" + header + "\" is no header [" + section +
                        "]: a byte-order mark (EF BB BF) stands before it; save the file without one";
    } else if (header.size() >= 2 && header[0] == '[' &&
               UpperText(Trimmed(header.substr(1, header.back() == ']' ? header.size() - 2 : std::string::npos))) ==
                   wanted_section) {
      // For section Paths this catches " [Paths]", "[ Paths ]" and "[Paths": after trimming, a
      // closing bracket is dropped only if there is one, and the name is trimmed again.
      found.near_miss = Quoted(line_no, *line) + " is no header [" + section +
                        "]: it must start in the first column and end with \"]\"";
    }
  }
  if (!in_section) {
    found.result = ConfigLookUp::kNoSection;
    return found;
  }
  found.section_line = line_no;
  // This pointer into the copy's lines stays valid because Load fills them only once. It moves on
  // with each later header, so line_section can name the section the value really came from.
  const std::string* section_header = line;
  // The first match anywhere after the header counts, even in a later section.
  const std::string wanted_key = UpperText(key);
  while (config.Line(os, at++, &line)) {
    ++line_no;
    const std::string& text = *line;
    if (!text.empty() && text[0] == ';') continue;
    // A header line is not skipped: it goes on to the key comparison like any other line.
    if (!text.empty() && text[0] == '[') section_header = line;
    const size_t equals = text.find('=');
    // Without "=" the name has length 0 and can match only the empty key. The first "=" splits the
    // line, so "Normal=5=x" has the name "Normal" and the value "5=x".
    const size_t name_length = equals == std::string::npos ? 0 : equals;
    if (MatchesUpper(text.data(), name_length, wanted_key)) {
      found.result = ConfigLookUp::kFound;
      found.value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
      found.line = line_no;
      found.line_text = text;
      found.line_section = HeaderName(*section_header);
      return found;
    }
    // The exact comparison has failed by now, so equality after trimming means blanks or tabs
    // around the name, as in "Normal =5".
    if (near_misses && found.near_miss.empty() && !wanted_key.empty() &&
        UpperText(Trimmed(text.substr(0, name_length))) == wanted_key) {
      found.near_miss = Quoted(line_no, text) + " is not read as " + key + ": blanks before \"=\" are part of the key";
    }
  }
  // With no key found, this is the last header in the file, not necessarily the wanted section.
  found.line_section = HeaderName(*section_header);
  found.result = ConfigLookUp::kNoKey;
  return found;
}

}  // namespace

int ConfigCopy::Load(Platform& os) {
  if (loaded_) return open_error_;
  // Set before the open, so a failed open is remembered too: later calls return the same error
  // number without trying again.
  loaded_ = true;
  TextReader reader;
  open_error_ = reader.Open(os, file_);
  if (open_error_ != 0) return open_error_;
  std::string line;
  for (;;) {
    const bool got = reader.ReadLine(&line);
    if (reader.error() != 0) {
      failed_line_ = lines_.size();
      read_error_ = reader.error();
      break;
    }
    if (!got) break;
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    lines_.push_back(line);
  }
  reader.Close();
  // A read error still gives 0 here, as the file did open; Line reports it when a scan gets that
  // far.
  return 0;
}

bool ConfigCopy::Line(Platform& os, size_t i, const std::string** line) const {
  // This test must come before the one for the end: failed_line_ equals lines_.size() after a read
  // error, which would otherwise pass for the end of the file. Without an error it is SIZE_MAX,
  // which no scan reaches.
  if (i == failed_line_) FailInputOutput(os, file_, read_error_);
  if (i >= lines_.size()) return false;
  *line = &lines_[i];
  return true;
}

ConfigLookUp InspectConfigValue(Platform& os, ConfigCopy& config, const std::string& section,
                                const std::string& key) {
  return Scan(os, config, section, key, true);
}

ConfigLookUp InspectConfigValue(Platform& os, const std::string& file, const std::string& section,
                                const std::string& key) {
  ConfigCopy config(file);
  return InspectConfigValue(os, config, section, key);
}

bool ReadOptionalConfigValue(Platform& os, ConfigCopy& config, const std::string& section, const std::string& key,
                             std::string* value) {
  ConfigLookUp found = Scan(os, config, section, key, false);
  // Any miss, an unopened file included, leaves *value as it was.
  if (found.result != ConfigLookUp::kFound) return false;
  *value = std::move(found.value);
  return true;
}

bool ReadOptionalConfigValue(Platform& os, const std::string& file, const std::string& section,
                             const std::string& key, std::string* value) {
  ConfigCopy config(file);
  return ReadOptionalConfigValue(os, config, section, key, value);
}

std::string ReadConfigValue(Platform& os, ConfigCopy& config, const std::string& section, const std::string& key) {
  ConfigLookUp found = Scan(os, config, section, key, false);
  if (found.result == ConfigLookUp::kFound) return std::move(found.value);
  // Only a miss pays for the search for near misses. This second scan runs over the same copy, so
  // it comes to the same result and adds just the hint for the message.
  found = Scan(os, config, section, key, true);
  const std::string& file = config.file();
  switch (found.result) {
    case ConfigLookUp::kFound:
      return found.value;
    case ConfigLookUp::kNoSection:
      ExitProgram(os, 10,
                  {"Error - Could not find [" + section + "] in " + file,
                   PathDetail(os, file, found.near_miss.empty() ? "no header [" + section + "]" : found.near_miss),
                   "Exiting - [10]"});
    case ConfigLookUp::kNoKey:
      ExitProgram(os, 10,
                  {"Error - Could not find " + key + " in [" + section + "] of " + file,
                   PathDetail(os, file,
                              found.near_miss.empty() ? "no line " + key + "= after [" + section + "]"
                                                      : found.near_miss),
                   "Exiting - [10]"});
    case ConfigLookUp::kNoFile:
      break;
  }
  // Reached only when the file could not be opened. ExitProgram does not return, so no value is
  // needed after it.
  ExitProgram(os, 3, {"Error opening " + file, FileDetail(os, file, found.open_error), "Exiting - [3]"});
}

std::string ReadConfigValue(Platform& os, const std::string& file, const std::string& section,
                            const std::string& key) {
  ConfigCopy config(file);
  return ReadConfigValue(os, config, section, key);
}

bool ConfigFileFromEnvironment(Platform& os, std::string* file) {
  return os.GetEnv(kConfigVariable, file) && !file->empty();
}

}  // namespace quelm
