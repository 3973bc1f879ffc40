// qmtool lastuser: the fields of a last-user record as the door reads them.
#include <cstdio>

#include "common/clock.h"
#include "common/helpers.h"
#include "common/host_user_rec.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/locations.h"
#include "tools/messages.h"
#include "tools/names.h"

namespace quelm {
namespace {

// Prints one host user record as labelled lines of text. The command settles on a file name first,
// either the FILE argument or a name built from the task number and the last-user path, then loads
// the record and refuses a short one. Only a complete record reaches the describing function,
// which builds the whole text in memory before anything goes to standard output.
const char kLastUserHelp[] =
    "Usage: qmtool lastuser --task N [--lastuser PATH]\n"
    "       qmtool lastuser FILE\n"
    "\n"
    "Shows what the door reads from a host last-user record (record 0 of\n"
    "\"Lastus\" + two-digit task + \".Dat\"): the caller's name, the privilege and\n"
    "the key of its class in [MaxDeposit] and [MaxWithdraw], the language and\n"
    "its key in [Language], the display, menu style, prompt flags, screen\n"
    "width, line speed and port, and the end of the call with the minutes left\n"
    "now. Nothing is written.\n"
    "\n"
    "Options:\n"
    "  --task N           task (node) number, 0 to 255\n"
    "  --lastuser PATH    the directory of the last-user files (default: the\n"
    "                     setting LastUserPath in [Paths] of the file named by\n"
    "                     QUELM, with its task marks)\n"
    "  -h, --help         this text\n";

// Both options take a value. They belong together: the path is of use only when the file name is
// built from a task number.
const std::vector<OptionSpec> kLastUserOptions = {{"task", true}, {"lastuser", true}};

// Indexed directly by what DisplayModeOf returns, so that result must stay within 0 to 3.
const char* const kDisplayNames[] = {"", "plain text", "ANSI", "AVATAR"};

// Pads to four digits, so 17 gives 0x0011. The longest text is six characters and the closing
// zero, which fits the eight bytes.
std::string Hex16(uint16_t value) {
  char text[8];
  snprintf(text, sizeof text, "0x%04X", unsigned{value});
  return text;
}

// Pads the label to 18 columns so that the values line up. Only the label goes through the fixed
// buffer; the value is appended as a string and may have any length.
std::string Field(const char* label, const std::string& value) {
  char head[24];
  snprintf(head, sizeof head, "%-18s", label);
  return head + value + "\n";
}

// The record's fields, one a line, each with what the door makes of it.
std::string DescribeLastUser(Platform& os, const std::string& file_name, const HostUserRec& rec) {
  const uint8_t privilege = rec.Privilege();
  const std::string class_key = PrivilegeKey(privilege);
  const uint16_t display = rec.DisplayFlags();
  const uint16_t prompts = rec.PromptFlags();
  std::string out;
  out += Field("file", os.FullPath(file_name));
  // The count is of the bytes in the record, not of the characters shown: in a UTF-8 locale one
  // byte may be printed as several. The quotes make blanks at either end of the name visible.
  out += Field("name", "\"" + ShownName(os, rec.caller_name) + "\" (" + std::to_string(rec.caller_name.size()) +
                           " bytes; the account's key)");
  out += Field("privilege", std::to_string(privilege) + ": limits under the key " +
                                (class_key.empty() ? "that is empty (a line starting with \"=\")"
                                                   : "\"" + class_key + "\"") +
                                " in [MaxDeposit] and [MaxWithdraw]");
  out += Field("language", std::to_string(rec.LanguageNumber()) + ": key Lang" + TwoDigits(rec.LanguageNumber()) +
                               " in [Language]");
  out += Field("display", Hex16(display) + ": " + kDisplayNames[DisplayModeOf(display)]);
  out += Field("menu style bits", std::to_string(rec.MenuStyleBits()));
  // The two bits are tested separately: 0x0011 gives "single-key answers, time left shown in
  // prompts", and 0x0010 gives "answers end with Enter, time left shown in prompts".
  out += Field("prompt flags", Hex16(prompts) + ": " +
                                   ((prompts & 0x0001) ? "single-key answers" : "answers end with Enter") +
                                   ((prompts & 0x0010) ? ", time left shown in prompts" : ""));
  out += Field("screen width", std::to_string(rec.ScreenWidth()) + " columns");
  out += Field("line", rec.LineSpeed() == 0
                           ? "speed 0: a local call (port 255, the caller at the local keyboard)"
                           : std::to_string(rec.LineSpeed()) + " bit/s on port " + std::to_string(rec.port));
  out += Field("call minutes", std::to_string(rec.CallMinutes()));
  // The minutes left are worked out when the command runs, so the same file gives another number
  // later on.
  out += Field("call ends", UtcText(rec.CallEndTime()) + ": " + std::to_string(MinutesUntil(os, rec.CallEndTime())) +
                                " minutes left now");
  // The same tally as two readings, one of 16 and one of 32 bits.
  out += Field("deposit tally", std::to_string(rec.DepositTally()) + " (16 bits), " +
                                    std::to_string(rec.DepositTallyLong()) + " (32 bits)");
  return out;
}

}  // namespace

int RunLastUserCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  std::string error;
  if (!ParseArguments(args, kLastUserOptions, &parsed, &error)) return UsageError(os, "lastuser", error);
  // Answered before the other arguments are looked at, so --help works without a task or a file.
  if (parsed.help) {
    os.WriteStdout(kLastUserHelp);
    return 0;
  }
  std::string file_name;
  if (parsed.positional.size() > 1) {
    return UsageError(os, "lastuser", "unexpected argument '" + parsed.positional[1] + "'");
  }
  if (parsed.positional.size() == 1) {
    // A FILE already says everything the two options would, so either of them beside it is
    // refused.
    if (parsed.Has("task") || parsed.Has("lastuser")) {
      return UsageError(os, "lastuser", "give a FILE or --task N, not both");
    }
    file_name = parsed.positional[0];
  } else {
    if (!parsed.Has("task")) return UsageError(os, "lastuser", "--task N or a FILE is needed");
    long task = 0;
    // The range 0 to 255 is what lets the casts to uint8_t below keep the number unchanged.
    if (!ParseOptionNumber("task", parsed.Value("task"), 0, 255, &task, &error)) {
      return UsageError(os, "lastuser", error);
    }
    LocationResult where = FindLastUserPath(os, parsed, static_cast<uint8_t>(task));
    // Code 2 means that nothing says where the files are, which is a usage error with a hint to
    // the help; a bad configuration is refused with 1.
    if (!where.ok) return where.exit_code == 2 ? UsageError(os, "lastuser", where.error) : Refuse(os, where.error);
    file_name = HostUserFileName(where.path, static_cast<uint8_t>(task));
  }

  HostUserRec rec;
  const HostUserLoad load = LoadHostUserRec(os, file_name, OpenMode::kRead, &rec);
  // The errors are tested before the length, so that a failed open or read is not reported as a
  // short file.
  if (load.open_error != 0) return Refuse(os, "cannot open " + file_name + ": " + ErrorText(load.open_error));
  if (load.read_error != 0) return Refuse(os, "cannot read " + file_name + ": " + ErrorText(load.read_error));
  // The exit code 2 in this message is the door's; this command itself returns 1.
  if (load.got < rec.bytes.size()) {
    return Refuse(os, file_name + " holds " + std::to_string(load.got) + " bytes, less than one record of " +
                          std::to_string(rec.bytes.size()) + ": the door ends with exit code 2");
  }

  os.WriteStdout(DescribeLastUser(os, file_name, rec));
  return 0;
}

}  // namespace quelm
