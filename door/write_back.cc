#include "door/account_files.h"

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "common/host_user_rec.h"
#include "door/terminal/fossil_link.h"
#include "purge/generations.h"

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
  DoorLog(door, "end, Quelm 2.00 [4]");
  ExitProgram(*door.os, 4);
}

}  // namespace

void WriteBack(DoorState& door) {
  Platform& os = *door.os;
  Store& st = *door.st;
  SendToCaller(door.term, "[cls][home][yellow on blue][clreol][home][blink]Writing user record ...");
  WriteLocal(door.term, "[cls][home][yellow on blue][clreol][blink]Writing user record");
  // A caller who hung up before this point gets nothing written.
  EndOnStopSignal(door);

  TakeFlagFile(door);
  CompleteHalfFinishedMove(os, door.settings.QuelmData);
  const std::string data_name = BankDataName(door);
  const std::string index_name = BankIndexName(door);
  if (!OpenBankFiles(st, door.bank, data_name, kBankRecordLength, index_name, kBankKeyLength)) {
    const BankFilesFailure failure = FailedBankFile(st, door.bank, data_name, index_name);
    CloseBankFiles(st, door.bank);
    // Making the pair over an existing data file would wipe every account.
    if (FileExists(os, data_name)) {
      FailWriteBack(door, "ERROR - Could not open QUELM.DAT, QUELM.NDX - account not saved", failure);
    }
    if (!MakeBankFiles(st, door.bank, data_name, kBankRecordLength, index_name, kBankKeyLength)) {
      FailWriteBack(door, "ERROR - Could not Create QUELM.DAT, QUELM.NDX",
                    FailedBankFile(st, door.bank, data_name, index_name));
    }
  }
  std::string key = door.host.caller_name;
  StoreByKey(st, door.bank, door.account, key);
  CloseBankFiles(st, door.bank);
  ReleaseFlagFile(door);

  // Once the account is stored the host record must follow, or the minutes
  // would be in the account and in the call at once; a stop signal that came
  // meanwhile is obeyed after it.
  WriteHostUserRec(os, door.settings.LastUserPath, door.task, door.host);
  EndOnStopSignal(door);
}

}  // namespace quelm
