/*
 * Loads the caller's account by name before the menu starts. The flag file is held just for the
 * open, the search and the close, so the conversation that follows does not keep other tasks from
 * the account files.
 */
#include "door/account_files.h"

#include "door/terminal/fossil_link.h"
#include "door/transactions.h"
#include "store/account_pair.h"

namespace quelm {

std::string BankDataName(const DoorState& door) { return door.settings.QuelmData + kBankDataName; }
std::string BankIndexName(const DoorState& door) { return door.settings.QuelmData + kBankIndexName; }

void LookUpAccount(DoorState& door) {
  Platform& os = *door.os;
  Store& st = *door.st;
  SendToCaller(door.term, "[cls][home][yellow on blue][clreol][home][blink]Seeking User record");
  WriteLocal(door.term, "[home][yellow on blue][clreol][home][blink]Seeking User record");

  TakeFlagFile(door);
  bool found = false;
  BankFilesFailure failure;
  if (OpenAccountPair(st, door.bank, door.flag, door.settings.QuelmData, &failure)) {
    std::string key = door.host.caller_name;
    found = FindRecord(st, door.bank, door.account, key, true);
    CloseBankFiles(st, door.bank);
  }
  ReleaseFlagFile(door);
  EndOnStopSignal(door);

  // Without a record the caller starts from a default account that carries just the name; it stays
  // in memory unless a transaction sets account_changed.
  if (!found) {
    door.account = AccountRec();
    door.account.Name = door.host.caller_name;
  }

  // One clock reading serves both the new-day check and the LastUse of later transactions.
  door.lookup_stamp = StoreDateTimeFrom(os.Now());
  StartNewDay(door.account, door.lookup_stamp);

  SendText(door.term, " ... DONE");
  LocalWriteLine(door.term, " ... DONE");
  DoorLog(door, door.host.caller_name + " entering Quelm");
}

}  // namespace quelm
