// A program's way out reached inside a test ends the test binary through
// exit(), and with code 0 CTest would count that as a pass. The handler turns
// such an end into a failure. Children a test forks (death tests, a run of a
// program's main in a child) end as they will: the check is for the process
// that runs the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const pid_t kTestProcess = getpid();

void FailAnExitDuringATest() {
  if (getpid() != kTestProcess) return;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  std::fprintf(stderr, "%s.%s ended the test program through exit()\n", test->test_suite_name(), test->name());
  std::fflush(stderr);
  _exit(1);
}

const bool kRegistered = std::atexit(FailAnExitDuringATest) == 0;

}  // namespace
