#include "door/settings.h"

#include "common/detail.h"
#include "common/config.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "common/host_user_rec.h"
#include "door/door_state.h"
#include "door/run.h"

namespace quelm {
namespace {

constexpr size_t kMaxText80 = 80;
constexpr size_t kMaxEntry = 18;
constexpr size_t kMaxPath = 255;
constexpr size_t kLabelWidth = 36;
constexpr size_t kLabelLead = 32;

std::string Value(DoorState& door, const std::string& section, const std::string& key) {
  return ReadConfigValue(*door.os, door.config, section, key);
}

// One daily limit: the low 16 bits of the number, or exit code 5.
int16_t ReadLimit(DoorState& door, const char* section, const std::string& key, const char* what,
                  const char* shown_as) {
  int32_t value = 0;
  int position = 0;
  const std::string text = Value(door, section, key);
  if (!ParseNumber(text, &value, &position)) {
    ExitProgram(*door.os, 5,
                {std::string("ERROR - Cannot interpret maximum ") + what + " in Quelm.Ini",
                 SettingDetail(*door.os, door.settings.ConfigFile, section, key, text,
                               NotANumberReason(position)),
                 "Exiting - [5]"});
  }
  int16_t limit = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
  WriteConsoleLine(*door.os, std::string(shown_as) + std::to_string(limit));
  return limit;
}

// An optional number: false when the setting or its value is missing (the
// empty key can meet a line without "="); a value that is not a number, or
// is below lowest, ends the program with exit code 5.
bool ReadOptionalNumber(DoorState& door, const char* section, const std::string& key, const char* what,
                        int32_t lowest, int32_t* number) {
  std::string text;
  if (!ReadOptionalConfigValue(*door.os, door.config, section, key, &text) || text.empty()) {
    return false;
  }
  int position = 0;
  std::string reason;
  if (!ParseNumber(text, number, &position)) {
    reason = NotANumberReason(position);
  } else if (*number < lowest) {
    reason = "below " + std::to_string(lowest);
  } else {
    return true;
  }
  ExitProgram(*door.os, 5,
              {std::string("ERROR - Cannot interpret ") + what + " in Quelm.Ini",
               SettingDetail(*door.os, door.settings.ConfigFile, section, key, text, reason), "Exiting - [5]"});
}

// The port of the call (255 when local mode is forced) and its device. From
// here on the door knows whether its standard streams are the caller's line,
// so the start-up output held so far goes where it belongs, and a setting
// that ends the door further on is never told to the caller.
void FindCallerLine(DoorState& door) {
  CallerTerminal& t = door.term;
  t.port = door.local_mode_forced ? kLocalModePort : door.host.port;
  std::string device;
  if (!t.LocalMode() &&
      ReadOptionalConfigValue(*door.os, door.config, "Ports", "Port" + std::to_string(t.port), &device)) {
    t.line_device = device;
  }
  if (door.seam != nullptr) door.seam->ReleaseStartUpOutput(*door.os, t.LocalScreen());
}

// The settings file the QUELM variable names; unset or empty ends the door
// with exit code 15.
std::string ConfigFileNamed(Platform& os) {
  std::string file;
  if (!ConfigFileFromEnvironment(os, &file)) {
    ExitProgram(os, 15, {kNoConfigVariableMessage, VariableDetail(os, kConfigVariable), "Exiting - [15]"});
  }
  return file;
}

// [Paths], the host's last-user record between them, and the caller's line.
void ReadPathsAndCaller(DoorState& door) {
  Platform& os = *door.os;
  DoorSettings& s = door.settings;
  s.LogFile = CutText(ExpandTaskMarks(Value(door, "Paths", "LogFile"), door.task), kMaxPath);
  s.LastUserPath =
      DirectoryPrefix(os, CutText(ExpandTaskMarks(Value(door, "Paths", "LastUserPath"), door.task), kMaxPath));
  s.QuelmData = DirectoryPrefix(os, CutText(Value(door, "Paths", "QuelmData"), kMaxPath));
  // The task is held before its last-user record is read: a second door on
  // it ends without reading a record the first is about to write back, and
  // without touching the line, the log or the account files.
  TakeTaskLock(os, door.task_lock, s.QuelmData, door.task, [&door] { EndOnStopSignal(door); });
  WriteConsoleLine(os, "Reading " + s.LastUserPath + "Lastus" + TwoDigits(door.task) + ".dat");
  door.host = ReadHostUserRec(os, s.LastUserPath, door.task, s.LogFile);
  RefuseUnusableCall(os, s.LastUserPath, door.task, s.LogFile, door.host);
  FindCallerLine(door);
  WriteConsoleLine(os, "Finding database: " + s.QuelmData + "Quelm.Dat");
}

// The limits of the caller's class, and the idle time-out.
void ReadLimits(DoorState& door) {
  Platform& os = *door.os;
  DoorSettings& s = door.settings;
  const std::string key = PrivilegeKey(door.host.Privilege());
  s.MaxDeposit = ReadLimit(door, "MaxDeposit", key, "deposit", "Maximum Deposit : ");
  s.MaxWithdraw = ReadLimit(door, "MaxWithdraw", key, "withdrawal", "Maximum Withdrawal : ");
  int32_t number = 0;
  s.MaxBalance.reset();
  if (ReadOptionalNumber(door, "MaxBalance", key, "maximum balance", INT32_MIN, &number)) {
    s.MaxBalance = number;
    WriteConsoleLine(os, "Maximum Balance : " + std::to_string(number));
  }
  s.IdleMinutes = 0;
  if (ReadOptionalNumber(door, "Options", "IdleMinutes", "IdleMinutes", 0, &number)) s.IdleMinutes = number;
  std::string transfers;
  s.Transfers = ReadOptionalConfigValue(os, door.config, "Options", "Transfers", &transfers) &&
                UpperText(transfers) == "YES";
}

// An optional text of the language section, cut as the others, or its default.
std::string OptionalText(DoorState& door, const std::string& lang, const char* name, const char* default_text) {
  std::string value;
  return ReadOptionalConfigValue(*door.os, door.config, lang, name, &value) ? CutText(value, kMaxText80)
                                                                           : default_text;
}

void ReadTransferTexts(DoorState& door) {
  DoorSettings& s = door.settings;
  auto text = [&](const char* name, const char* default_text) {
    return OptionalText(door, s.Language, name, default_text);
  };
  s.HelpTransfer = text("HelpTransfer", kDefaultHelpTransfer);
  s.PromptTransferTo = text("PromptTransferTo", kDefaultPromptTransferTo);
  s.PromptTransfer = text("PromptTransfer", kDefaultPromptTransfer);
  s.ErrorNoSuchCaller = text("ErrorNoSuchCaller", kDefaultErrorNoSuchCaller);
  s.ErrorTransferSelf = text("ErrorTransferSelf", kDefaultErrorTransferSelf);
  s.StatusTransfer = text("StatusTransfer", kDefaultStatusTransfer);
}

// The caller's language and every text the door shows in it.
void ReadLanguageTexts(DoorState& door) {
  Platform& os = *door.os;
  DoorSettings& s = door.settings;
  s.Language = Value(door, "Language", "Lang" + TwoDigits(door.host.LanguageNumber()));
  const std::string& lang = s.Language;
  WriteConsoleLine(os, "Language : " + lang);

  auto text = [&](const char* name) { return CutText(Value(door, lang, name), kMaxText80); };
  WriteConsoleLine(os, "Reading menu info for " + lang);
  s.Menu.title = text("MenuTitle");
  s.Menu.prompt = text("PromptSelect");
  s.Menu.entries.clear();
  s.MenuActions.clear();
  auto entry = [&](MenuAction action, const std::string& value) {
    s.Menu.entries.push_back(CutText(value, kMaxEntry));
    s.MenuActions.push_back(action);
  };
  entry(MenuAction::kWithdraw, Value(door, lang, "MenuWithdraw"));
  entry(MenuAction::kDeposit, Value(door, lang, "MenuDeposit"));
  if (s.Transfers) entry(MenuAction::kTransfer, OptionalText(door, lang, "MenuTransfer", kDefaultMenuTransfer));
  entry(MenuAction::kExit, Value(door, lang, "MenuExit"));
  entry(MenuAction::kHelp, Value(door, lang, "MenuHelp"));
  s.Menu.count = static_cast<uint8_t>(s.Menu.entries.size());

  WriteConsoleLine(os, "Reading field descriptors for " + lang);
  s.FieldName = LabelText(Value(door, lang, "FieldName"));
  s.FieldRemain = LabelText(Value(door, lang, "FieldRemain"));
  s.FieldDeposit = LabelText(Value(door, lang, "FieldDeposit"));
  s.FieldWithdraw = LabelText(Value(door, lang, "FieldWithdraw"));
  s.FieldBalance = LabelText(Value(door, lang, "FieldBalance"));
  s.FieldMinutes = text("FieldMinutes");

  WriteConsoleLine(os, "Reading prompts for " + lang);
  s.PromptPressEnter = text("PromptPressEnter");
  s.PromptDeposit = text("PromptDeposit");
  s.PromptWithdraw = text("PromptWithdraw");

  WriteConsoleLine(os, "Reading help descriptions for " + lang);
  s.HelpWithdraw = text("HelpWithdraw");
  s.HelpDeposit = text("HelpDeposit");
  s.HelpExit = text("HelpExit");
  s.HelpHelp = text("HelpHelp");

  WriteConsoleLine(os, "Reading error messages for " + lang);
  s.ErrorBadNumber = text("ErrorBadNumber");
  s.ErrorExceedLimit = text("ErrorExceedLimit");
  s.ErrorNoTime = text("ErrorNoTime");
  s.ErrorBalanceFull = OptionalText(door, lang, "ErrorBalanceFull", kDefaultErrorBalanceFull);

  WriteConsoleLine(os, "Reading status messages for " + lang);
  s.StatusDeposit = text("StatusDeposit");
  s.StatusWithdraw = text("StatusWithdraw");
  s.StatusIdle = OptionalText(door, lang, "StatusIdle", kDefaultStatusIdle);
  if (s.Transfers) ReadTransferTexts(door);
}

}  // namespace

MenuAction ActionOf(const DoorSettings& s, int k) {
  if (k < 1 || static_cast<size_t>(k) > s.MenuActions.size()) return MenuAction::kNone;
  return s.MenuActions[static_cast<size_t>(k - 1)];
}

const std::string& EntryText(const DoorSettings& s, MenuAction action) {
  static const std::string kNone;
  for (size_t i = 0; i < s.MenuActions.size() && i < s.Menu.entries.size(); ++i) {
    if (s.MenuActions[i] == action) return s.Menu.entries[i];
  }
  return kNone;
}

std::string LabelText(const std::string& value) {
  std::string label = CutText(std::string(kLabelLead, ' ') + value, kMaxText80);
  return label.size() > kLabelWidth ? label.substr(label.size() - kLabelWidth) : label;
}

void ReadDoorSettings(DoorState& door) {
  Platform& os = *door.os;
  door.settings.ConfigFile = ConfigFileNamed(os);
  door.config = ConfigCopy(door.settings.ConfigFile);
  WriteConsoleLine(os, "Reading " + door.settings.ConfigFile);
  ReadPathsAndCaller(door);
  WriteConsoleLine(os, "Reading " + door.settings.ConfigFile);
  ReadLimits(door);
  ReadLanguageTexts(door);
}

}  // namespace quelm
