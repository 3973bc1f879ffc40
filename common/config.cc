/*
 * Looks up one value in an INI-style file in a single forward scan, first to the section header,
 * then to the first line with the wanted key. InspectConfigValue does the scan and returns the
 * outcome with its position and any near miss. ReadOptionalConfigValue reduces that to found or
 * not, while ReadConfigValue turns a failed lookup into console lines and an exit code. Nothing is
 * kept between calls, so each lookup reads the file again.
 */
#include "common/config.h"

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "platform/text_file.h"

namespace quelm {
namespace {

constexpr size_t kMaxLine = 255;

// The next line cut to 255 characters; false at the end of the text. A read
// error in the middle of the file ends the program.
bool NextLine(Platform& os, TextReader& reader, const std::string& file, std::string* line) {
  bool got = reader.ReadLine(line);
  // Checked before the line is used: an error taken for the end of the text would be reported as a
  // missing section or key.
  if (reader.error() != 0) FailInputOutput(os, file, reader.error());
  // The excess is dropped, not handed on as a further line, so "Path=" leaves room for a value of
  // 250 characters.
  if (line->size() > kMaxLine) line->resize(kMaxLine);
  return got;
}

// Strips blanks and tabs only. It serves the near misses; the real matches compare untrimmed text.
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

}  // namespace

// A near miss is only collected for the message and never changes the result. Line numbers run on
// through both loops, so they count from the top of the file.
ConfigLookUp InspectConfigValue(Platform& os, const std::string& file, const std::string& section,
                                const std::string& key) {
  ConfigLookUp found;
  TextReader reader;
  found.open_error = reader.Open(os, file);
  if (found.open_error != 0) {
    found.result = ConfigLookUp::kNoFile;
    return found;
  }
  const std::string wanted_section = UpperText(section);
  std::string line;
  int line_no = 0;
  bool in_section = false;
  // in_section is tested first, so no line is read past the header: line and line_no still
  // describe it after the loop.
  while (!in_section && NextLine(os, reader, file, &line)) {
    ++line_no;
    in_section = !line.empty() && line[0] == '[' && UpperText(HeaderName(line)) == wanted_section;
    std::string header = Trimmed(line);
    // An editor's UTF-8 signature hides the first header.
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = line_no == 1 && header.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    if (marked) header = Trimmed(header.substr(kByteOrderMark.size()));
    if (marked && !in_section && found.near_miss.empty() && UpperText(header) == "[" + wanted_section + "]") {
      found.near_miss = "line 1 \"" + header + "\" is no header [" + section +
                        "]: a byte-order mark (EF BB BF) stands before it; save the file without one";
    }
    if (!in_section && found.near_miss.empty() && header.size() >= 2 && header[0] == '[' &&
        UpperText(Trimmed(header.substr(1, header.back() == ']' ? header.size() - 2 : std::string::npos))) ==
            wanted_section) {
      // Reached, for example, by an indented "[Paths]", by "[Paths] " with a blank after it, or by
      // "[Paths" without its bracket.
      found.near_miss = Quoted(line_no, line) + " is no header [" + section +
                        "]: it must start in the first column and end with \"]\"";
    }
  }
  if (!in_section) {
    reader.Close();
    found.result = ConfigLookUp::kNoSection;
    return found;
  }
  found.section_line = line_no;
  found.line_section = HeaderName(line);
  // The first match anywhere after the header counts, even in a later section.
  const std::string wanted_key = UpperText(key);
  while (NextLine(os, reader, file, &line)) {
    ++line_no;
    // Skipped before the key is compared, so a setting that is commented out is neither a match
    // nor a near miss.
    if (!line.empty() && line[0] == ';') continue;
    if (!line.empty() && line[0] == '[') found.line_section = HeaderName(line);
    // Split at the first "=" only: "Path=a=b" has the key "Path" and the value "a=b".
    size_t equals = line.find('=');
    std::string name = equals == std::string::npos ? std::string() : line.substr(0, equals);
    if (UpperText(name) == wanted_key) {
      reader.Close();
      found.result = ConfigLookUp::kFound;
      found.value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
      found.line = line_no;
      found.line_text = line;
      return found;
    }
    // The empty key is left out, as a name of nothing but blanks would trim to it.
    if (found.near_miss.empty() && !wanted_key.empty() && UpperText(Trimmed(name)) == wanted_key) {
      found.near_miss = Quoted(line_no, line) + " is not read as " + key + ": blanks before \"=\" are part of the key";
    }
  }
  reader.Close();
  found.result = ConfigLookUp::kNoKey;
  return found;
}


bool ReadOptionalConfigValue(Platform& os, const std::string& file, const std::string& section,
                             const std::string& key, std::string* value) {
  // *value is written only on success, so a default the caller put there survives a failed lookup.
  ConfigLookUp found = InspectConfigValue(os, file, section, key);
  if (found.result != ConfigLookUp::kFound) return false;
  *value = found.value;
  return true;
}

std::string ReadConfigValue(Platform& os, const std::string& file, const std::string& section,
                            const std::string& key) {
  const ConfigLookUp found = InspectConfigValue(os, file, section, key);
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
    // Leaves the switch for the exit with code 3 below; ExitProgram does not return, so no path
    // runs off the end without a value.
    case ConfigLookUp::kNoFile:
      break;
  }
  ExitProgram(os, 3, {"Error opening " + file, FileDetail(os, file, found.open_error), "Exiting - [3]"});
}

bool ConfigFileFromEnvironment(Platform& os, std::string* file) {
  return os.GetEnv(kConfigVariable, file) && !file->empty();
}

}  // namespace quelm
