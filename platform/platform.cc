/*
 * Gives the plain seam's pass-through output, a lock wait for instant sleeps, and the ordered way
 * out.
 */
#include "platform/platform.h"

#include <cstdlib>

namespace quelm {

int ProgramSeam::Console(Platform& os, const std::string& bytes) { return os.PutConsole(bytes); }

int ProgramSeam::LocalScreen(Platform& os, const std::string& bytes) { return os.PutStdout(bytes); }

int ProgramSeam::Message(Platform& os, const std::string& bytes) { return os.PutStderr(bytes); }

int Platform::WaitForLock(File& file, bool shared, int timeout_ms) {
  SleepMs(timeout_ms);
  const int error = shared ? file.LockShared(false) : file.Lock(false);
  // Only a lock still held counts as a time-out; 0 and other errors pass unchanged.
  return error == EWOULDBLOCK ? kWaitTimedOut : error;
}

void Platform::UseSeam(ProgramSeam* seam) { seam_ = seam != nullptr ? seam : &plain_seam_; }

void Platform::Exit(int code) {
  // Ending may replace the code, so it must precede Finish.
  code = seam_->Ending(*this, code);
  Finish(code);
  std::exit(code);
}

}  // namespace quelm
