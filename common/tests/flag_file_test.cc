#include "common/flag_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include "common/exit.h"
#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::Exactly;
using testing::FlagFileLocked;
using testing::LiveFlagFile;

// A lock of the door on task, whose log lines the test keeps.
FlagLock DoorLock(uint8_t task, std::vector<std::string>* log) {
  FlagLock lock;
  lock.user.program = "quelm";
  lock.user.task = task;
  // Without this callback a removal is reported on the console instead, so tests that compare the
  // whole output depend on whether a log was passed.
  if (log != nullptr) lock.user.log = [log](const std::string& text) { log->push_back(text); };
  return lock;
}

// A sysop's lock waits up to 60 seconds instead of 10 and announces the wait. It has no log here,
// so a removal would go to the console.
FlagLock SysopLock(const std::string& program) {
  FlagLock lock;
  lock.user.program = program;
  lock.user.sysop = true;
  return lock;
}

// The pid is part of the expected line. It is right only in the process that took the lock, not in
// a child of EXPECT_EXIT.
std::string Pid() { return std::to_string(getpid()); }

TEST(FlagFileTest, OpenWritesTheHoldersLineAndHoldsTheLockUntilClose) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string path = dir.path() + "/";
  // The task is written in plain decimal, without padding to two digits, over the whole range of
  // uint8_t.
  for (uint8_t task : {7, 12, 0, 255}) {
    FlagLock lock = DoorLock(task, nullptr);
    FlagFile(os, lock, path, "OPEN");
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(testing::ReadFileBytes(dir / "Quelm.Flg"), "quelm " + std::to_string(task) + " " + Pid() + "\r\n");
    EXPECT_TRUE(FlagFileLocked(dir / "Quelm.Flg"));
    FlagFile(os, lock, path, "CLOSE");
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg"));
  }
  // SysopLock sets no task, hence the 0 in the line.
  FlagLock tool = SysopLock("qmtool");
  TakeFlagLock(os, tool, path);
  EXPECT_EQ(testing::ReadFileBytes(dir / "Quelm.Flg"), "qmtool 0 " + Pid() + "\r\n");
  ReleaseFlagLock(os, tool);
  // A free lock is taken at the first try, so not one wait may have been counted.
  EXPECT_EQ(os.slept_ms, 0);
}

// The operation names are compared with their case: "open" creates nothing and "close" releases
// nothing. A CLOSE acts on the caller's own lock object, so that of another FlagLock must not
// delete a file which the first one still holds.
TEST(FlagFileTest, OtherOperationsDoNothing) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string path = dir.path() + "/";
  FlagLock lock = DoorLock(1, nullptr);
  FlagFile(os, lock, path, "open");
  FlagFile(os, lock, path, "Open");
  EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg"));
  FlagFile(os, lock, path, "OPEN");
  FlagFile(os, lock, path, "close");
  FlagFile(os, lock, path, "");
  EXPECT_TRUE(lock.Held());
  EXPECT_TRUE(testing::PathExists(dir / "Quelm.Flg"));
  // A CLOSE of a lock not held leaves any file alone.
  FlagLock other = DoorLock(2, nullptr);
  FlagFile(os, other, path, "CLOSE");
  EXPECT_TRUE(testing::PathExists(dir / "Quelm.Flg"));
}

TEST(FlagFileTest, WaitsInStepsOf50MsWhileALiveProgramHoldsIt) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  // Any spelling of the name is the flag file.
  LiveFlagFile holder(dir / "QUELM.FLG", "quelm 3 4242");
  ASSERT_TRUE(holder.ok());
  std::vector<int> waits;
  // The fake platform passes the sum of all waits so far. The holder lets go at 3000 ms, which is
  // the 60th step of 50 ms, and the lock must be taken without another wait.
  os.on_sleep = [&](int total) {
    waits.push_back(total);
    if (total == 3000) holder.Release();
  };
  std::vector<std::string> log;
  FlagLock lock = DoorLock(5, &log);
  TakeFlagLock(os, lock, dir.path() + "/");
  ASSERT_EQ(waits.size(), 60u);
  for (size_t i = 0; i < waits.size(); ++i) EXPECT_EQ(waits[i], 50 * static_cast<int>(i + 1));
  EXPECT_EQ(testing::ReadFileBytes(dir / "Quelm.Flg"), "quelm 5 " + Pid() + "\r\n");
  // A file that its holder has released is no stale one, so nothing may be logged as removed.
  EXPECT_TRUE(log.empty());
}

