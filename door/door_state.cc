#include "door/door_state.h"

#include "common/activity_log.h"
#include "common/clock.h"
#include "common/flag_file.h"
#include "door/terminal/fossil_link.h"

namespace quelm {

int32_t TimeLeft(DoorState& door) {
  return MinutesLeft(*door.os, door.host.CallEndTime(), door.settings.LogFile);
}

void DoorLog(DoorState& door, const std::string& text) {
  AppendLog(*door.os, door.settings.LogFile, kDoorLogId, text);
}

void TakeFlagFile(DoorState& door) {
  FlagFile(*door.os, door.settings.QuelmData, "OPEN", door.task);
  door.flag_held = true;
}

void ReleaseFlagFile(DoorState& door) {
  // Cleared first: a failed delete ends the program, and nothing may try again.
  door.flag_held = false;
  FlagFile(*door.os, door.settings.QuelmData, "CLOSE", door.task);
}

void EndOnStopSignal(DoorState& door) {
  if (!door.os->StopRequested()) return;
  if (door.flag_held) ReleaseFlagFile(door);
  CarrierLost(door.term);
}

}  // namespace quelm
