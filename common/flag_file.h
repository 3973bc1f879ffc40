// The flag file Quelm.Flg in the account-file directory: the one lock of the
// account files, taken by every program that opens, rolls back or moves them.
//
// The file is created exclusively; its creator then holds an advisory lock
// (flock) on it for as long as the file exists and writes one CR LF line:
// program, task and process id ("quelm 3 12345"). A program that finds the
// file and can take that advisory lock itself knows the holder is gone when
// the file holds its line or is older than two seconds (an empty younger one
// may be a creator that has not locked it yet): it deletes the file while it
// holds the lock, after checking that the name still refers to the file it
// locked, logs "Removed a flag file left by " and the line, and takes its own
// at once. A live flag file is never taken over or replaced.
//
// A file of the previous release holds the task number alone and no
// advisory lock: it is a running door's while it is younger than ten
// seconds, and stale once older.
//
// A program that waits for a live holder holds a shared advisory lock on the
// waiting file Quelm.Wtg beside it (made by the first to wait, and left
// there) and sets the flag file's modification time to 1970-01-01 00:00:00
// UTC where it may: its holder can tell that someone waits
// (FlagLockWaitedFor) and let it have a turn (LetWaitersIn). The lock tells
// it whoever owns the flag file, a waiter of another user included; the time
// stays after a waiter has given up. The waiter waits on the holder's own
// advisory lock, so it sees the holder let go at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quelm {

inline constexpr const char* kFlagFileName = "Quelm.Flg";
inline constexpr const char* kWaitingFileName = "Quelm.Wtg";

// Who takes the lock, and how it waits.
struct FlagFileUser {
  std::string program = "quelm";  // the first word of the file's line
  uint8_t task = 0;               // the door's task; 0 for the sysop's programs
  // The door waits up to 10 seconds with the door's messages; the sysop's
  // programs up to 60, with one notice, then their own message.
  bool sysop = false;
  // The program's log for the removal of a stale file; none: the console.
  std::function<void(const std::string& text)> log;
  // Where a sysop's program says once that it waits; none: standard error.
  std::function<void(const std::string& text)> notice;
  // Runs before the program ends because the wait ran out (exit code 10).
  std::function<void()> before_timeout;
  // A program's own first line when the file cannot be created and when the
  // wait runs out; empty: the shared text with "Exiting [10]".
  std::string create_message;
  std::string timeout_message;
  // Runs after each wait for a live holder; it may end the program.
  std::function<void()> after_wait;
};

struct FlagHold;

// One program's lock. Held from a successful take to its release; every way
// out through Platform::Exit releases a lock still held.
struct FlagLock {
  FlagFileUser user;
  std::shared_ptr<FlagHold> hold;  // the open, locked file while held
  bool Held() const;
};

// Takes the lock of the account files in data_path (a plain prefix, as
// "QuelmData" gives it). While a live holder has it, waits on its advisory
// lock in steps of at most 50 ms, so the wait ends as soon as the holder lets
// go. Ends the program with exit code 10 when the wait runs out or the file
// cannot be created; each message is followed by a line with the file's full
// name and the reason. Nothing when the lock is held already.
void TakeFlagLock(Platform& os, FlagLock& lock, const std::string& data_path);

// Deletes the file and gives the advisory lock up. Nothing when not held. A
// flag file that is gone or is no longer this program's (someone removed it
// by hand) ends the program as an input/output failure (exit code 2).
void ReleaseFlagLock(Platform& os, FlagLock& lock);

// True while the lock is held and another program has waited for it since
// it was taken.
bool FlagLockWaitedFor(Platform& os, const FlagLock& lock);

// Called by a holder that has just given the lock back because programs
// waited for it: returns once one of them has had its turn (taken the lock
// and let it go, seen at once), once none waits any more, and after
// limit_ms at most.
void LetWaitersIn(Platform& os, const std::string& data_path, int limit_ms);

// operation "OPEN": TakeFlagLock; "CLOSE": ReleaseFlagLock. Any other text,
// lower case included, does nothing.
void FlagFile(Platform& os, FlagLock& lock, const std::string& data_path, const std::string& operation);

// The holder's line of a flag file: up to its first CR or LF, at most 80
// characters; empty when it cannot be read.
std::string ReadFlagLine(Platform& os, const std::string& name);

// The same of an open lock file (a flag or task file), read through the
// handle; control characters become "?".
std::string HolderLineOf(File& file);

// The line a holder writes: program, task and process id.
std::string HolderLine(Platform& os, const std::string& program, uint8_t task);

// Two entries or handles of one file. While a handle of a file is open its
// inode is not given to another, so this is exact for a file held open.
bool IsSameFile(const FileInfo& a, const FileInfo& b);

}  // namespace quelm