struct StaleCase {
  const char* what;
  const char* bytes;      // the file's contents
  int64_t age_ms;         // how old it is when found
  int expected_wait_ms;   // before the lock is taken
  const char* logged;
};

TEST(FlagFileTest, AStaleFileIsRemovedLoggedAndReplacedAtOnce) {
  const StaleCase kCases[] = {
      {"a door's line", "quelm 4 777\r\n", 0, 0, "Removed a flag file left by quelm 4 777"},
      // The previous release's line: a running door's while younger than ten
      // seconds.
      {"a task number alone of long ago", "3\r\n", 10000, 0, "Removed a flag file left by 3"},
      {"a young task number alone", "3\r\n", 0, 10000, "Removed a flag file left by 3"},
      {"a control character", "qmedit\x1b[2J 0 9\r\n", 0, 0, "Removed a flag file left by qmedit?[2J 0 9"},
      {"an old empty file", "", 3000, 0, "Removed a flag file left by a program that wrote no line"},
      // Empty and young: perhaps a creator about to lock it; taken once it is
      // older than two seconds.
      {"a young empty file", "", 0, 2000, "Removed a flag file left by a program that wrote no line"},
  };
  for (const StaleCase& c : kCases) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    testing::WriteFileBytes(dir / "Quelm.Flg", c.bytes);
    // The file's age is its age when found plus the waits (its time, not the
    // clock: a file system's times may lag the clock by a few milliseconds).
    struct stat made;
    ASSERT_EQ(stat((dir / "Quelm.Flg").c_str(), &made), 0);
    os.wall_start_ms = int64_t{made.st_mtim.tv_sec} * 1000 + made.st_mtim.tv_nsec / 1000000 + c.age_ms;
    std::vector<std::string> log;
    FlagLock lock = DoorLock(6, &log);
    TakeFlagLock(os, lock, dir.path() + "/");
    EXPECT_GE(os.slept_ms, c.expected_wait_ms) << c.what;
    EXPECT_LE(os.slept_ms, c.expected_wait_ms + 50) << c.what;
    EXPECT_EQ(log, std::vector<std::string>{c.logged}) << c.what;
    EXPECT_EQ(testing::ReadFileBytes(dir / "Quelm.Flg"), "quelm 6 " + Pid() + "\r\n") << c.what;
    EXPECT_TRUE(FlagFileLocked(dir / "Quelm.Flg")) << c.what;
  }
}

int64_t ModifiedSeconds(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// A door of the previous release keeps its file for its lookup or its
// write-back, and then deletes it; a sysop's program waits for it.
TEST(FlagFileTest, APreviousReleasesDoorKeepsItsFlagFileUntilItDeletesIt) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string name = dir / "Quelm.Flg";
  testing::WriteFileBytes(name, "12\r\n");
  const int64_t made = ModifiedSeconds(name);
  os.on_sleep = [&](int total) {
    // Never marked: its age is what tells a running door from one gone.
    EXPECT_EQ(ModifiedSeconds(name), made);
    if (total == 2000) unlink(name.c_str());
  };
  std::vector<std::string> notices, log;
  FlagLock lock = SysopLock("qmtool");
  lock.user.log = [&](const std::string& text) { log.push_back(text); };
  lock.user.notice = [&](const std::string& text) { notices.push_back(text); };
  TakeFlagLock(os, lock, dir.path() + "/");
  EXPECT_EQ(os.slept_ms, 2000);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(notices, std::vector<std::string>{"qmtool: the account files are in use (" + name +
                                              " held by a door of the previous release on task 12); "
                                              "waiting up to 60 seconds"});
  EXPECT_EQ(testing::ReadFileBytes(name), "qmtool 0 " + Pid() + "\r\n");
}

