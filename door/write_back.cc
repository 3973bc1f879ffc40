#include "door/account_files.h"

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "common/host_user_rec.h"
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
