/*
 * Builds a last-user record from command-line options and writes it to the file of the chosen
 * task. RunCallerCommand parses the arguments, ReadCallerOptions turns them into a CallerOptions,
 * and MakeCallerRecord copies that into the record. The task has to be read before the directory
 * is looked for, because FindLastUserPath takes it. Each step stops at its first error, so the
 * user gets one message, and the file is not touched until the options and the path have been
 * accepted.
 */
#include "tools/caller_record.h"

#include "common/clock.h"
#include "tools/arguments.h"
#include "tools/locations.h"
#include "tools/messages.h"
#include "tools/names.h"

namespace quelm {
namespace {

// One row of a name table. The value is a long so that it can go straight into the result of
// ParseNamedOrNumber.
struct NamedValue {
  const char* name;
  long value;
};

// These names must stay in lower case: ReadNamedOptions lowers the user's word but compares it
// with the name as it stands here.
const NamedValue kDisplays[] = {{"plain", kDisplayPlain}, {"ansi", kDisplayAnsi}, {"avatar", kDisplayAvatar}};
// Searched by ParseNamedOrNumber, which lowers both sides, so the user may write "Full" or "FULL"
// for 6.
const NamedValue kMenuStyles[] = {{"full", 6}, {"letters", 4}, {"title", 2}, {"hotkeys", 0}, {"none", 255}};

// Changes A to Z and leaves other bytes alone, whatever the locale: "AsstSysop" becomes
// "asstsysop".
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Privilege classes by the name their limits are keyed by: the lowest level
// of each.
std::vector<NamedValue> Privileges() {
  std::vector<NamedValue> classes;
  for (size_t i = 0; i < PrivilegeNames.size(); ++i) {
    // A class is 16 levels wide, so Normal at index 5 gives level 80. The index also counts the
    // classes without a name. Those are left out of the list, since an empty option text would
    // otherwise match one of them.
    if (*PrivilegeNames[i] != '\0') classes.push_back({PrivilegeNames[i], static_cast<long>(i * 16)});
  }
  return classes;
}

// A name from the table, or a number in [low, high].
template <typename Names>
bool ParseNamedOrNumber(const std::string& option, const std::string& text, const Names& names, long low,
                        long high, long* value, std::string* error) {
  // Names are tried before numbers, and the first match in table order wins.
  for (const NamedValue& named : names) {
    if (Lower(text) == Lower(named.name)) {
      *value = named.value;
      return true;
    }
  }
  // A leading minus counts as the start of a number, so "-5" goes to ParseOptionNumber with the
  // limits instead of getting the list of names. Empty text falls through to that list.
  if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
    return ParseOptionNumber(option, text, low, high, value, error);
  }
  *error = "--" + option + " takes ";
  for (const NamedValue& named : names) *error += Lower(named.name) + ", ";
  *error += "or a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + text + "'";
  return false;
}

// The help option is not listed although the command answers it: ParseArguments reports it in
// parsed.help.
const std::vector<OptionSpec> kCallerOptions = {
    {"task", true},     {"name", true},         {"privilege", true}, {"language", true},
    {"display", true},  {"menu-style", true},   {"prompt-flags", true}, {"width", true},
    {"speed", true},    {"port", true},         {"minutes", true},   {"lastuser", true},
};

}  // namespace

