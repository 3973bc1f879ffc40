/*
 * Takes the local-mode switch and the task from the arguments in one pass, a later task switch
 * overriding an earlier one, then gives the final task to the seam for its console lines.
 */
#include "door/run.h"

#include "common/exit.h"
#include "common/helpers.h"
#include "door/terminal/markup.h"

namespace quelm {

void ReadCommandLine(DoorState& door, const std::vector<std::string>& args) {
  Platform& os = *door.os;
  WriteConsoleLine(os, "Reading command line");
  bool task_given = false;
  for (const std::string& arg : args) {
    // A switch letter needs a second character; on an empty argument the substr below would throw.
    if (arg.size() < 2) continue;
    // The first character is the switch sign of any kind: -T5, /t5, xt5.
    const char letter = UpperText(arg.substr(1, 1))[0];
    if (letter == 'K') {
      door.local_mode_forced = true;
      WriteConsoleLine(os, "Local Mode Forced by Command line switch");
    } else if (letter == 'T') {
      const std::string text = CutText(arg.substr(2), 4);
      WriteConsoleLine(os, "Setting task to " + text);
      int32_t value = 0;
      if (!ParseNumber(text, &value)) ExitProgram(os, 3, {"Error reading task from command line [3]"});
      // Only the low eight bits are kept: 255 stays 255, 300 becomes 44.
      door.task = static_cast<uint8_t>(static_cast<uint32_t>(value));
      task_given = true;
    }
  }
  if (!task_given) {
    WriteConsoleLine(os, "Parameter -tx not found, using default -t0");
    door.task = 0;
  }
  if (door.seam != nullptr) door.seam->SetTask(door.task);
}

}  // namespace quelm
