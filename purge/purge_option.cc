#include "common/helpers.h"
#include "common/usage.h"
#include "purge/purge_run.h"

namespace quelm {

PurgeArgument KindOfArgument(const std::string& arg) {
  if (AsksForHelp({arg})) return PurgeArgument::kHelp;
  if (arg == "--version") return PurgeArgument::kVersion;
  if (arg == "-n" || arg == "--dry-run") return PurgeArgument::kDryRun;
  // The first character may be anything: -D, /d and xD all name the option.
  if (arg.size() >= 2 && (arg[1] == 'D' || arg[1] == 'd')) return PurgeArgument::kAgeLimit;
  // Anything else ignored would erase with the default age: --days=400 is no
  // age limit, --dry-run misspelt no dry run.
  return PurgeArgument::kRefused;
}

bool RefusedArgument(const std::vector<std::string>& args, std::string* refused) {
  for (const std::string& arg : args) {
    if (KindOfArgument(arg) != PurgeArgument::kRefused) continue;
    *refused = arg;
    return true;
  }
  return false;
}

bool AsksForDryRun(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (KindOfArgument(arg) == PurgeArgument::kDryRun) return true;
  }
  return false;
}

void ReadPurgeOption(PurgeRun& run, const std::vector<std::string>& args) {
  PurgeState& state = run.state;
  for (const std::string& arg : args) {
    if (KindOfArgument(arg) != PurgeArgument::kAgeLimit) continue;
    state.OptionFound = true;
    // The whole value is taken: -D1000 means 1000 days, not 100.
    const std::string value_text = arg.substr(2);
    int32_t value = 0;
    int position = 0;
    const bool converted = ParseNumber(value_text, &value, &position);
    const bool in_range = converted && AgeLimitFromValue(value, &state.AgeLimit);
    // Without a terminal the value is told only when it stops the run.
    if (!run.screen.plain() || !in_range)
      run.screen.WriteLine("      Purging user accounts more than " + value_text + " days old.");
    if (!converted) {
      // Going on with 0 would erase every account: stop before touching any.
      ShowFailure(run, "Error parsing -D parameter at position " + std::to_string(position));
      EndPurge(run, 10);
    }
    if (!in_range) {
      ShowFailure(run, "Age limit out of range: " + value_text);
      EndPurge(run, 10);
    }
  }
  if (!state.OptionFound)
    ShowProgress(run, "Purge parameter not found, Using default from config file.");
}

}  // namespace quelm
