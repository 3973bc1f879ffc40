#include "common/config.h"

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

LookUpResult LookUp(Platform& os, const std::string& file, const std::string& section,
                    const std::string& key, std::string* value) {
  TextReader reader;
  if (reader.Open(os, file) != 0) return LookUpResult::kNoFile;
  const std::string wanted_section = UpperText(section);
  std::string line;
  bool found = false;
  while (!found && NextLine(os, reader, file, &line)) {
    // The last character is dropped whatever it is: "[Paths] " names "Paths]".
    found = !line.empty() && line[0] == '[' &&
            UpperText(line.substr(1, line.size() >= 2 ? line.size() - 2 : 0)) == wanted_section;
  }
  if (!found) {
    reader.Close();
    return LookUpResult::kNoSection;
  }
  // The first match anywhere after the header counts, even in a later section.
  const std::string wanted_key = UpperText(key);
  while (NextLine(os, reader, file, &line)) {
    if (!line.empty() && line[0] == ';') continue;
    size_t equals = line.find('=');
    std::string name = equals == std::string::npos ? std::string() : line.substr(0, equals);
    if (UpperText(name) == wanted_key) {
      reader.Close();
      *value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
      return LookUpResult::kFound;
    }
  }
  reader.Close();
  return LookUpResult::kNoKey;
}

}  // namespace

bool ReadOptionalConfigValue(Platform& os, const std::string& file, const std::string& section,
                             const std::string& key, std::string* value) {
  return LookUp(os, file, section, key, value) == LookUpResult::kFound;
}

std::string ReadConfigValue(Platform& os, const std::string& file, const std::string& section,
                            const std::string& key) {
  std::string value;
  switch (LookUp(os, file, section, key, &value)) {
    case LookUpResult::kFound:
      return value;
    case LookUpResult::kNoSection:
      ExitProgram(os, 10, {"Error - Could not find [" + section + "] in " + file, "Exiting - [10]"});
    case LookUpResult::kNoKey:
      ExitProgram(os, 10,
                  {"Error - Could not find " + key + " in [" + section + "] of " + file, "Exiting - [10]"});
    case LookUpResult::kNoFile:
      break;
  }
  ExitProgram(os, 3, {"Error opening " + file, "Exiting - [3]"});
}

}  // namespace quelm
