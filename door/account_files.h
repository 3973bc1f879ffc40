// The door's two visits to the account files: the lookup at start-up and the
// write-back at the end, each under the flag file and no longer than the file
// work itself.
#pragma once

#include "door/door_state.h"

namespace quelm {

// Finds the caller's account, or starts a new one in memory (never stored
// here), resets the day's counters on a new day and logs the caller's entry.
void LookUpAccount(DoorState& door);

// Stores the call's changes on the account as the files hold it then (making
// the account files only when no data file exists) and rewrites the host
// last-user record. An existing data file that cannot be opened is never
// made anew: the run ends with exit code 4 and nothing is written.
void WriteBack(DoorState& door);

// The stored account with the call's deposits and withdrawals added: the
// day's counters after the new-day rule, the balance kept within 0 and
// 2147483647, and the call's stamp as its last use.
AccountRec MergedAccount(const AccountRec& stored, const DoorState& door);

// The account files' names.
std::string BankDataName(const DoorState& door);
std::string BankIndexName(const DoorState& door);

}  // namespace quelm
