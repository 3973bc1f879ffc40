// The monotonic clock, for the guards and deadlines of programs that run the
// built programs (the pseudo-terminal harness, the crash trials). Never used
// to wait in a test: tests run on the fake clock.
#pragma once

#include <time.h>

namespace quelm::testing {

inline long MonotonicUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

inline long MonotonicMs() { return MonotonicUs() / 1000; }

}  // namespace quelm::testing
