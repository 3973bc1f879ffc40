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
  if (reader.error() != 0) FailInputOutput(os, file, reader.error());
  if (line->size() > kMaxLine) line->resize(kMaxLine);
  return got;
}

enum class LookUpResult { kFound, kNoSection, kNoKey, kNoFile };

// What a failed lookup tells the sysop besides its message.
struct LookUpTrouble {
  int open_error = 0;
  std::string near_miss;  // a line that looks like what was wanted but is not read so
};

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Quoted(int line_no, const std::string& line) {
  return "line " + std::to_string(line_no) + " \"" + line + "\"";
}

LookUpResult LookUp(Platform& os, const std::string& file, const std::string& section,
                    const std::string& key, std::string* value, LookUpTrouble* trouble) {
  TextReader reader;
  trouble->open_error = reader.Open(os, file);
  if (trouble->open_error != 0) return LookUpResult::kNoFile;
  const std::string wanted_section = UpperText(section);
  std::string line;
  int line_no = 0;
  bool found = false;
  while (!found && NextLine(os, reader, file, &line)) {
    ++line_no;
    // The last character is dropped whatever it is: "[Paths] " names "Paths]".
    found = !line.empty() && line[0] == '[' &&
            UpperText(line.substr(1, line.size() >= 2 ? line.size() - 2 : 0)) == wanted_section;
    std::string header = Trimmed(line);
    if (!found && trouble->near_miss.empty() && header.size() >= 2 && header[0] == '[' &&
        UpperText(Trimmed(header.substr(1, header.back() == ']' ? header.size() - 2 : std::string::npos))) ==
            wanted_section) {
      trouble->near_miss = Quoted(line_no, line) + " is no header [" + section +
                           "]: it must start in the first column and end with \"]\"";
    }
  }
  if (!found) {
    reader.Close();
    return LookUpResult::kNoSection;
  }
  // The first match anywhere after the header counts, even in a later section.
  const std::string wanted_key = UpperText(key);
  while (NextLine(os, reader, file, &line)) {
    ++line_no;
    if (!line.empty() && line[0] == ';') continue;
    size_t equals = line.find('=');
    std::string name = equals == std::string::npos ? std::string() : line.substr(0, equals);
    if (UpperText(name) == wanted_key) {
      reader.Close();
      *value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
      return LookUpResult::kFound;
    }
    if (trouble->near_miss.empty() && !wanted_key.empty() && UpperText(Trimmed(name)) == wanted_key) {
      trouble->near_miss = Quoted(line_no, line) + " is not read as " + key +
                           ": blanks before \"=\" are part of the key";
    }
  }
  reader.Close();
  return LookUpResult::kNoKey;
}

}  // namespace

bool ReadOptionalConfigValue(Platform& os, const std::string& file, const std::string& section,
                             const std::string& key, std::string* value) {
  LookUpTrouble trouble;
  return LookUp(os, file, section, key, value, &trouble) == LookUpResult::kFound;
}

std::string ReadConfigValue(Platform& os, const std::string& file, const std::string& section,
                            const std::string& key) {
  std::string value;
  LookUpTrouble trouble;
  const LookUpResult result = LookUp(os, file, section, key, &value, &trouble);
  const std::string where = "  " + os.FullPath(file) + ": ";
  switch (result) {
    case LookUpResult::kFound:
      return value;
    case LookUpResult::kNoSection:
      ExitProgram(os, 10,
                  {"Error - Could not find [" + section + "] in " + file,
                   where + (trouble.near_miss.empty() ? "no header [" + section + "]" : trouble.near_miss),
                   "Exiting - [10]"});
    case LookUpResult::kNoKey:
      ExitProgram(os, 10,
                  {"Error - Could not find " + key + " in [" + section + "] of " + file,
                   where + (trouble.near_miss.empty() ? "no line " + key + "= after [" + section + "]"
                                                      : trouble.near_miss),
                   "Exiting - [10]"});
    case LookUpResult::kNoFile:
      break;
  }
  ExitProgram(os, 3, {"Error opening " + file, FileDetail(os, file, trouble.open_error), "Exiting - [3]"});
}

}  // namespace quelm