// The extern declaration in the header gives this const array external linkage. The defaults named
// in the text are set again in ReadNumberOptions, ReadNamedOptions and CallerOptions, so a change
// belongs in each of them.
const char kCallerHelp[] =
    "Usage: qmtool caller --task N --name NAME [options]\n"
    "\n"
    "Writes the host last-user file of a task, \"Lastus\" + two-digit task + \".Dat\",\n"
    "holding one 1083-byte record for a caller, so the door can be started for\n"
    "that caller without a BBS. An existing file is replaced.\n"
    "\n"
    "Options:\n"
    "  --task N           task (node) number, 0 to 255 (required)\n"
    "  --name NAME        the caller's name, 1 to 35 characters (required); in\n"
    "                     UTF-8 where the locale is UTF-8, written in code\n"
    "                     page 437 as the BBS writes it\n"
    "  --privilege P      privilege level 0 to 255, or a class name: Twit, Disgrace,\n"
    "                     Limited, Normal, Worthy, Privel, Favored, Extra, Clerk,\n"
    "                     AsstSysop, Sysop, Hidden (default Normal, level 80)\n"
    "  --language N       language number 0 to 255, selects LangNN (default 0)\n"
    "  --display MODE     plain, ansi or avatar (default ansi)\n"
    "  --menu-style S     menu style bits 0 to 255, or full (6), letters (4),\n"
    "                     title (2), hotkeys (0), none (255) (default full)\n"
    "  --prompt-flags N   prompt flags 0 to 65535: bit 0 (1) single-key answers,\n"
    "                     bit 4 (16) time left shown in prompts (default 0)\n"
    "  --width N          screen width in columns, 0 to 255 (default 80)\n"
    "  --speed N          line speed in bit/s, 0 to 65535; 0 is a local call\n"
    "                     (default 0)\n"
    "  --port N           FOSSIL port number of the call, 0 to 255 (default 0;\n"
    "                     not used in a local call)\n"
    "  --minutes N        minutes left in the call, 0 to 32767 (default 60); the\n"
    "                     end time is counted from now on the system's UTC clock,\n"
    "                     as the door counts it\n"
    "  --lastuser PATH    the directory of the last-user files (default: the\n"
    "                     setting LastUserPath in [Paths] of the file named by\n"
    "                     QUELM, with its task marks)\n"
    "  -h, --help         this text\n";

// Reads no clock: the end time comes in as an argument, so the same input gives the same record.
HostUserRec MakeCallerRecord(const CallerOptions& caller, int32_t call_end_time) {
  HostUserRec rec;
  rec.SetUserName(caller.name);
  rec.SetPrivilege(caller.privilege);
  rec.SetMenuStyleBits(caller.menu_style_bits);
  rec.SetLanguageNumber(caller.language);
  rec.SetDisplayFlags(caller.display_flags);
  rec.SetScreenWidth(caller.screen_width);
  rec.SetPromptFlags(caller.prompt_flags);
  rec.SetLineSpeed(caller.line_speed);
  rec.SetPortNumber(caller.port);
  // The option parser keeps minutes within 0 to 32767, which fits. Another caller must keep to
  // 65535 at most, as 65536 would become 0.
  rec.SetCallMinutes(static_cast<uint16_t>(caller.minutes));
  rec.SetCallEndTime(call_end_time);
  // Comes last because it works on the record itself, so the fields above must already be set.
  DeriveHostUserValues(&rec);
  return rec;
}

