/*
 * Exercises TakeTaskLock on real files in temporary directories. A LiveTaskFile or a file written
 * beforehand plays the earlier door, and FakePlatform's slept_ms and on_sleep show how long the
 * call waits. A task is in use while its file is locked; the file's presence and text do not
 * count. After a successful take the file holds one line with the task and the process number. A
 * failed take ends the program with code 10, so it runs in a child process.
 */
#include "common/task_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::Exactly;
using testing::FakePlatform;
using testing::FlagFileLocked;
using testing::Output;

// The task number is not padded here as it is in the file name: task 7 gives "quelm 7" in the file
// QUELM07.TSK.
std::string Line(uint8_t task) { return "quelm " + std::to_string(task) + " " + std::to_string(getpid()) + "\r\n"; }

// A task file as a running door holds it: its line, and the lock until Die.
class LiveTaskFile {
 public:
  LiveTaskFile(const std::string& path, const std::string& line) {
    // flock belongs to the open file, not to the process, so this descriptor blocks another one
    // opened by the same process. That lets one test play both doors.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string bytes = line + "\r\n";
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0 || write(fd_, bytes.data(), bytes.size()) < 0) perror(path.c_str());
  }
  ~LiveTaskFile() { Die(); }
  // The door ends: the lock goes, the file stays.
  void Die() {
    if (fd_ >= 0) close(fd_);
    // Marks the descriptor as closed, so the destructor can call Die again without closing a
    // number since reused.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST(TaskFileTest, TheDoorHoldsItsTasksFileWhichStaysAfterTheRun) {
  struct Case {
    uint8_t task;
    const char* name;
  };
  for (const Case& c : {Case{7, "QUELM07.TSK"}, Case{0, "QUELM00.TSK"}, Case{123, "QUELM123.TSK"}}) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    {
      TaskLock lock;
      TakeTaskLock(os, lock, dir.path() + "/", c.task);
      EXPECT_TRUE(lock.Held());
      EXPECT_TRUE(FlagFileLocked(dir / c.name)) << c.name;
      EXPECT_EQ(testing::ReadFileBytes(dir / c.name), Line(c.task));
      // Held already: nothing more.
      TakeTaskLock(os, lock, dir.path() + "/", c.task);
    }
    EXPECT_FALSE(FlagFileLocked(dir / c.name));
    EXPECT_EQ(testing::ReadFileBytes(dir / c.name), Line(c.task));
    EXPECT_EQ(os.slept_ms, 0);
  }
}

TEST(TaskFileTest, AFileWhoseDoorIsGoneIsTakenAtOnce) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  // Any spelling is the task's file; a longer line of the dead door goes.
  testing::WriteFileBytes(dir / "quelm03.tsk", "quelm 3 1234567890 and more\r\n");
  TaskLock lock;
  TakeTaskLock(os, lock, dir.path() + "/", 3);
  EXPECT_EQ(os.slept_ms, 0);
  EXPECT_EQ(testing::ReadFileBytes(dir / "quelm03.tsk"), Line(3));
  // A second file in the other spelling would have a lock of its own, and two doors could then
  // hold one task.
  EXPECT_FALSE(testing::PathExists(dir / "QUELM03.TSK"));
  EXPECT_TRUE(FlagFileLocked(dir / "quelm03.tsk"));
}

// The line is written over the one before, which is gone whatever its length.
TEST(TaskFileTest, TheLineOfTheDoorBeforeIsReplacedWhole) {
  for (const char* before : {"", "q\r\n", "quelm 3 1\r\n", "quelm 3 1234567890 and more\r\nsecond line\r\n"}) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    testing::WriteFileBytes(dir / "QUELM03.TSK", before);
    TaskLock lock;
    TakeTaskLock(os, lock, dir.path() + "/", 3);
    EXPECT_EQ(testing::ReadFileBytes(dir / "QUELM03.TSK"), Line(3)) << before;
  }
}

