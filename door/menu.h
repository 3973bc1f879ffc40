// The conversation with the caller: the status screen, the menu, the help.
#pragma once

#include "door/door_state.h"

namespace quelm {

// Turns of status screen, menu and choice until the caller chooses the exit
// entry or the carrier is lost (which discards every change of the run).
void RunMenu(DoorState& door);

// A caller who typed nothing for IdleMinutes at a prompt: StatusIdle on both
// screens, the log line "Caller idle, leaving", then the run ends as after
// the exit entry (write-back, exit code 0).
[[noreturn]] void LeaveIdleCaller(DoorState& door);

void ShowStatusScreen(DoorState& door);
void ShowHelpScreen(DoorState& door);

// The entry an answer selects (1 to count), by the first character without
// regard to a-z case, the last match winning; 0 when none matches.
int SelectEntry(const MenuDescriptor& menu, const std::string& answer);

}  // namespace quelm
