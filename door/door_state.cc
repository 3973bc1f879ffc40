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

void DiscardCallChanges(DoorState& door) {
  if (!door.account_changed) return;
  door.account_changed = false;
  DoorLog(door, "Carrier lost - the call's changes are not saved");
}

void TakeFlagFile(DoorState& door) {
  door.flag.user.program = "quelm";
  door.flag.user.task = door.task;
  door.flag.user.log = [&door](const std::string& text) { DoorLog(door, text); };
  // A stop signal while another door holds the files ends the run at once,
  // as a lost carrier, instead of running out the remaining waits.
  door.flag.user.after_wait = [&door] { EndOnStopSignal(door); };
  FlagFile(*door.os, door.flag, door.settings.QuelmData, "OPEN");
}

void ReleaseFlagFile(DoorState& door) {
  FlagFile(*door.os, door.flag, door.settings.QuelmData, "CLOSE");
}

void EndOnStopSignal(DoorState& door) {
  if (!door.os->StopRequested()) return;
  ReleaseFlagFile(door);
  CarrierLost(door.term);
}

}  // namespace quelm
