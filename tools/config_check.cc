#include "tools/config_check.h"

#include <algorithm>
#include <set>

#include "common/config.h"
#include "common/helpers.h"
#include "common/host_user_rec.h"
#include "common/setting_keys.h"
#include "platform/line/caller_line.h"
#include "platform/text_file.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

// Chooses the check made on a value once it is found. For kText and kLanguage there is none in
// Checker: being present is enough.
enum class Kind { kText, kPathPrefix, kLogFile, kLimit, kDays, kLanguage };

// A program, and the callers or commands of it, that a missing setting ends
// with the exit code.
struct Stop {
  int code;
  std::string who;
};

void AddStop(std::vector<Stop>* stops, const Stop& stop) {
  for (const Stop& s : *stops) {
    if (s.code == stop.code && s.who == stop.who) return;
  }
  stops->push_back(stop);
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

// "exit code 10 for the door (every caller) and qmedit; exit code 1 for ...",
// the codes in the order they first appear.
std::string StopText(const std::vector<Stop>& stops) {
  std::vector<int> codes;
  for (const Stop& s : stops) {
    if (std::find(codes.begin(), codes.end(), s.code) == codes.end()) codes.push_back(s.code);
  }
  std::string text;
  for (int code : codes) {
    std::vector<std::string> whom;
    for (const Stop& s : stops) {
      if (s.code == code) whom.push_back(s.who);
    }
    text += (text.empty() ? "" : "; ") + std::string("exit code ") + std::to_string(code) + " for " + Listed(whom);
  }
  return text;
}

struct Wanted {
  std::string section, key;
  Kind kind;
  std::string who;                  // the programs that read it, for the finding's text
  std::vector<Stop> stops;          // whom the missing key ends
  std::vector<Stop> section_stops;  // whom the missing section ends; empty: as the key
};

struct Checker {
  Platform& os;
  std::string file;
  ConfigReport report;
  std::set<std::string> done;  // section and key already looked up
  std::set<std::string> missing_sections;
  // Every lookup scans one copy of the file, as the programs do.
  ConfigCopy config;

  void Find(int line, const std::string& text) { report.findings.push_back({line, text}); }

  // Looks the setting up as the programs do; false when it is missing.
  bool LookUp(const Wanted& w, ConfigLookUp* found) {
    *found = InspectConfigValue(os, config, w.section, w.key);
    const std::string name = "[" + w.section + "] " + (w.key.empty() ? "the empty key" : w.key);
    const std::string near = found->near_miss.empty() ? "" : "; " + found->near_miss;
    switch (found->result) {
      case ConfigLookUp::kNoFile:
        return false;
      case ConfigLookUp::kNoSection:
        if (missing_sections.insert(UpperText(w.section)).second) {
          Find(0, "no section [" + w.section + "]: " + StopText(w.section_stops.empty() ? w.stops : w.section_stops) +
                      near);
        }
        return false;
      case ConfigLookUp::kNoKey:
        Find(found->section_line, name + " is missing: " + StopText(w.stops) + near);
        return false;
      case ConfigLookUp::kFound:
        break;
    }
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

  void CheckNumber(const ConfigLookUp& found, const Wanted& w) {
    int32_t value = 0;
    int position = 0;
    const std::string name = "[" + w.section + "] " + (w.key.empty() ? "the empty key" : w.key);
    if (!ParseNumber(found.value, &value, &position)) {
      // The door ends with 5 on a limit that is no number, the purge with 10.
      std::vector<Stop> stops = w.stops;
      for (Stop& s : stops) s.code = w.kind == Kind::kDays ? 10 : 5;
      std::string text = name + " reads \"" + found.value + "\", " + NotANumberReason(position) + ": " +
                         StopText(stops);
      if (w.key.empty()) {
        text += "; the classes without a name take the first line after [" + w.section +
                "] that has no key: put a line such as \"=10\" right after the header";
      }
      Find(found.line, text);
      return;
    }
    // The purge takes 0 to 65535, and -1 for 65535.
    if (w.kind == Kind::kDays && (value < -1 || value > 65535)) {
      Find(found.line, name + "=" + found.value + " is not 0 to 65535, nor -1: " + StopText(w.stops));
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

// A header line read as one, and the keys of the lines after it.
struct Header {
  int line;
  std::string name;
  std::vector<std::pair<std::string, std::string>> lines;  // key, value
};

// Every line whose key has blanks before or after it, and every header that
// is not read as one; the lines of [Language] that name languages and those
// of [Ports] that name lines.
void ScanLines(Checker& c, std::vector<std::string>* languages, std::vector<PortLine>* ports,
               std::vector<Header>* headers) {
  TextReader reader;
  if (reader.Open(c.os, c.file) != 0) return;
  std::string line, section;
  int line_no = 0;
  while (reader.ReadLine(&line)) {
    ++line_no;
    if (line.size() > 255) line.resize(255);
    if (line.empty() || line[0] == ';') continue;
    const std::string trimmed = Checker::Trim(line);
    if (line[0] == '[') {
      section = line.substr(1, line.size() >= 2 ? line.size() - 2 : 0);
      if (line.back() != ']') {
        c.Find(line_no, "\"" + line + "\" names the section \"" + section + "\": nothing may follow the \"]\"");
      } else {
        headers->push_back({line_no, section, {}});
      }
      continue;
    }
    if (!trimmed.empty() && trimmed[0] == '[') {
      c.Find(line_no, "\"" + line + "\" is no header: a header starts in the first column");
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string key = Checker::Trim(name);
    if (!headers->empty() && headers->back().name == section) {
      headers->back().lines.push_back({name, line.substr(equals + 1)});
    }
    if (!key.empty() && key != name) {
      c.Find(line_no, "\"" + line + "\": the blanks around the key belong to it, so it is no key " + key +
                          " (a program looking for " + key + " reads on into the next sections)");
    }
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

const char kEveryCaller[] = "the door (every caller)";

// How a program ends without the setting: the door, qmedit and qmpurge with
// 10 through the configuration reader; qmtool's commands that need the path
// with 1, unless their option gives it.
Stop StopOf(const ProgramKeys& p, const SettingKey& key) {
  const std::string who = p.who;
  if (who == "the door") return {10, kEveryCaller};
  if (who != "qmtool") return {10, who};
  if (std::string(key.key) == "LastUserPath") return {1, "qmtool's caller and lastuser commands without --lastuser"};
  return {1, "qmtool's account commands without --data"};
}

bool SameSetting(const SettingKey& a, const SettingKey& b, bool section_only) {
  return UpperText(a.section) == UpperText(b.section) && (section_only || UpperText(a.key) == UpperText(b.key));
}

// The programs that read a setting, named together in its finding, and whom
// its absence, or its section's, ends.
Wanted ProgramSetting(const SettingKey& wanted) {
  Wanted w{wanted.section, wanted.key, KindOf(wanted.key), "", {}, {}};
  for (const ProgramKeys& p : kPrograms) {
    for (size_t i = 0; i < p.count; ++i) {
      if (SameSetting(p.keys[i], wanted, true)) AddStop(&w.section_stops, StopOf(p, p.keys[i]));
      if (!SameSetting(p.keys[i], wanted, false)) continue;
      w.who += (w.who.empty() ? "" : ", ") + std::string(p.who);
      AddStop(&w.stops, StopOf(p, p.keys[i]));
    }
  }
  return w;
}

// Every setting a program needs.
void CheckProgramSettings(Checker& c) {
  for (const ProgramKeys& p : kPrograms) {
    for (size_t i = 0; i < p.count; ++i) c.Check(ProgramSetting(p.keys[i]));
  }
}

// Each privilege class's limits; its MaxBalance only when it is there.
void CheckClassLimits(Checker& c) {
  for (const char* section : {"MaxDeposit", "MaxWithdraw"}) {
    for (size_t index = 0; index < PrivilegeNames.size(); ++index) {
      const std::string key = PrivilegeNames[index];
      const std::string name = key.empty() ? "of the classes without a name" : "of class " + key;
      const std::string levels = key.empty() ? "0-15, 32-47, 192-207, 240-255"
                                             : std::to_string(index * 16) + "-" + std::to_string(index * 16 + 15);
      c.Check({section, key, Kind::kLimit, "the callers " + name + " (privilege " + levels + ")",
               {{10, "the door (the callers " + name + ", privilege " + levels + ")"}}, {{10, kEveryCaller}}});
    }
  }
  for (size_t index = 0; index < PrivilegeNames.size(); ++index) {
    const std::string key = PrivilegeNames[index];
    ConfigLookUp found = InspectConfigValue(c.os, c.config, "MaxBalance", key);
    if (found.result == ConfigLookUp::kFound && !found.value.empty()) {
      c.Check({"MaxBalance", key, Kind::kLimit, "the callers of that class",
               {{5, "the door (the callers of that class)"}}, {}});
    }
  }
}

// Optional: only a value that is there is checked. An empty value is no
// time-out, as no line is.
void CheckIdleMinutes(Checker& c) {
  ConfigLookUp idle = InspectConfigValue(c.os, c.config, "Options", "IdleMinutes");
  if (idle.result == ConfigLookUp::kFound && !idle.value.empty()) {
    int32_t minutes = 0;
    if (!ParseNumber(idle.value, &minutes) || minutes < 0) {
      c.Find(idle.line, "[Options] IdleMinutes=" + idle.value + " is no number of minutes: exit code 5 for the door");
    }
  }
}

// Optional: Yes in any letter case offers transfers; any other value is
// taken as No, which a misspelt Yes would not mean.
void CheckTransfers(Checker& c) {
  ConfigLookUp transfers = InspectConfigValue(c.os, c.config, "Options", "Transfers");
  if (transfers.result != ConfigLookUp::kFound) return;
  const std::string upper = UpperText(transfers.value);
  if (upper != "YES" && upper != "NO") {
    c.Find(transfers.line, "[Options] Transfers=" + transfers.value +
                               " is neither Yes nor No: the door offers no transfers");
  }
}

// Each language: LangNN of [Language] names the section of its texts. Lang00
// is checked even when no line names it. Returns the sections named, each
// once, there or not: the door looks them up.
std::vector<std::string> CheckLanguages(Checker& c, std::vector<std::string> language_keys) {
  if (std::find_if(language_keys.begin(), language_keys.end(),
                   [](const std::string& k) { return UpperText(k) == "LANG00"; }) == language_keys.end()) {
    language_keys.insert(language_keys.begin(), "Lang00");
  }
  std::vector<std::string> sections;
  std::vector<std::vector<std::string>> numbers;  // the languages of each section
  for (const std::string& lang_key : language_keys) {
    const std::string number = lang_key.substr(4);
    ConfigLookUp language;
    const Stop stop{10, "the door (the callers of language " + number + ")"};
    c.Check({"Language", lang_key, Kind::kLanguage, "the callers of language " + number, {stop}, {{10, kEveryCaller}}},
            &language);
    if (language.result != ConfigLookUp::kFound) continue;
    ++c.report.languages;
    const std::string& name = language.value;
    size_t at = 0;
    while (at < sections.size() && UpperText(sections[at]) != UpperText(name)) ++at;
    if (at == sections.size()) {
      sections.push_back(name);
      numbers.emplace_back();
    }
    ConfigLookUp first = InspectConfigValue(c.os, c.config, name, kLanguageTextKeys[0]);
    if (first.result == ConfigLookUp::kNoSection) {
      c.Find(language.line, lang_key + "=" + name + " names no section [" + name + "]: " + StopText({stop}));
      continue;
    }
    numbers[at].push_back(number);
  }
  for (size_t at = 0; at < sections.size(); ++at) {
    if (numbers[at].empty()) continue;
    const std::string whom = (numbers[at].size() == 1 ? "the callers of language " : "the callers of languages ") +
                             Listed(numbers[at]);
    for (const char* key : kLanguageTextKeys) {
      c.Check({sections[at], key, Kind::kText, whom, {{10, "the door (" + whom + ")"}}, {}});
    }
  }
  return sections;
}

// The sections some program reads, besides those the languages name.
const char* const kReadSections[] = {"Paths",    "Options",    "MaxDeposit", "MaxWithdraw",
                                     "MaxBalance", "Ports",    "Language",   "QMPurge"};

// The number of one-letter changes from a to b, letter case ignored.
size_t Distance(const std::string& a, const std::string& b) {
  const std::string x = UpperText(a), y = UpperText(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// What the door does without the optional section whose lines stand under
// an unread header instead: those lines are what the sysop meant.
std::string WithoutOptional(Checker& c, const std::string& section, const Header& header) {
  const std::string wanted = UpperText(section);
  std::vector<std::string> effects;
  if (wanted == "PORTS") {
    for (const auto& [key, value] : header.lines) {
      const std::string upper = UpperText(key);
      // The host record's port is a byte.
      if (upper.size() < 5 || upper.size() > 7 || upper.compare(0, 4, "PORT") != 0 ||
          upper.find_first_not_of("0123456789", 4) != std::string::npos || std::stoi(upper.substr(4)) > 255) {
        continue;
      }
      const std::string port = key.substr(4);
      const std::string device = DefaultLineDevice(std::stoi(port));
      std::vector<std::string> then;
      if (value == kStdioLine) then.push_back("its caller sees the door's console lines");
      if (!c.os.EntryExists(device)) then.push_back("it ends with exit code 1, as there is no " + device);
      effects.push_back("a door on port " + port + " opens " + device + ", not " + value +
                        (then.empty() ? "" : ": " + Listed(then)));
    }
  } else if (wanted == "MAXBALANCE") {
    for (const auto& entry : header.lines) {
      if (std::find_if(PrivilegeNames.begin(), PrivilegeNames.end(), [&](const char* name) {
            return UpperText(name) == UpperText(entry.first);
          }) != PrivilegeNames.end()) {
        effects.push_back("no class has a cap on its balance");
        break;
      }
    }
  } else if (wanted == "OPTIONS") {
    for (const auto& entry : header.lines) {
      if (UpperText(entry.first) != "IDLEMINUTES") continue;
      effects.push_back("the door has no idle time-out");
      break;
    }
  }
  if (effects.empty()) return "";
  std::string text = " Without it ";
  for (size_t i = 0; i < effects.size(); ++i) text += (i == 0 ? "" : "; ") + effects[i];
  return text;
}

// Every header some program reads: once, and by a name of a section read.
// Any other is named with the read section nearest to it, when that is near
// enough to be the one meant.
void CheckSections(Checker& c, const std::vector<Header>& headers, const std::vector<std::string>& languages) {
  std::vector<std::string> read(std::begin(kReadSections), std::end(kReadSections));
  read.insert(read.end(), languages.begin(), languages.end());
  auto first_header = [&](const std::string& name) {
    for (const Header& h : headers) {
      if (UpperText(h.name) == UpperText(name)) return &h;
    }
    return static_cast<const Header*>(nullptr);
  };
  for (const Header& h : headers) {
    const auto same = std::find_if(read.begin(), read.end(),
                                   [&](const std::string& r) { return UpperText(r) == UpperText(h.name); });
    if (same != read.end()) {
      const Header* first = first_header(h.name);
      if (first != &h) {
        c.Find(h.line, "[" + h.name + "] again: the programs read from the first [" + first->name + "], line " +
                           std::to_string(first->line) + ", and take the first line of each key after it");
      }
      continue;
    }
    std::string nearest = read.front();
    for (const std::string& r : read) {
      if (Distance(h.name, r) < Distance(h.name, nearest)) nearest = r;
    }
    const std::string unread = "[" + h.name + "]: no program reads this section";
    if (Distance(h.name, nearest) * 2 > std::max(h.name.size(), nearest.size())) {
      c.Find(h.line, unread);
      continue;
    }
    const bool optional = UpperText(nearest) == "PORTS" || UpperText(nearest) == "MAXBALANCE" ||
                          UpperText(nearest) == "OPTIONS";
    const std::string effect = optional && first_header(nearest) == nullptr ? WithoutOptional(c, nearest, h) : "";
    c.Find(h.line, unread + "; [" + nearest + "]?" + effect);
  }
}

}  // namespace

ConfigReport CheckConfigFile(Platform& os, const std::string& file) {
  Checker c{os, file, {}, {}, {}, ConfigCopy(file)};
  TextReader probe;
  const int error = probe.Open(os, file);
  if (error != 0) {
    c.Find(0, "cannot open " + file + ": " + ErrorText(error) + ": exit code 3 for every program");
    return c.report;
  }
  probe.Close();

  std::vector<std::string> language_keys;
  std::vector<PortLine> ports;
  std::vector<Header> headers;
  ScanLines(c, &language_keys, &ports, &headers);
  CheckPortDevices(c, ports);
  CheckProgramSettings(c);
  CheckClassLimits(c);
  CheckIdleMinutes(c);
  CheckTransfers(c);
  CheckSections(c, headers, CheckLanguages(c, language_keys));

  std::stable_sort(c.report.findings.begin(), c.report.findings.end(),
                   [](const ConfigFinding& a, const ConfigFinding& b) { return a.line < b.line; });
  return c.report;
}

}  // namespace quelm
