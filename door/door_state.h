// Everything one run of the door holds, in one place: the command line, the
// settings, the caller's host record and account, and the caller's terminal.
// The program has one instance; every step of the run works on it.
#pragma once

#include <cstdint>
#include <string>

#include "common/config.h"
#include "common/flag_file.h"
#include "common/host_user_rec.h"
#include "common/task_file.h"
#include "common/usage.h"
#include "door/door_seam.h"
#include "door/settings.h"
#include "door/terminal/caller_terminal.h"
#include "door/terminal/markup.h"
#include "platform/platform.h"
#include "store/account_rec.h"
#include "store/bank_files.h"
#include "store/store.h"

namespace quelm {

// The door's version, in its screens and its log.
inline constexpr const char* kDoorVersion = kQuelmVersion;

struct DoorState {
  DoorState() = default;
  DoorState(const DoorState&) = delete;
  DoorState& operator=(const DoorState&) = delete;

  Platform* os = nullptr;
  // The door's own seam, whose start-up output the settings release; none in
  // a test that drives parts of the door.
  DoorSeam* seam = nullptr;
  Store* st = nullptr;

  uint8_t task = 0;
  bool local_mode_forced = false;
  // Set by every successful deposit or withdrawal; cleared when the carrier is
  // found lost, so nothing of the run is written back (DiscardCallChanges),
  // and once the account is stored.
  bool account_changed = false;
  // The call's own deposits and withdrawals: the write-back adds them to the
  // account as it is then, so what others changed meanwhile stays.
  uint32_t call_deposited = 0;
  uint32_t call_withdrawn = 0;
  MarkupText status_line;

  DoorSettings settings;
  // The configuration file, read once by ReadDoorSettings.
  ConfigCopy config;
  HostUserRec host;
  AccountRec account;
  // The clock at the lookup; every transaction stamps it into LastUse.
  StoreDateTime lookup_stamp;

  BankFiles bank;
  // The lock of the account files, held only while they are open.
  FlagLock flag;
  // The door's task, held for the whole run.
  TaskLock task_lock;

  CallerTerminal term;
};

// Whole minutes left in the call (ends the program on an unusable TZ).
int32_t TimeLeft(DoorState& door);

// The door's activity-log line.
void DoorLog(DoorState& door, const std::string& text);

// After a lost carrier: nothing of the call is written back, and when a
// deposit or withdrawal is given up so, the log says it.
void DiscardCallChanges(DoorState& door);

// Takes and releases the flag file (the lock of the account files).
void TakeFlagFile(DoorState& door);
void ReleaseFlagFile(DoorState& door);

// A stop signal (SIGHUP, SIGTERM, SIGINT) ends the run as a lost carrier,
// releasing the flag file first when it is held. Nothing when none came.
void EndOnStopSignal(DoorState& door);

}  // namespace quelm