namespace {

// The options given as numbers; false with a message for one out of range.
bool ReadNumberOptions(const Arguments& parsed, CallerOptions* caller, std::string* error) {
  struct NumberOption {
    const char* name;
    long low, high;
    long value;
  };
  // The rows are read back by position below, so their order must match the indexes 0 to 6. The
  // fourth number is the default, which stays when the option is not given.
  NumberOption numbers[] = {
      {"task", 0, 255, 1},        {"language", 0, 255, 0}, {"prompt-flags", 0, 65535, 0},
      {"width", 0, 255, 80},      {"speed", 0, 65535, 0},  {"port", 0, 255, 0},
      {"minutes", 0, 32767, 60},
  };
  for (NumberOption& n : numbers) {
    if (parsed.Has(n.name) && !ParseOptionNumber(n.name, parsed.Value(n.name), n.low, n.high, &n.value, error)) {
      return false;
    }
  }
  // The limits in the table make these casts lossless. The caller is filled after the whole loop,
  // so a bad number leaves these fields as they were.
  caller->task = static_cast<uint8_t>(numbers[0].value);
  caller->language = static_cast<uint8_t>(numbers[1].value);
  caller->prompt_flags = static_cast<uint16_t>(numbers[2].value);
  caller->screen_width = static_cast<uint8_t>(numbers[3].value);
  caller->line_speed = static_cast<uint16_t>(numbers[4].value);
  caller->port = static_cast<uint8_t>(numbers[5].value);
  caller->minutes = static_cast<int32_t>(numbers[6].value);
  return true;
}

// The options given by name (a number will do for two of them); false with
// a message for one that names nothing.
bool ReadNamedOptions(const Arguments& parsed, CallerOptions* caller, std::string* error) {
  // Held as long for the parser and narrowed at the end, once all three options have been
  // accepted.
  long privilege = 80, display = kDisplayAnsi, menu_style = 6;
  if (parsed.Has("privilege") &&
      !ParseNamedOrNumber("privilege", parsed.Value("privilege"), Privileges(), 0, 255, &privilege, error)) {
    return false;
  }
  // Not done with ParseNamedOrNumber, because a number is not accepted for the display mode.
  if (parsed.Has("display")) {
    bool known = false;
    for (const NamedValue& d : kDisplays) {
      if (Lower(parsed.Value("display")) == d.name) {
        display = d.value;
        known = true;
      }
    }
    if (!known) {
      *error = "--display takes plain, ansi or avatar, not '" + parsed.Value("display") + "'";
      return false;
    }
  }
  if (parsed.Has("menu-style") &&
      !ParseNamedOrNumber("menu-style", parsed.Value("menu-style"), kMenuStyles, 0, 255, &menu_style, error)) {
    return false;
  }
  caller->privilege = static_cast<uint8_t>(privilege);
  caller->display_flags = static_cast<uint16_t>(display);
  caller->menu_style_bits = static_cast<uint8_t>(menu_style);
  return true;
}

// The whole command line as a caller; false with a message for the usage
// error.
bool ReadCallerOptions(Platform& os, const Arguments& parsed, CallerOptions* caller, std::string* error) {
  if (!parsed.positional.empty()) {
    *error = "unexpected argument '" + parsed.positional[0] + "'";
    return false;
  }
  // Tested with Has rather than by value, because CallerOptions already holds task 1 and could not
  // show that the option was left out.
  if (!parsed.Has("task")) {
    *error = "--task N is required";
    return false;
  }
  if (!parsed.Has("name")) {
    *error = "--name NAME is required";
    return false;
  }
  if (!NameFromCommandLine(os, parsed.Value("name"), &caller->name, error)) return false;
  // The length is taken after NameFromCommandLine has converted the name, so it counts the bytes
  // that go into the record, not those typed.
  if (caller->name.empty() || caller->name.size() > HostUserRec::kLongestUserName) {
    *error = "--name needs 1 to 35 characters";
    return false;
  }
  return ReadNumberOptions(parsed, caller, error) && ReadNamedOptions(parsed, caller, error);
}

}  // namespace

int RunCallerCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args, kCallerOptions, &parsed, &error)) return UsageError(os, "caller", error);
  // Answered before the options are checked, so help can be had without --task and --name.
  if (parsed.help) {
    os.WriteStdout(kCallerHelp);
    return 0;
  }
  CallerOptions caller;
  if (!ReadCallerOptions(os, parsed, &caller, &error)) return UsageError(os, "caller", error);

  LocationResult where = FindLastUserPath(os, parsed, caller.task);
  // Exit code 2 means the user gave no usable place, which is answered as a usage error; other
  // failures are refused with the message alone.
  if (!where.ok) return where.exit_code == 2 ? UsageError(os, "caller", where.error) : Refuse(os, where.error);

  // The end time is taken here, after the checks, so that it is counted from just before the file
  // is written.
  const HostUserRec rec = MakeCallerRecord(caller, CallEndTimeFromNow(os, caller.minutes));
  const std::string file_name = HostUserFileName(where.path, caller.task);
  // The result is 0 on success, else an error number that ErrorText puts into words.
  const int result = WriteHostUserFile(os, file_name, OpenMode::kCreate, rec);
  if (result != 0) return Refuse(os, "cannot write " + file_name + ": " + ErrorText(result));
  os.WriteStdout("Wrote " + file_name + ": " + ShownName(os, caller.name) + ", " + std::to_string(caller.minutes) +
                 " minutes left\n");
  return 0;
}

}  // namespace quelm