// Another program is looking at a previous release's file (it holds the
// advisory lock for a moment): a waiter leaves no mark on it either.
TEST(FlagFileTest, AWaiterNeverMarksAPreviousReleasesFile) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string name = dir / "Quelm.Flg";
  LiveFlagFile looker(name, "4");
  const int64_t made = ModifiedSeconds(name);
  os.on_sleep = [&](int total) {
    EXPECT_EQ(ModifiedSeconds(name), made);
    if (total == 500) looker.Release();
  };
  FlagLock lock = DoorLock(1, nullptr);
  TakeFlagLock(os, lock, dir.path() + "/");
  EXPECT_EQ(os.slept_ms, 500);
}

TEST(FlagFileTest, WithoutALogTheRemovalGoesToTheConsole) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  testing::WriteFileBytes(dir / "Quelm.Flg", "quelm 2 55\r\n");
  FlagLock lock = SysopLock("qmtool");
  // The removal line goes to the console, which is compared through the child's error output. The
  // explicit Exit(0) ends the child once the lock is taken.
  EXPECT_EXIT(
      {
        TakeFlagLock(os, lock, dir.path() + "/");
        os.Exit(0);
      },
      ::testing::ExitedWithCode(0), Exactly("Removed a flag file left by quelm 2 55\n"));
}

// The lock decides, not the age: an empty file 5000 ms old would be stale if nobody had it locked.
// After 10 seconds the door gives up with code 10 and names the holder from the file's line, or
// says that no line has been written.
TEST(FlagFileTest, ALiveFileIsNeverTaken) {
  struct Live {
    const char* line;
    int64_t age_ms;
    const char* reason;
  };
  // Even an empty file of long ago stays while its holder has the lock.
  const Live kCases[] = {{"quelm 3 4242", 0, "held by quelm 3 4242"},
                         {"", 5000, "held by a program that has not written its line yet"}};
  for (const Live& c : kCases) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    os.wall_start_ms += c.age_ms;
    const std::string name = dir / "Quelm.Flg";
    LiveFlagFile holder(name, c.line);
    ASSERT_TRUE(holder.ok());
    FlagLock lock = DoorLock(1, nullptr);
    EXPECT_EXIT(TakeFlagLock(os, lock, dir.path() + "/"), ::testing::ExitedWithCode(10),
                Exactly("Unable to create FlagFile after 10 seconds. - [10]\n  " + name + ": " + c.reason + "\n"));
    // The attempt ran in a child, so the holder in this process must still have its file and its
    // lock.
    EXPECT_TRUE(FlagFileLocked(name));
  }
}

struct GiveUpCase {
  bool sysop;
  int limit_ms;
  const char* message;
};

// A directory can never become the flag file, so each kind of lock runs through its whole wait:
// 200 steps of 50 ms for a door, 1200 for a sysop's program.
TEST(FlagFileTest, GivesUpAfterItsWaitWithTheMessageAndTheReason) {
  const GiveUpCase kCases[] = {
      {false, 10000, "Unable to create FlagFile after 10 seconds. - [10]\n"},
      {true, 60000, "The account files stayed in use for 60 seconds - Exiting [10]\n"},
  };
  for (const GiveUpCase& c : kCases) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    // A directory of the name in any letter case counts, and is never removed.
    ASSERT_EQ(mkdir((dir / "quelm.flg").c_str(), 0755), 0);
    // Writes a marker into the compared output when the waits add up to the limit. The final
    // message has to follow it, so giving up early would make the text differ.
    os.on_sleep = [&](int total) {
      if (total == c.limit_ms) os.WriteStderr("waited " + std::to_string(total) + "\n");
    };
    FlagLock lock = c.sysop ? SysopLock("qmpurge") : DoorLock(1, nullptr);
    std::string expected = "waited " + std::to_string(c.limit_ms) + "\n" + c.message + "  " +
                           (dir / "quelm.flg") + ": Is a directory\n";
    // The notice comes when the wait begins, so it stands before the marker.
    if (c.sysop) {
      expected = "qmpurge: the account files are in use (" + (dir / "quelm.flg") +
                 " Is a directory); waiting up to 60 seconds\n" + expected;
    }
    EXPECT_EXIT(TakeFlagLock(os, lock, dir.path() + "/"), ::testing::ExitedWithCode(10), Exactly(expected));
    EXPECT_TRUE(testing::PathExists(dir / "quelm.flg"));
  }
}

