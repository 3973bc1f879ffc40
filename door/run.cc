/*
 * Drives the run from the first hook to the exit code. The store's hooks are set before anything
 * else can fail, the command line and settings come next, and the terminal is then built from them
 * before the line is opened. Lookup, menu and write-back follow, all working on the one DoorState.
 * FinishRun is also reached from an idle prompt, without returning to RunDoor.
 */
#include "door/run.h"

#include "common/exit.h"
#include "door/account_files.h"
#include "door/menu.h"
#include "door/terminal/fossil_link.h"

namespace quelm {
namespace {

// The caller's terminal as the host record describes it.
void SetUpTerminal(DoorState& door) {
  CallerTerminal& t = door.term;
  const HostUserRec& host = door.host;
  t.os = door.os;
  t.display_flags = host.DisplayFlags();
  t.menu_style_bits = host.MenuStyleBits();
  t.prompt_flags = host.PromptFlags();
  t.screen_width = host.ScreenWidth();
  // The callbacks keep a reference to door, which also owns the terminal; door must therefore stay
  // in place for as long as prompts can run.
  t.minutes_left = [&door] { return TimeLeft(door); };
  t.idle_minutes = door.settings.IdleMinutes;
  t.on_idle = [&door] { LeaveIdleCaller(door); };
  t.on_carrier_lost = [&door] { DiscardCallChanges(door); };
}

}  // namespace

void RunDoor(DoorState& door, const std::vector<std::string>& args) {
  Platform& os = *door.os;
  door.term.os = &os;
  os.CatchStopSignals();
  os.WriteStdout("\x1b[2J\x1b[H");
  WriteConsoleLine(os, "");
  door.account_changed = false;
  // Both hooks do the same clean-up, so a store error does not leave the flag file held against
  // other tasks.
  door.st->StoreErrorHook = [&door] { DoorStoreErrorHook(door); };
  door.st->BeforeKeyWait = [&door] { DoorStoreErrorHook(door); };
  // A journal set aside is told on standard error and in the log.
  door.st->Notice = [&door](const std::string& line) {
    door.os->WriteStderr(line + "\n");
    DoorLog(door, line);
  };

  ReadCommandLine(door, args);
  ReadDoorSettings(door);
  // Set after the settings are read, because DoorLog takes the log's name from them.
  door.st->LogFatalError = [&door](const std::string& text) { DoorLog(door, text); };
  SetUpTerminal(door);

  WriteConsoleLine(os, "Setting up FOSSIL");
  FossilInit(door.term);
  SetLine(door.term, door.host.LineSpeed(), 8, 'N', 1);
  SetFlowControl(door.term, true);

  LookUpAccount(door);
  RunMenu(door);
  FinishRun(door);
}

void FinishRun(DoorState& door) {
  // A call without a transaction, or one whose changes were discarded, skips the write-back.
  if (door.account_changed) WriteBack(door);
  DoorLog(door, std::string("END Quelm ") + kDoorVersion);
  SendToCaller(door.term, "[cls][cyan on black]");
  WriteLocal(door.term, "[cls][cyan on black]");
  ExitProgram(*door.os, 0);
}

}  // namespace quelm
