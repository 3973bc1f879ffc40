#include "common/helpers.h"
#include "purge/purge_run.h"

namespace quelm {

void ReadPurgeOption(PurgeRun& run, const std::vector<std::string>& args) {
  PurgeState& state = run.state;
  for (const std::string& arg : args) {
    // The first character may be anything: -D, /d and xD all name the option.
    if (arg.size() < 2 || (arg[1] != 'D' && arg[1] != 'd')) continue;
    state.OptionFound = true;
    // The whole value is taken: -D1000 means 1000 days, not 100.
    const std::string value_text = arg.substr(2);
    int32_t value = 0;
    int position = 0;
    bool converted = ParseNumber(value_text, &value, &position);
    run.screen.WriteLine("      Purging user accounts more than " + value_text + " days old.");
    if (!converted) {
      // Going on with 0 would erase every account: stop before touching any.
      ShowProgress(run, "Error parsing -D parameter at position " + std::to_string(position));
      EndPurge(run, 10);
    }
    if (!AgeLimitFromValue(value, &state.AgeLimit)) {
      ShowProgress(run, "Age limit out of range: " + value_text);
      EndPurge(run, 10);
    }
  }
  if (!state.OptionFound)
    ShowProgress(run, "Purge parameter not found, Using default from config file.");
}

}  // namespace quelm
