// The task file QUELMnn.TSK in the account-file directory: one door per task.
//
// A door holds an advisory lock (flock) on the file of its task for its whole
// run, and writes its line into it (program, task and process id, as in the
// flag file). The file stays after the run; the lock goes with the process,
// so a file whose holder is gone is taken at once. A second door for a held
// task waits as for the flag file, in steps of 50 ms for up to ten seconds,
// then ends with exit code 10 and changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quelm {

// "QUELM07.TSK" for task 7; the task in decimal from 100 on.
std::string TaskFileName(uint8_t task);

struct TaskLock {
  std::unique_ptr<File> file;  // open and locked while held
  bool Held() const { return file != nullptr; }
};

// Takes the task's file in data_path (a plain prefix, as "QuelmData" gives
// it) for the rest of the run. after_wait runs after each wait for a live
// holder and may end the program. Ends the program with exit code 10 when
// the wait runs out, or, with the flag file's message, when the file cannot
// be opened or made; each message is followed by its detail line. Nothing
// when the lock is held already.
void TakeTaskLock(Platform& os, TaskLock& lock, const std::string& data_path, uint8_t task,
                  const std::function<void()>& after_wait = nullptr);

}  // namespace quelm
