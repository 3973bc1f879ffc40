#include "common/flag_file.h"

#include <cerrno>
#include <memory>

#include "common/exit.h"
#include "platform/text_file.h"

namespace quelm {
namespace {

constexpr int kWaits = 10;
constexpr int kWaitMs = 1000;

void TakeLock(Platform& os, const std::string& name, uint8_t task) {
  for (int waits = 0;; ++waits) {
    if (!os.EntryExists(name)) {
      std::unique_ptr<File> flag;
      int error = os.OpenFile(name, OpenMode::kCreateExclusive, &flag);
      if (error == 0) {
        error = AppendTextLine(*flag, std::to_string(task));
        if (error == 0) error = flag->Close();
        if (error != 0) FailInputOutput(os, name, error);
        return;
      }
      // Another door created it between the test and the creation: it holds
      // the lock, so wait as if it had been there all along.
      if (error != EEXIST) ExitProgram(os, 10, {"Unable to create flag file - Exiting [10]"});
    }
    if (waits == kWaits) ExitProgram(os, 10, {"Unable to create FlagFile after 10 seconds. - [10]"});
    os.SleepMs(kWaitMs);
  }
}

}  // namespace

void FlagFile(Platform& os, const std::string& path, const std::string& operation, uint8_t task) {
  const std::string name = path + kFlagFileName;
  if (operation == "OPEN") {
    TakeLock(os, name, task);
  } else if (operation == "CLOSE") {
    int error = os.DeleteFile(name);
    if (error != 0) FailInputOutput(os, name, error);
  }
}

}  // namespace quelm