// The holder lets go after 20 seconds, which is longer than a door would wait. By then there have
// been 400 waits, but the notice may have been given only once.
TEST(FlagFileTest, ASysopsProgramSaysOnceThatItWaits) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  LiveFlagFile holder(dir / "Quelm.Flg", "quelm 8 31337");
  os.on_sleep = [&](int total) {
    if (total == 20000) holder.Release();
  };
  std::vector<std::string> notices;
  FlagLock lock = SysopLock("qmedit");
  lock.user.notice = [&](const std::string& text) { notices.push_back(text); };
  TakeFlagLock(os, lock, dir.path() + "/");
  EXPECT_EQ(os.slept_ms, 20000);
  EXPECT_EQ(notices, std::vector<std::string>{"qmedit: the account files are in use (" + (dir / "Quelm.Flg") +
                                              " held by quelm 8 31337); waiting up to 60 seconds"});
  EXPECT_TRUE(lock.Held());
}

// A program that waits leaves its mark, so the holder can give it a turn.
TEST(FlagFileTest, TheHolderSeesThatAProgramWaited) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  FlagLock holder = SysopLock("qmpurge");
  TakeFlagLock(os, holder, dir.path() + "/");
  EXPECT_FALSE(FlagLockWaitedFor(os, holder));
  // Another program: the holder's way out is not its own.
  FakePlatform other(Output::kOnStderr);
  FlagLock door = DoorLock(4, nullptr);
  // The door gives up and its process is gone before the next check, so the mark has to outlast
  // the program that left it.
  EXPECT_EXIT(TakeFlagLock(other, door, dir.path() + "/"), ::testing::ExitedWithCode(10), "after 10 seconds");
  EXPECT_TRUE(FlagLockWaitedFor(os, holder));
  ReleaseFlagLock(os, holder);
  // With the lock given back there is no turn left to give, so the answer is false again.
  EXPECT_FALSE(FlagLockWaitedFor(os, holder));
}

// A waiter waits on the live holder's own lock: the holder lets go during
// the first wait, which then ends at once, without the rest of its 50 ms.
class ReleasedInTheWaitPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  int WaitForLock(File& file, bool shared, int timeout_ms) override {
    ++waits;
    holder->Release();
    return LinuxPlatform::WaitForLock(file, shared, timeout_ms);
  }
  std::unique_ptr<LiveFlagFile> holder;
  int waits = 0;
};

TEST(FlagFileTest, AWaiterIsWokenAsTheHolderLetsGo) {
  testing::TempDir dir;
  ReleasedInTheWaitPlatform os(Output::kOnStderr);
  os.holder = std::make_unique<LiveFlagFile>(dir / "Quelm.Flg", "qmpurge 0 4242");
  FlagLock lock = DoorLock(3, nullptr);
  TakeFlagLock(os, lock, dir.path() + "/");
  EXPECT_EQ(os.waits, 1);
  EXPECT_EQ(os.slept_ms, 0);
  EXPECT_EQ(testing::ReadFileBytes(dir / "Quelm.Flg"), "quelm 3 " + Pid() + "\r\n");
}

// After a holder gave the lock back for those that waited: its turn for
// them ends once one of them has been in and let go (seen at once), or once
// none waits on the waiting file any more; a waiter seen only by its mark
// has the whole time.
class DoorsTurnPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  // The door lets go while the holder waits for it.
  int WaitForLock(File& file, bool shared, int timeout_ms) override {
    if (!door) return FakePlatform::WaitForLock(file, shared, timeout_ms);
    door.reset();
    ++turns;
    return LinuxPlatform::WaitForLock(file, shared, timeout_ms);
  }
  std::unique_ptr<LiveFlagFile> door;
  int turns = 0;
};

