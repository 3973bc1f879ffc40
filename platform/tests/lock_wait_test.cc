// The wait for an advisory lock with a time limit, on real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/linux_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

std::unique_ptr<File> Opened(LinuxPlatform& os, const std::string& name) {
  std::unique_ptr<File> file;
  EXPECT_EQ(os.OpenFile(name, OpenMode::kRead, &file), 0);
  return file;
}

// Whether the other handle holds the lock, and in which form, against the
// form waited for.
TEST(LockWait, TakesAFreeOrCompatibleLockAndTimesOutOtherwise) {
  struct Case {
    const char* what;
    int holder;  // 0: none, 1: shared, 2: exclusive
    bool shared;
    int result;
  };
  const Case kCases[] = {
      {"free, shared", 0, true, 0},
      {"free, exclusive", 0, false, 0},
      {"shared holder, shared", 1, true, 0},
      {"shared holder, exclusive", 1, false, kWaitTimedOut},
      {"exclusive holder, shared", 2, true, kWaitTimedOut},
      {"exclusive holder, exclusive", 2, false, kWaitTimedOut},
  };
  for (const Case& c : kCases) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "lock", "");
    LinuxPlatform os;
    std::unique_ptr<File> holder = Opened(os, dir / "lock");
    if (c.holder == 1) {
      ASSERT_EQ(holder->LockShared(false), 0);
    } else if (c.holder == 2) {
      ASSERT_EQ(holder->Lock(false), 0);
    }
    std::unique_ptr<File> waiter = Opened(os, dir / "lock");
    EXPECT_EQ(os.WaitForLock(*waiter, c.shared, 5), c.result) << c.what;
    // Taken, it keeps the other form out.
    if (c.result == 0 && c.holder == 0) {
      EXPECT_EQ(holder->Lock(false), EWOULDBLOCK) << c.what;
    }
  }
}

// A holder that lets go ends a long wait at once: the wait returns with the
// lock, long before its limit.
TEST(LockWait, EndsWhenTheHolderLetsGo) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "lock", "");
  LinuxPlatform os;
  std::unique_ptr<File> holder = Opened(os, dir / "lock");
  ASSERT_EQ(holder->Lock(false), 0);
  std::unique_ptr<File> waiter = Opened(os, dir / "lock");
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    holder->Close();
  });
  EXPECT_EQ(os.WaitForLock(*waiter, true, 600000), 0);
  release.join();
}

// A stop signal that came before the wait is the program's to act on: the
// wait runs its time instead of ending at once, again and again.
TEST(LockWait, AStopThatCameBeforeDoesNotCutTheWaitShort) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "lock", "");
  EXPECT_EXIT(
      {
        LinuxPlatform os;
        std::unique_ptr<File> holder = Opened(os, dir / "lock");
        std::unique_ptr<File> waiter = Opened(os, dir / "lock");
        os.CatchStopSignals();
        raise(SIGTERM);
        const bool stopped = os.StopRequested();
        const bool held = holder->Lock(false) == 0;
        _exit(stopped && held && os.WaitForLock(*waiter, true, 20) == kWaitTimedOut ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quelm