TEST(TaskFileTest, ASecondDoorWaitsInStepsOf50MsAndTakesTheTaskWhenTheFirstEnds) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  LiveTaskFile first(dir / "QUELM05.TSK", "quelm 5 4242");
  std::vector<int> waits;
  int after = 0;
  os.on_sleep = [&](int total) {
    waits.push_back(total);
    // The lock goes during the 60th wait of 50 ms, so the next try succeeds and no 61st wait
    // follows.
    if (total == 3000) first.Die();
  };
  TaskLock lock;
  TakeTaskLock(os, lock, dir.path() + "/", 5, [&] { ++after; });
  ASSERT_EQ(waits.size(), 60u);
  for (size_t i = 0; i < waits.size(); ++i) EXPECT_EQ(waits[i], 50 * static_cast<int>(i + 1));
  EXPECT_EQ(after, 60);
  EXPECT_EQ(testing::ReadFileBytes(dir / "QUELM05.TSK"), Line(5));
}

TEST(TaskFileTest, ATaskHeldForTenSecondsEndsTheSecondDoorWithCode10AndChangesNothing) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string name = dir / "QUELM12.TSK";
  LiveTaskFile first(name, "quelm 12 4242");
  os.on_sleep = [&](int total) {
    // The child process cannot hand variables back, so it reports through standard error that the
    // wait reached 10000 ms before the exit.
    if (total == 10000) os.WriteStderr("waited 10000\n");
  };
  TaskLock lock;
  EXPECT_EXIT(TakeTaskLock(os, lock, dir.path() + "/", 12), ::testing::ExitedWithCode(10),
              Exactly("waited 10000\nTask 12 is in use by another door - Exiting [10]\n  " + name +
                      ": held by quelm 12 4242\n"));
  EXPECT_EQ(testing::ReadFileBytes(name), "quelm 12 4242\r\n");
  // The child shares the lock through its inherited descriptor; its exit does not release the lock
  // while this process keeps its own copy open.
  EXPECT_TRUE(FlagFileLocked(name));
}

TEST(TaskFileTest, AFileThatCannotBeOpenedEndsTheDoorWithItsReason) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  ASSERT_EQ(mkdir((dir / "QUELM01.TSK").c_str(), 0755), 0);
  // The link's target does not exist, so an open that followed the link with leave to create would
  // make it; the last check rules that out.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "QUELM02.TSK").c_str()), 0);
  struct Case {
    std::string data_path;
    uint8_t task;
    std::string detail;
  };
  const Case kCases[] = {
      {dir / "missing/", 1,
       (dir / "missing/QUELM01.TSK") + ": No such file or directory (there is no directory " + (dir / "missing") + ")"},
      {dir.path() + "/", 1, (dir / "QUELM01.TSK") + ": Is a directory"},
      // Never through a link.
      {dir.path() + "/", 2, (dir / "QUELM02.TSK") + ": Too many levels of symbolic links"},
  };
  for (const Case& c : kCases) {
    TaskLock lock;
    EXPECT_EXIT(TakeTaskLock(os, lock, c.data_path, c.task), ::testing::ExitedWithCode(10),
                Exactly("Unable to create flag file - Exiting [10]\n  " + c.detail + "\n"));
  }
  EXPECT_FALSE(testing::PathExists(dir / "elsewhere"));
}

// A task file made by another user, which this one may not write: it is made
// anew once its lock is held, so the line is this door's.
class NotWritablePlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    struct stat now;
    // Matches by inode rather than by name, so the new file under the same name can be opened.
    // Other modes pass through, and the refusal does not depend on real permissions, which root
    // would bypass.
    if (mode == OpenMode::kReadWriteFixed && stat(path.c_str(), &now) == 0 && now.st_ino == others_inode) {
      return EACCES;
    }
    return FakePlatform::OpenFile(path, mode, file);
  }
  ino_t others_inode = 0;
};

TEST(TaskFileTest, AFileOfAnotherUserIsMadeAnewUnderItsLock) {
  testing::TempDir dir;
  NotWritablePlatform os(Output::kOnStderr);
  const std::string name = dir / "QUELM04.TSK";
  testing::WriteFileBytes(name, "quelm 4 1\r\n");
  // Kept open, so the new file cannot get its inode.
  const int others = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat before;
  ASSERT_EQ(fstat(others, &before), 0);
  os.others_inode = before.st_ino;
  TaskLock lock;
  TakeTaskLock(os, lock, dir.path() + "/", 4);
  EXPECT_EQ(os.slept_ms, 0);
  struct stat after;
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  // A new inode shows that the file was replaced, not rewritten in place. The lock checked below
  // must be on the new file, since a later door opens it by name.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(testing::ReadFileBytes(name), Line(4));
  EXPECT_TRUE(FlagFileLocked(name));
  close(others);
}

}  // namespace
}  // namespace quelm