TEST(FlagFileTest, TheWaitersTurnEndsOnceOneHasBeenIn) {
  struct Case {
    const char* what;
    bool on_waiting_file;
    int comes_in_ms;  // the waiter takes the lock then
    int gives_up_ms;  // the waiter leaves the waiting file then
    int turn_ms;
    int turns;
  };
  const Case kCases[] = {
      {"a waiter comes in", true, 3, 0, 3, 1},
      {"the waiter gives up", true, 0, 2, 2, 0},
      {"a waiter seen by its mark comes in", false, 4, 0, 4, 1},
      {"a waiter seen by its mark stays out", false, 0, 0, 100, 0},
  };
  for (const Case& c : kCases) {
    testing::TempDir dir;
    DoorsTurnPlatform os(Output::kOnStderr);
    int waiting = open((dir / "Quelm.Wtg").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(waiting, 0);
    if (c.on_waiting_file) {
      ASSERT_EQ(flock(waiting, LOCK_SH), 0);
    }
    os.on_sleep = [&](int total) {
      if (total == c.comes_in_ms) os.door = std::make_unique<LiveFlagFile>(dir / "Quelm.Flg", "quelm 1 77");
      if (total == c.comes_in_ms || total == c.gives_up_ms) {
        close(waiting);
        waiting = -1;
      }
    };
    LetWaitersIn(os, dir.path() + "/", 100);
    EXPECT_EQ(os.slept_ms, c.turn_ms) << c.what;
    EXPECT_EQ(os.turns, c.turns) << c.what;
    EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg")) << c.what;
    if (waiting >= 0) close(waiting);
  }
}

// A waiter of one user and a holder of another, each in a process of its own
// (uid 0 is root, 65534 nobody): the holder sees the waiter either way,
// though only root may set the time of another user's file.
TEST(FlagFileTest, TheHolderSeesAWaiterOfAnotherUser) {
  constexpr uid_t kNobody = 65534;
  struct Users {
    uid_t holder, waiter;
  };
  for (const Users& u : {Users{0, kNobody}, Users{kNobody, 0}}) {
    SCOPED_TRACE("holder " + std::to_string(u.holder) + ", waiter " + std::to_string(u.waiter));
    testing::TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    const std::string path = dir.path() + "/";
    int to_holder[2], from_holder[2], to_waiter[2], from_waiter[2];
    ASSERT_EQ(pipe(to_holder) | pipe(from_holder) | pipe(to_waiter) | pipe(from_waiter), 0);
    auto become = [](uid_t uid) {
      if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(97);
    };
    auto say = [](int fd, char c) {
      if (write(fd, &c, 1) != 1) _exit(98);
    };
    auto hear = [](int fd) {
      char c = 0;
      return read(fd, &c, 1) == 1 ? c : '?';
    };
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      become(u.holder);
      FakePlatform os(Output::kOnStderr);
      FlagLock lock = SysopLock("qmpurge");
      TakeFlagLock(os, lock, path);
      say(from_holder[1], FlagLockWaitedFor(os, lock) ? 'y' : 'n');
      hear(to_holder[0]);  // the waiter waits now
      say(from_holder[1], FlagLockWaitedFor(os, lock) ? 'y' : 'n');
      ReleaseFlagLock(os, lock);
      _exit(0);
    }
    EXPECT_EQ(hear(from_holder[0]), 'n');
    const pid_t waiter = fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
      become(u.waiter);
      FakePlatform os(Output::kOnStderr);
      os.on_sleep = [&](int total) {
        if (total != 50) return;
        say(from_waiter[1], 'w');
        hear(to_waiter[0]);  // the holder has gone
      };
      FlagLock lock = DoorLock(2, nullptr);
      TakeFlagLock(os, lock, path);
      ReleaseFlagLock(os, lock);
      _exit(0);
    }
    EXPECT_EQ(hear(from_waiter[0]), 'w');
    say(to_holder[1], 'c');
    EXPECT_EQ(hear(from_holder[0]), 'y');
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    say(to_waiter[1], 'g');
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {to_holder[0], to_holder[1], from_holder[0], from_holder[1], to_waiter[0], to_waiter[1],
                   from_waiter[0], from_waiter[1]}) {
      close(fd);
    }
  }
}

