/*
 * Reads a configuration file and gathers a list of findings about it, sorted by line.
 * CheckConfigFile first scans the raw lines, which reports malformed headers and keys and collects
 * the language and port lines. It then looks up each setting the programs need and checks its
 * value. All steps share one Checker, which holds the report and remembers what was already looked
 * up, so that a setting read by several programs is reported once. The scan must come before the
 * port and language checks, which work on the lines it collects.
 */
#include "tools/config_check.h"

#include <algorithm>
#include <set>

#include "common/config.h"
#include "common/helpers.h"
#include "common/host_user_rec.h"
#include "common/setting_keys.h"
#include "platform/text_file.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

// Chooses the check made on a value once it is found. For kText and kLanguage there is none in
// Checker: being present is enough.
enum class Kind { kText, kPathPrefix, kLogFile, kLimit, kDays, kLanguage };

// One setting to look up. The key may be empty: that is how the limits of the classes without a
// name are stored.
struct Wanted {
  std::string section, key;
  Kind kind;
  std::string who;  // the programs that read it, for the finding's text
};

// CheckConfigFile fills this as an aggregate, so the order of the members matters there.
struct Checker {
  Platform& os;
  std::string file;
  ConfigReport report;
  std::set<std::string> done;  // section and key already looked up
  std::set<std::string> missing_sections;

  void Find(int line, const std::string& text) { report.findings.push_back({line, text}); }

  // Looks the setting up as the programs do; false when it is missing.
  bool LookUp(const Wanted& w, ConfigLookUp* found) {
    *found = InspectConfigValue(os, file, w.section, w.key);
    const std::string name = "[" + w.section + "] " + (w.key.empty() ? "the empty key" : w.key);
    const std::string near = found->near_miss.empty() ? "" : "; " + found->near_miss;
    switch (found->result) {
      // No finding here, since CheckConfigFile reports a file that cannot be opened before any
      // lookup.
      case ConfigLookUp::kNoFile:
        return false;
      case ConfigLookUp::kNoSection:
        // insert tells whether the section is new, so a missing [MaxDeposit] gives one finding
        // instead of one for each class.
        if (missing_sections.insert(UpperText(w.section)).second) {
          Find(0, "no section [" + w.section + "]: exit code 10 for " + w.who + near);
        }
        return false;
      case ConfigLookUp::kNoKey:
        Find(found->section_line, name + " is missing: exit code 10 for " + w.who + near);
        return false;
      case ConfigLookUp::kFound:
        break;
    }
    // The lookup reads on past the next header, so a value can come from a later section. It is
    // reported, but still returned as found, because the programs will use it and its value needs
    // checking too.
    if (UpperText(found->line_section) != UpperText(w.section)) {
      Find(found->line, name + " is not in its section: " + w.who + " read \"" + found->line_text +
                            "\" of [" + found->line_section + "]" + near);
    }
    return true;
  }

  void CheckPath(const ConfigLookUp& found, const Wanted& w) {
    const std::string& value = found.value;
    const std::string name = "[" + w.section + "] " + w.key;
    if (value != Trim(value)) {
      Find(found.line, name + "=" + value + ": the blanks at the ends are part of the path");
      // Stops here, as the tests below would ask for a path that includes the blanks and add a
      // second finding for the same cause.
      return;
    }
    // A path with task marks differs per node: what the programs make of it
    // is shown for task 1, and only a directory without marks must exist.
    const bool per_task = value.find('#') != std::string::npos;
    const std::string task_one = ExpandTaskMarks(value, 1);
    if (w.kind == Kind::kLogFile) {
      const size_t slash = value.rfind('/');
      // The slash is kept, so "/door.log" gives "/" and not an empty name. "logs/door.log" gives
      // "logs/", and a name without a slash gives the current directory.
      const std::string directory = slash == std::string::npos ? "." : value.substr(0, slash + 1);
      if (!per_task && os.IsDirectory(value)) {
        Find(found.line, name + "=" + value + " is a directory: the log is a file");
      } else if (directory.find('#') == std::string::npos && !os.IsDirectory(directory)) {
        Find(found.line, name + "=" + value + ": there is no directory " + directory);
      }
      return;
    }
    // Has to come before value.back(), which must not be called on an empty string.
    if (value.empty()) {
      Find(found.line, name + " is empty: each program looks in the directory it is started in");
    } else if (value.back() != '/') {
      const std::string example = per_task ? ", as " + task_one + " for task 1" : "";
      // Uses the path expanded for task 1, so that a value with marks can also be recognised as a
      // directory.
      if (os.IsDirectory(task_one)) {
        Find(found.line, name + "=" + value + " names a directory without a final \"/\"" + example +
                             ": Quelm's programs take it as that directory; write " + value + "/ for every other reader");
      } else {
        // Shows the file name that results from the missing slash, built as the last-user file for
        // LastUserPath and as the data file for QuelmData.
        const std::string appended =
            w.key == "LastUserPath" ? HostUserFileName(task_one, 1) : task_one + kBankDataName;
        Find(found.line, name + "=" + value + " has no final \"/\": file names are appended to it, as " + appended);
      }
    } else if (!per_task && !os.IsDirectory(value)) {
      Find(found.line, name + "=" + value + ": there is no such directory");
    }
  }

