#include "common/task_file.h"

#include <cerrno>

#include "common/detail.h"
#include "common/exit.h"
#include "common/flag_file.h"
#include "common/helpers.h"

namespace quelm {
namespace {

constexpr int kRetryMs = 50;
constexpr int kWaitMs = 10000;
// The door's message for a lock it cannot make; the detail line names the
// task's file.
constexpr const char* kCannotMakeMessage = "Unable to create flag file - Exiting [10]";
// Tries in a row that find the name changed before one counts as a wait.
constexpr int kAgainAtOnce = 3;

enum class Try { kHeld, kBusy, kAgain };

// Opens the task file and tries its lock once. kHeld with the file in
// lock; kBusy with the holder's line when another door has it; kAgain when
// the name changed meanwhile. Other failures end the program.
Try TryTask(Platform& os, TaskLock& lock, const std::string& name, uint8_t task, std::string* holder) {
  std::unique_ptr<File> file;
  bool writable = true;
  int error = os.OpenFile(name, OpenMode::kReadWriteFixed, &file);
  if (error == ENOENT) {
    error = os.OpenFile(name, OpenMode::kCreateExclusive, &file);
    // Another door made it first: it is opened as any other.
    if (error == EEXIST) return Try::kAgain;
  } else if (error == EACCES) {
    // Made by another user: the lock is taken through a handle for reading,
    // then the file is made anew, so the holder's line can be written.
    writable = false;
    error = os.OpenFile(name, OpenMode::kRead, &file);
  }
  if (error == 0) error = file->Lock(false);
  if (error == EWOULDBLOCK) {
    *holder = HolderLineOf(*file);
    return Try::kBusy;
  }
  FileInfo mine, now;
  if (error == 0) error = file->Info(&mine);
  if (error != 0) ExitProgram(os, 10, {kCannotMakeMessage, FileDetail(os, name, error)});
  // Files are taken by name: one replaced between the open and the lock is
  // no longer the task's lock.
  if (os.EntryInfo(name, &now) != 0 || !IsSameFile(now, mine)) return Try::kAgain;
  if (!writable) {
    // Removed only while locked: a door that opened it finds the name
    // changed once it has its lock, and opens the new file.
    error = os.DeleteFile(name);
    if (error != 0) ExitProgram(os, 10, {kCannotMakeMessage, FileDetail(os, name, error)});
    return Try::kAgain;
  }
  // The line goes over the last holder's and the file is cut after it, never
  // to nothing: a file cut to nothing gives up its block, and on a file
  // system that discards freed blocks every door start would wait on the
  // disk for it. A holder's line is read up to its line end, so a reader
  // meanwhile sees one line or the other.
  const std::string line = HolderLine(os, "quelm", task) + "\r\n";
  error = file->WriteAt(0, line.data(), line.size());
  if (error == 0) error = file->Truncate(line.size());
  if (error != 0) FailInputOutput(os, name, error);
  lock.file = std::move(file);
  return Try::kHeld;
}

}  // namespace

std::string TaskFileName(uint8_t task) { return "QUELM" + TwoDigits(task) + ".TSK"; }

void TakeTaskLock(Platform& os, TaskLock& lock, const std::string& data_path, uint8_t task,
                  const std::function<void()>& after_wait) {
  if (lock.Held()) return;
  const std::string name = data_path + TaskFileName(task);
  std::string reason;
  int again = 0;
  for (int waited_ms = 0;;) {
    std::string holder;
    const Try result = TryTask(os, lock, name, task, &holder);
    if (result == Try::kHeld) return;
    if (result == Try::kBusy) {
      again = 0;
      reason = holder.empty() ? "held by a door that has not written its line yet" : "held by " + holder;
    } else if (++again < kAgainAtOnce) {
      // A name that changed is opened again at once.
      continue;
    } else if (reason.empty()) {
      reason = "replaced by another program each time it was taken";
    }
    if (waited_ms >= kWaitMs) {
      ExitProgram(os, 10, {"Task " + TwoDigits(task) + " is in use by another door - Exiting [10]",
                           PathDetail(os, name, reason)});
    }
    os.SleepMs(kRetryMs);
    if (after_wait) after_wait();
    waited_ms += kRetryMs;
    again = 0;
  }
}

}  // namespace quelm