// The name is taken over by a new holder between the moment a program has
// locked a stale file and its removal: the new holder's file stays.
class ReplacingPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  int EntryInfo(const std::string& path, FileInfo* info) override {
    if (replace && path == name) {
      replace = false;
      unlink(name.c_str());
      next = std::make_unique<LiveFlagFile>(name, "quelm 8 8888");
    }
    return FakePlatform::EntryInfo(path, info);
  }
  std::string name;
  bool replace = true;
  std::unique_ptr<LiveFlagFile> next;
};

TEST(FlagFileTest, AStaleFileReplacedAfterItsLockIsNotTheOneRemoved) {
  testing::TempDir dir;
  ReplacingPlatform os(Output::kOnStderr);
  os.name = dir / "Quelm.Flg";
  testing::WriteFileBytes(os.name, "quelm 4 777\r\n");  // its door was killed
  os.on_sleep = [&](int total) {
    EXPECT_EQ(testing::ReadFileBytes(os.name), "quelm 8 8888\r\n");
    if (total >= 1000) os.next->Release();
  };
  std::vector<std::string> log;
  FlagLock lock = DoorLock(6, &log);
  TakeFlagLock(os, lock, dir.path() + "/");
  // The new holder's file is looked at again at once, then waited for.
  EXPECT_GE(os.slept_ms, 1000);
  EXPECT_LE(os.slept_ms, 1050);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(testing::ReadFileBytes(os.name), "quelm 6 " + Pid() + "\r\n");
}

// A missing directory will not appear by waiting, so this ends at once, with a message of its own
// rather than the one about 10 seconds.
TEST(FlagFileTest, CreateFailureNamesTheFileAndTheReason) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  FlagLock lock = DoorLock(1, nullptr);
  EXPECT_EXIT(TakeFlagLock(os, lock, dir.path() + "/missing/"), ::testing::ExitedWithCode(10),
              Exactly("Unable to create flag file - Exiting [10]\n  " + (dir / "missing/Quelm.Flg") +
                      ": No such file or directory (there is no directory " + (dir / "missing") + ")\n"));
}

// Release must notice that the name no longer leads to the file it created. Deleting by name alone
// would take away the next holder's file and let a third program in beside it. The reason is "No
// such file or directory", code 2, though a file of that name exists: the one missing is this
// lock's own.
TEST(FlagFileTest, ACloseWhoseFileWasRemovedByHandEndsWithCode2AndLeavesTheNextOne) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string name = dir / "Quelm.Flg";
  FlagLock lock = DoorLock(1, nullptr);
  TakeFlagLock(os, lock, dir.path() + "/");
  unlink(name.c_str());
  // Another program took the lock since: its file is not this program's.
  LiveFlagFile next(name, "quelm 2 99");
  EXPECT_EXIT(ReleaseFlagLock(os, lock), ::testing::ExitedWithCode(2),
              Exactly("Input/output error on " + name + ": No such file or directory - Exiting [2]\n"));
  EXPECT_EQ(testing::ReadFileBytes(name), "quelm 2 99\r\n");
}

struct WayOut {
  const char* what;
  std::function<void(Platform&)> leave;
  int code;
};

// None of these ways calls ReleaseFlagLock; the platform's exit has to do it. The parent looks for
// the file afterwards, because a process that merely ends deletes no files, so its absence shows
// that the release ran.
TEST(FlagFileTest, EveryWayOutReleasesAHeldLock) {
  const WayOut kWays[] = {
      {"exit", [](Platform& os) { os.Exit(0); }, 0},
      {"an input/output failure", [](Platform& os) { FailInputOutput(os, "the log", ENOSPC, 105); }, 105},
      {"a program's error exit", [](Platform& os) { ExitProgram(os, 4, {"ERROR"}); }, 4},
  };
  for (const WayOut& way : kWays) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    FlagLock lock = DoorLock(3, nullptr);
    EXPECT_EXIT(
        {
          TakeFlagLock(os, lock, dir.path() + "/");
          way.leave(os);
        },
        ::testing::ExitedWithCode(way.code), "")
        << way.what;
    EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg")) << way.what;
  }
}