  // Serves both limits and days. The exit code in the text depends on the kind: 10 for days, 5 for
  // limits.
  void CheckNumber(const ConfigLookUp& found, const Wanted& w) {
    int32_t value = 0;
    int position = 0;
    const std::string name = "[" + w.section + "] " + (w.key.empty() ? "the empty key" : w.key);
    if (!ParseNumber(found.value, &value, &position)) {
      std::string text = name + " reads \"" + found.value + "\", " + NotANumberReason(position) +
                         ": exit code " + (w.kind == Kind::kDays ? "10" : "5") + " for " + w.who;
      if (w.key.empty()) {
        text += "; the classes without a name take the first line after [" + w.section +
                "] that has no key: put a line such as \"=10\" right after the header";
      }
      Find(found.line, text);
      return;
    }
    // The purge takes 0 to 65535, and -1 for 65535.
    if (w.kind == Kind::kDays && (value < -1 || value > 65535)) {
      Find(found.line, name + "=" + found.value + " is not 0 to 65535, nor -1: exit code 10 for " + w.who);
    }
  }

  void Check(const Wanted& w, ConfigLookUp* found) {
    // The setting is marked as done before the lookup, so a missing one is not reported again
    // either. On a repeat *found stays as the caller passed it. The line break keeps section and
    // key apart in the joined text.
    if (!done.insert(UpperText(w.section) + "\n" + UpperText(w.key)).second) return;
    if (!LookUp(w, found)) return;
    switch (w.kind) {
      case Kind::kPathPrefix:
      case Kind::kLogFile:
        CheckPath(*found, w);
        break;
      case Kind::kLimit:
      case Kind::kDays:
        CheckNumber(*found, w);
        break;
      case Kind::kText:
      case Kind::kLanguage:
        break;
    }
  }

  void Check(const Wanted& w) {
    ConfigLookUp found;
    Check(w, &found);
  }

  // Removes spaces but not tabs. For "  ab " the first index is 2 and the last is 3, so two
  // characters are kept. Text of blanks alone gives an empty string.
  static std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
};

// Names that are not listed become kText, so a new setting is checked for presence only until it
// gets a line here. kLimit and kLanguage are given directly by the checks that need them.
Kind KindOf(const char* key) {
  const std::string k = key;
  if (k == "QuelmData" || k == "LastUserPath") return Kind::kPathPrefix;
  if (k == "LogFile") return Kind::kLogFile;
  if (k == "DaysInactive") return Kind::kDays;
  return Kind::kText;
}

// A line of [Ports] with its number, so that CheckPortDevices can point at it without another
// lookup.
struct PortLine {
  int line;
  std::string key, value;
};

