// The settings each program reads from the configuration file, for a check
// of the file (qmtool config). Each program's own reader reads them in its
// order, with its console lines between.
#pragma once

namespace quelm {

struct SettingKey {
  const char* section;
  const char* key;
};

// The texts of a language section, as the door reads them.
inline constexpr const char* kLanguageTextKeys[] = {
    "MenuTitle",      "PromptSelect",  "MenuWithdraw",     "MenuDeposit",   "MenuExit",      "MenuHelp",
    "FieldName",      "FieldRemain",   "FieldDeposit",     "FieldWithdraw", "FieldBalance",  "FieldMinutes",
    "PromptPressEnter", "PromptDeposit", "PromptWithdraw", "HelpWithdraw",  "HelpDeposit",   "HelpExit",
    "HelpHelp",       "ErrorBadNumber", "ErrorExceedLimit", "ErrorNoTime",  "StatusDeposit", "StatusWithdraw",
};

// The fixed settings of each program; the door also reads its class's key in
// [MaxDeposit] and [MaxWithdraw], a LangNN of [Language] and that language's
// texts.
inline constexpr SettingKey kDoorKeys[] = {{"Paths", "LogFile"}, {"Paths", "LastUserPath"}, {"Paths", "QuelmData"}};
inline constexpr SettingKey kEditorKeys[] = {{"Paths", "LogFile"}, {"Paths", "QuelmData"}};
inline constexpr SettingKey kPurgeKeys[] = {
    {"Paths", "QuelmData"}, {"QMPurge", "LogFile"}, {"QMPurge", "DaysInactive"}};
inline constexpr SettingKey kToolKeys[] = {{"Paths", "QuelmData"}, {"Paths", "LastUserPath"}};

}  // namespace quelm