// Children that each take the lock, check that nobody else is inside, stay a
// moment, and give it back. 0 when it went so; 3 when two were inside.
int LockAndHold(const std::string& path, int start_fd) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  char go;
  // Nothing is ever written to the pipe. The read returns 0 once every write end is closed, and
  // that is the starting signal; only a negative result is a failure.
  if (read(start_fd, &go, 1) < 0) return 99;
  LinuxPlatform os;  // real 50 ms waits
  FlagLock lock;
  // Appends to a file that all children share, so the parent can count the removals of all six
  // together.
  lock.user.log = [&](const std::string& text) {
    const int fd = open((path + "removals").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string line = text + "\n";
    if (write(fd, line.data(), line.size()) < 0) _exit(98);
    close(fd);
  };
  TakeFlagLock(os, lock, path);
  // O_EXCL makes the creation fail if the file exists, which means that another child is between
  // taking and releasing the lock.
  const int inside = open((path + "inside").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (inside < 0) return 3;
  close(inside);
  usleep(20000);
  // Has to come before the release: otherwise the next holder could still find the file and report
  // two inside where there was one.
  unlink((path + "inside").c_str());
  ReleaseFlagLock(os, lock);
  return 0;
}

TEST(FlagFileTest, ProgramsRacingForAStaleFileTakeTurns) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/";
  for (int round = 0; round < 5; ++round) {
    testing::WriteFileBytes(dir / "Quelm.Flg", "quelm 9 1\r\n");  // its door was killed
    // The children append to this file, so the lines of the round before must go. In the first
    // round there is none, and the failure does not matter.
    unlink((dir / "removals").c_str());
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The child has its own copy of the write end. If it stayed open, the child's read would
        // never see the end of the pipe.
        close(start[1]);
        // _exit leaves without running the destructors and exit handlers of the test program,
        // which the child only copied through fork.
        _exit(LockAndHold(path, start[0]));
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // all children start at once
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
    // One line only: the first to remove the stale file replaces it with a live one, and the other
    // five must wait for that instead of removing it.
    EXPECT_EQ(testing::ReadFileBytes(dir / "removals"), "Removed a flag file left by quelm 9 1\n") << round;
    EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg"));
  }
}

TEST(FlagFileTest, RacingCreatorsNeverBothSucceed) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/";
  for (int round = 0; round < 20; ++round) {
    // The first pipe starts the children together, the second keeps the winner alive. Both signal
    // by being closed, so each child must close its copies of both write ends.
    int start[2], finish[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(finish), 0);
    std::vector<pid_t> children;
    for (int task = 1; task <= 6; ++task) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        close(finish[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        char go;
        if (read(start[0], &go, 1) < 0) _exit(99);
        FakePlatform os;  // instant waits: a loser gives up with code 10
        FlagLock lock;
        lock.user.task = static_cast<uint8_t>(task);
        TakeFlagLock(os, lock, path);
        // The winner stays alive, holding the lock, until the losers are done.
        if (read(finish[0], &go, 1) < 0) _exit(99);
        ReleaseFlagLock(os, lock);
        _exit(0);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(finish[0]);
    close(start[1]);  // all children start at once
    // The winner is blocked on the second pipe, so the first five children to end have to be the
    // losers, each with code 10.
    for (int i = 0; i < 5; ++i) {
      int status = 0;
      ASSERT_GT(waitpid(-1, &status, 0), 0);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 10) << "round " << round;
    }
    // Lets the winner go on to release the lock and exit with 0.
    close(finish[1]);
    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    EXPECT_FALSE(testing::PathExists(dir / "Quelm.Flg"));
  }
}

}  // namespace
}  // namespace quelm