// Every line whose key has blanks before or after it, and every header that
// is not read as one; the lines of [Language] that name languages and those
// of [Ports] that name lines.
void ScanLines(Checker& c, std::vector<std::string>* languages, std::vector<PortLine>* ports) {
  TextReader reader;
  if (reader.Open(c.os, c.file) != 0) return;
  std::string line, section;
  int line_no = 0;
  while (reader.ReadLine(&line)) {
    ++line_no;
    // Characters past the 255th play no part in what follows: a "]" at position 256 does not close
    // a header.
    if (line.size() > 255) line.resize(255);
    if (line.empty() || line[0] == ';') continue;
    const std::string trimmed = Checker::Trim(line);
    if (line[0] == '[') {
      // Drops the first and the last character, whatever the last one is: "[Paths]" gives "Paths",
      // but "[Paths] " gives "Paths]". A lone "[" gives an empty name.
      section = line.substr(1, line.size() >= 2 ? line.size() - 2 : 0);
      if (line.back() != ']') {
        c.Find(line_no, "\"" + line + "\" names the section \"" + section + "\": nothing may follow the \"]\"");
      }
      continue;
    }
    // The section stays as it was, so the keys below such a line are still counted in the section
    // before it.
    if (!trimmed.empty() && trimmed[0] == '[') {
      c.Find(line_no, "\"" + line + "\" is no header: a header starts in the first column");
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string key = Checker::Trim(name);
    // For "Normal = 45" the name is "Normal " and the key "Normal", so the line is reported. An
    // empty key is let through, as "=10" is the valid form for the classes without a name.
    if (!key.empty() && key != name) {
      c.Find(line_no, "\"" + line + "\": the blanks around the key belong to it, so it is no key " + key +
                          " (a program looking for " + key + " reads on into the next sections)");
    }
    // Names with blanks around them are not collected, since they were reported above. The test
    // for the first four letters also makes the substr(4) in CheckLanguages valid.
    if (UpperText(section) == "LANGUAGE" && key == name && UpperText(name).compare(0, 4, "LANG") == 0) {
      languages->push_back(name);
    }
    if (UpperText(section) == "PORTS" && key == name) ports->push_back({line_no, name, line.substr(equals + 1)});
  }
  reader.Close();
}

// A caller's line: "stdio", or a device that is there.
void CheckPortDevices(Checker& c, const std::vector<PortLine>& ports) {
  for (const PortLine& port : ports) {
    // The value is compared as it stands, blanks included: "stdio " is not stdio and is looked for
    // as a device.
    if (port.value != "stdio" && !c.os.EntryExists(port.value)) {
      c.Find(port.line, "[Ports] " + port.key + "=" + port.value +
                            ": there is no such device; exit code 1 for a door on that port");
    }
  }
}

struct ProgramKeys {
  const char* who;
  const SettingKey* keys;
  size_t count;
};
// The order here is the order in which ReadersOf names the programs in a finding.
const ProgramKeys kPrograms[] = {
    {"the door", kDoorKeys, std::size(kDoorKeys)},
    {"qmedit", kEditorKeys, std::size(kEditorKeys)},
    {"qmpurge", kPurgeKeys, std::size(kPurgeKeys)},
    {"qmtool", kToolKeys, std::size(kToolKeys)},
};

// The programs that read a setting, named together in its finding.
std::string ReadersOf(const SettingKey& wanted) {
  std::string who;
  for (const ProgramKeys& p : kPrograms) {
    for (size_t i = 0; i < p.count; ++i) {
      if (UpperText(p.keys[i].section) == UpperText(wanted.section) &&
          UpperText(p.keys[i].key) == UpperText(wanted.key)) {
        who += (who.empty() ? "" : ", ") + std::string(p.who);
      }
    }
  }
  return who;
}

// Every setting a program needs.
void CheckProgramSettings(Checker& c) {
  for (const ProgramKeys& p : kPrograms) {
    for (size_t i = 0; i < p.count; ++i) {
      // A setting shared by several programs comes up once for each of them, and Checker drops the
      // repeats. The first finding therefore has to name all its readers, which ReadersOf sees to.
      c.Check({p.keys[i].section, p.keys[i].key, KindOf(p.keys[i].key), ReadersOf(p.keys[i])});
    }
  }
}

// Each privilege class's limits; its MaxBalance only when it is there.
void CheckClassLimits(Checker& c) {
  for (const char* section : {"MaxDeposit", "MaxWithdraw"}) {
    for (size_t index = 0; index < PrivilegeNames.size(); ++index) {
      const std::string key = PrivilegeNames[index];
      // The classes without a name share the empty key, so just the first of them is checked. That
      // is why the text lists all their levels at once. A named class covers 16 levels: index 5
      // gives 80-95.
      const std::string levels = key.empty() ? "of the classes without a name (privilege 0-15, 32-47, 192-207, 240-255)"
                                             : "of class " + key + " (privilege " + std::to_string(index * 16) + "-" +
                                                   std::to_string(index * 16 + 15) + ")";
      c.Check({section, key, Kind::kLimit, "the callers " + levels});
    }
  }
  for (size_t index = 0; index < PrivilegeNames.size(); ++index) {
    const std::string key = PrivilegeNames[index];
    ConfigLookUp found = InspectConfigValue(c.os, c.file, "MaxBalance", key);
    // Looked up beforehand because Check would report a missing key, and this limit may be left
    // out.
    if (found.result == ConfigLookUp::kFound && !found.value.empty()) {
      c.Check({"MaxBalance", key, Kind::kLimit, "the callers of that class"});
    }
  }
}

// Optional: only a value that is there is checked. An empty value is no
// time-out, as no line is.
void CheckIdleMinutes(Checker& c) {
  ConfigLookUp idle = InspectConfigValue(c.os, c.file, "Options", "IdleMinutes");
  if (idle.result == ConfigLookUp::kFound && !idle.value.empty()) {
    int32_t minutes = 0;
    // Zero is accepted; a negative number or text that does not convert is reported.
    if (!ParseNumber(idle.value, &minutes) || minutes < 0) {
      c.Find(idle.line, "[Options] IdleMinutes=" + idle.value + " is no number of minutes: exit code 5 for the door");
    }
  }
}

// Each language: LangNN of [Language] names the section of its texts. Lang00
// is checked even when no line names it.
void CheckLanguages(Checker& c, std::vector<std::string> language_keys) {
  if (std::find_if(language_keys.begin(), language_keys.end(),
                   [](const std::string& k) { return UpperText(k) == "LANG00"; }) == language_keys.end()) {
    // The list was passed by value, so this addition does not reach the caller's copy.
    language_keys.insert(language_keys.begin(), "Lang00");
  }
  for (const std::string& lang_key : language_keys) {
    ConfigLookUp language;
    c.Check({"Language", lang_key, Kind::kLanguage, "the callers of language " + lang_key.substr(4)}, &language);
    // If the line is missing, Check has already reported it.
    if (language.result != ConfigLookUp::kFound) continue;
    ++c.report.languages;
    const std::string& name = language.value;
    // One text key is looked up just to learn whether the section exists. If not, a single finding
    // at the language's own line takes the place of the general one without a line number.
    ConfigLookUp first = InspectConfigValue(c.os, c.file, name, kLanguageTextKeys[0]);
    if (first.result == ConfigLookUp::kNoSection) {
      c.Find(language.line, lang_key + "=" + name + " names no section [" + name +
                                "]: exit code 10 for its callers");
      continue;
    }
    for (const char* key : kLanguageTextKeys) {
      c.Check({name, key, Kind::kText, "the callers of language " + lang_key.substr(4)});
    }
  }
}

}  // namespace

// Works through the file several times: once to see that it opens, once for the raw lines, then by
// lookups. A file that does not open gives that one finding and nothing else.
ConfigReport CheckConfigFile(Platform& os, const std::string& file) {
  Checker c{os, file, {}, {}, {}};
  TextReader probe;
  const int error = probe.Open(os, file);
  if (error != 0) {
    c.Find(0, "cannot open " + file + ": " + ErrorText(error) + ": exit code 3 for every program");
    return c.report;
  }
  probe.Close();

  std::vector<std::string> language_keys;
  std::vector<PortLine> ports;
  ScanLines(c, &language_keys, &ports);
  CheckPortDevices(c, ports);
  CheckProgramSettings(c);
  CheckClassLimits(c);
  CheckIdleMinutes(c);
  CheckLanguages(c, language_keys);

  // Findings on the same line keep the order in which the checks made them, which a plain sort
  // would not promise.
  std::stable_sort(c.report.findings.begin(), c.report.findings.end(),
                   [](const ConfigFinding& a, const ConfigFinding& b) { return a.line < b.line; });
  return c.report;
}

}  // namespace quelm
