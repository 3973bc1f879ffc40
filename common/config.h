// The INI-style configuration file: each value scanned for from the top of
// the file, in a copy of its lines read once per run.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace quelm {

// One lookup by the rules below, with where its value came from, for a
// check of the file (qmtool config). Never ends the program but on a read
// error in the middle of the file.
struct ConfigLookUp {
  enum Result { kFound, kNoSection, kNoKey, kNoFile };
  Result result = kNoFile;
  std::string value;
  int line = 0;              // the line the value came from, from 1
  std::string line_text;     // that line
  int section_line = 0;      // the header's line
  std::string line_section;  // the section the line lies in: another one when
                             // the key is only in a later section
  int open_error = 0;        // kNoFile: the system's error number
  std::string near_miss;     // not found: a line that looks like the wanted one
};

// The configuration file as one run reads it: opened and read through at its
// first lookup, its lines kept as the scan sees them (each cut to 255
// characters, up to a Ctrl-Z), and every lookup scans that copy. A read
// error is kept where it met the text, so a scan that reaches it ends the
// program there as a scan of the file would; one that stops before it does
// not. A change to the file during the run is not seen.
class ConfigCopy {
 public:
  ConfigCopy() = default;
  explicit ConfigCopy(std::string file) : file_(std::move(file)) {}
  const std::string& file() const { return file_; }

  // Reads the file unless already read: 0, or the error number of the open.
  int Load(Platform& os);
  // Line i (from 0) into *line; false past the end. Ends the program on the
  // read error that line i met.
  bool Line(Platform& os, size_t i, const std::string** line) const;

 private:
  std::string file_;
  bool loaded_ = false;
  int open_error_ = 0;
  std::vector<std::string> lines_;
  size_t failed_line_ = SIZE_MAX;  // the line whose read met read_error_
  int read_error_ = 0;
};

ConfigLookUp InspectConfigValue(Platform& os, ConfigCopy& config, const std::string& section,
                                const std::string& key);
// One lookup in a copy read for it alone.
ConfigLookUp InspectConfigValue(Platform& os, const std::string& file, const std::string& section,
                                const std::string& key);

// The value of the first line after the first header [section] whose text
// before its first "=" equals key (letter case ignored for section and key,
// nothing trimmed). A line without "=" matches the empty key and yields an
// empty value. Comment lines (";" first) never match. Never returns on
// failure: a file that cannot be opened ends the program with exit code 3, a
// missing section or key with exit code 10.
std::string ReadConfigValue(Platform& os, ConfigCopy& config, const std::string& section, const std::string& key);
std::string ReadConfigValue(Platform& os, const std::string& file, const std::string& section,
                            const std::string& key);

// The same lookup for a setting that may be absent: true and *value when the
// key is found by the rules above; false, and nothing written to the console,
// when the file cannot be opened or the section or key is missing. A read
// error in the middle of the file still ends the program.
bool ReadOptionalConfigValue(Platform& os, ConfigCopy& config, const std::string& section, const std::string& key,
                             std::string* value);
bool ReadOptionalConfigValue(Platform& os, const std::string& file, const std::string& section,
                             const std::string& key, std::string* value);

// Every program finds its configuration file through this variable.
inline constexpr const char* kConfigVariable = "QUELM";
// The programs' message when it names none.
inline constexpr const char* kNoConfigVariableMessage =
    "ERROR - Environment variable not set.  Check documentation";

// The file QUELM names: false when it is not set or empty.
bool ConfigFileFromEnvironment(Platform& os, std::string* file);

}  // namespace quelm
