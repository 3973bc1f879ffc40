#include "door/account_files.h"

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "common/host_user_rec.h"
#include "door/transactions.h"
#include "door/terminal/fossil_link.h"
#include "store/account_pair.h"

namespace quelm {
namespace {

// The way out when the account cannot be stored: nothing has been written.
[[noreturn]] void FailWriteBack(DoorState& door, const std::string& message, const BankFilesFailure& failure) {
  CloseBankFiles(*door.st, door.bank);
  // Released before the messages, so a log that fails cannot leave it behind.
  ReleaseFlagFile(door);
  LocalWriteLine(door.term, message);
  WriteConsoleLine(*door.os, FileDetail(*door.os, failure.file, failure.error));
  DoorLog(door, message);
  DoorLog(door, std::string("end, Quelm ") + kDoorVersion + " [4]");
  ExitProgram(*door.os, 4);
}

}  // namespace

AccountRec MergedAccount(const AccountRec& stored, const DoorState& door) {
  AccountRec merged = stored;
  StartNewDay(merged, door.lookup_stamp);
  int64_t balance = int64_t{stored.Balance} + door.call_deposited - door.call_withdrawn;
  // The sysop may have lowered or raised the balance during the call.
  if (balance < 0) balance = 0;
  if (balance > INT32_MAX) balance = INT32_MAX;
  merged.Balance = static_cast<int32_t>(balance);
  merged.DepositedToday =
      static_cast<int16_t>(static_cast<uint16_t>(merged.DepositedToday + door.call_deposited));
  merged.WithdrawnToday =
      static_cast<int16_t>(static_cast<uint16_t>(merged.WithdrawnToday + door.call_withdrawn));
  merged.LastUse = door.lookup_stamp;
  return merged;
}

void WriteBack(DoorState& door) {
  Platform& os = *door.os;
  Store& st = *door.st;
  SendToCaller(door.term, "[cls][home][yellow on blue][clreol][home][blink]Writing user record ...");
  WriteLocal(door.term, "[cls][home][yellow on blue][clreol][blink]Writing user record");
  // A caller who hung up before this point gets nothing written.
  EndOnStopSignal(door);

  TakeFlagFile(door);
  BankFilesFailure failure;
  switch (OpenOrMakeAccountPair(st, door.bank, door.flag, door.settings.QuelmData, &failure)) {
    case PairOpened::kOpened:
    case PairOpened::kMade:
      break;
    case PairOpened::kOpenFailed:
      FailWriteBack(door, "ERROR - Could not open QUELM.DAT, QUELM.NDX - account not saved", failure);
    case PairOpened::kMakeFailed:
      FailWriteBack(door, "ERROR - Could not Create QUELM.DAT, QUELM.NDX", failure);
  }
  // The account as it is now, with this call's own changes on it; one that
  // is gone (deleted during the call) is stored from the door's copy.
  std::string key = door.host.caller_name;
  AccountRec stored;
  if (FindRecord(st, door.bank, stored, key, true)) door.account = MergedAccount(stored, door);
  key = door.host.caller_name;
  StoreByKey(st, door.bank, door.account, key);
  door.account_changed = false;
  CloseBankFiles(st, door.bank);
  ReleaseFlagFile(door);

  // Once the account is stored the host record must follow, or the minutes
  // would be in the account and in the call at once; a stop signal that came
  // meanwhile is obeyed after it.
  WriteHostUserRec(os, door.settings.LastUserPath, door.task, door.host);
  EndOnStopSignal(door);
}

}  // namespace quelm
