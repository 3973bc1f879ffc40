/*
 * Fills the run's data path, log file and default age limit from the configuration file that the
 * environment names. It has to run after ReadPurgeOption, whose OptionFound decides whether the
 * default counts, and before the account files are opened. A failure is told on the screen and
 * ends the program through EndPurge.
 */
#include "common/activity_log.h"
#include "common/config.h"
#include "common/detail.h"
#include "common/helpers.h"
#include "purge/purge_run.h"

namespace quelm {

void ReadPurgeSettings(PurgeRun& run) {
  PurgeState& state = run.state;
  if (!ConfigFileFromEnvironment(run.os, &state.ConfigFile)) {
    run.screen.WriteLine(std::string("\a\a\a") + kNoConfigVariableMessage);
    run.screen.WriteLine(VariableDetail(run.os, kConfigVariable));
    run.screen.WriteLine("Exiting - [15]");
    EndPurge(run, 15);
  }
  ConfigCopy config(state.ConfigFile);
  // File names are appended to this with no separator, so it has to be a complete prefix.
  state.DataPath = DirectoryPrefix(run.os, ReadConfigValue(run.os, config, "Paths", "QuelmData"));
  state.LogFile = ReadConfigValue(run.os, config, "QMPurge", "LogFile");
  // The log file and exit code are looked up when the error happens, not now. RunPurge clears this
  // hook again for a dry run.
  run.st.LogFatalError = [&run](const std::string& text) {
    AppendLog(run.os, run.state.LogFile, kPurgeLogId, text);
    AppendLog(run.os, run.state.LogFile, kPurgeLogId,
              std::string("end, QMPurge ") + kPurgeVersion + " [" + std::to_string(run.st.FatalExitCode) + "]");
  };
  const std::string days = ReadConfigValue(run.os, config, "QMPurge", "DaysInactive");

  // The whole setting is converted, and checked even when -D decides: a
  // default that is no age limit is an error the sysop should see.
  int32_t value = 0;
  int position = 0;
  if (!ParseNumber(days, &value, &position)) {
    run.screen.WriteLine("Error parseing daysInactive at position " + std::to_string(position));
    run.screen.WriteLine(
        SettingDetail(run.os, state.ConfigFile, "QMPurge", "DaysInactive", days, NotANumberReason(position)));
    run.screen.WriteLine("Exiting [10]");
    EndPurge(run, 10);
  }
  // Converted into a local, so checking the setting cannot overwrite the -D value: with -D30 and
  // DaysInactive 365 the limit stays 30.
  uint16_t limit = 0;
  if (!AgeLimitFromValue(value, &limit)) {
    run.screen.WriteLine("Age limit out of range: " + days);
    run.screen.WriteLine(
        SettingDetail(run.os, state.ConfigFile, "QMPurge", "DaysInactive", days, "not 0 to 65535, nor -1"));
    run.screen.WriteLine("Exiting [10]");
    EndPurge(run, 10);
  }
  if (!state.OptionFound) state.AgeLimit = limit;
}

}  // namespace quelm
