#include "common/flag_file.h"

#include <cerrno>
#include <memory>

#include "common/detail.h"
#include "common/exit.h"
#include "platform/text_file.h"

namespace quelm {

struct FlagHold {
  std::string name;
  std::string waiting_name;  // the waiting file beside it
  std::unique_ptr<File> file;  // open and locked while held
  FileInfo identity;
};

namespace {

constexpr int kRetryMs = 50;
// A file in a passing state (a creator yet to lock its new file, a name let
// go between two looks) is looked at again this soon.
constexpr int kSoonMs = 1;
constexpr int kDoorWaitMs = 10000;
constexpr int kSysopWaitMs = 60000;
// A creator locks its new file at once; an empty file this much older or
// younger than the clock is not a creator's that has yet to lock it.
constexpr int64_t kCreatorGraceMs = 2000;
constexpr size_t kLongestLine = 80;
// The modification time a waiting program gives a held flag file.
constexpr int64_t kWaitingMarkMs = 0;
// A door of the previous release writes its task alone and holds no
// advisory lock; it keeps the file only through its lookup or its
// write-back, so a file of that form this much older or younger than the
// clock is left by one that is gone.
constexpr int64_t kEarlierDoorMs = 10000;
constexpr size_t kLongestTask = 3;

// The previous release's line: the task number alone.
bool EarlierFormLine(const std::string& line) {
  if (line.empty() || line.size() > kLongestTask) return false;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What keeps a flag file whose holder's line is this.
std::string HeldBy(const std::string& line) {
  if (line.empty()) return "held by a program that has not written its line yet";
  if (EarlierFormLine(line)) return "held by a door of the previous release on task " + line;
  return "held by " + line;
}

// Holds the shared lock of the waiting file for as long as the program
// waits: the holder sees it whoever owns the flag file (the waiting mark on
// the flag file itself needs its owner). A waiting file that cannot be made
// or locked only makes the wait longer.
void HoldWaitingFile(Platform& os, const std::string& name, std::unique_ptr<File>* waiting) {
  if (*waiting) return;
  std::unique_ptr<File> file;
  int error = os.OpenFile(name, OpenMode::kRead, &file);
  if (error == ENOENT) error = os.OpenFile(name, OpenMode::kCreateExclusive, &file);
  if (error == 0 && file->LockShared(false) == 0) *waiting = std::move(file);
}

// True while a waiting program holds its shared lock on the waiting file.
bool SomeoneWaits(Platform& os, const std::string& waiting_name) {
  // A waiter's shared lock keeps this one out. Taken, it goes with the handle.
  std::unique_ptr<File> waiting;
  return os.OpenFile(waiting_name, OpenMode::kRead, &waiting) == 0 && waiting->Lock(false) == EWOULDBLOCK;
}

// Deletes the held file when the name still refers to it, then closes it,
// which gives the advisory lock up. 0, or the error that kept it there.
int DropHold(Platform& os, FlagHold& hold) {
  // First: once deleted, the name may soon be another program's.
  os.DeleteOnStopSignal("", FileInfo());
  FileInfo now;
  int error = os.EntryInfo(hold.name, &now);
  // A name that refers to another file is another program's lock.
  if (error == 0 && !IsSameFile(now, hold.identity)) error = ENOENT;
  if (error == 0) error = os.DeleteFile(hold.name);
  hold.file.reset();
  return error;
}

FlagHold& HoldOf(Platform& os, FlagLock& lock) {
  if (!lock.hold) {
    lock.hold = std::make_shared<FlagHold>();
    std::weak_ptr<FlagHold> weak = lock.hold;
    // Every way out gives a held lock back, input/output failures included.
    os.AtExit([&os, weak] {
      std::shared_ptr<FlagHold> hold = weak.lock();
      if (hold && hold->file) DropHold(os, *hold);
    });
  }
  return *lock.hold;
}

// Creates the file and holds it. 0, EEXIST when any entry has the name or
// the new file was taken for a stale one before it was locked, or the error
// that kept it from being made.
int TryCreate(Platform& os, FlagLock& lock, const std::string& name, const std::string& waiting_name) {
  std::unique_ptr<File> file;
  int error = os.OpenFile(name, OpenMode::kCreateExclusive, &file);
  if (error != 0) return error;
  // Waits only while a program that found the new file looks at it.
  error = file->Lock(true);
  FileInfo identity;
  if (error == 0) error = file->Info(&identity);
  // A creator held up for longer than the grace before its lock may find its
  // file removed, and the name perhaps another's: it has not got the lock.
  FileInfo now;
  if (error == 0 && (os.EntryInfo(name, &now) != 0 || !IsSameFile(now, identity))) return EEXIST;
  FlagHold& hold = HoldOf(os, lock);
  hold.name = name;
  hold.waiting_name = waiting_name;
  hold.identity = identity;
  hold.file = std::move(file);
  if (error != 0) {
    DropHold(os, hold);
    return error;
  }
  // A stop signal that kills the program (one that does not catch them)
  // takes the file with it.
  os.DeleteOnStopSignal(name, identity);
  error = AppendTextLine(*hold.file, HolderLine(os, lock.user.program, lock.user.task));
  // Held from here on: the way out of the failure deletes it again.
  if (error != 0) FailInputOutput(os, name, error);
  return 0;
}

void Say(Platform& os, const std::function<void(const std::string&)>& to, const std::string& text) {
  if (to) {
    to(text);
  } else {
    WriteConsoleLine(os, text);
  }
}

}  // namespace

std::string HolderLineOf(File& file) {
  char bytes[kLongestLine];
  size_t got = 0;
  if (file.ReadAt(0, bytes, sizeof bytes, &got) != 0) return "";
  std::string line;
  for (size_t i = 0; i < got && bytes[i] != '\r' && bytes[i] != '\n'; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Shown on the console and in the log: no control sequence gets through.
    line += c < 32 || c == 127 ? '?' : bytes[i];
  }
  return line;
}

namespace {

enum class Seen { kHealed, kHeld, kRefused };

// A flag file is there. kHealed when it was stale and is gone now; kRefused
// when it is no regular file (a named pipe: no holder to wait for); kHeld
// otherwise, with *reason telling why it stays. A live holder's file stays
// open in *holder, to wait on its lock; a passing state sets *soon: a young
// empty file (its creator is about to lock it), a name let go between the
// look and the open or the lock.
Seen LookAtFlagFile(Platform& os, FlagLock& lock, const std::string& name, std::string* reason,
                    std::unique_ptr<File>* holder, bool* soon) {
  std::unique_ptr<File> file;
  int error = os.OpenFile(name, OpenMode::kRead, &file);
  if (error != 0) {
    // A directory of the name, or a link to nowhere: never ours to remove.
    *reason = ErrorText(error);
    *soon = error == ENOENT;
    return error == kNotRegularFile ? Seen::kRefused : Seen::kHeld;
  }
  // Read through the handle, not the name: the name may already be another
  // program's new file.
  const std::string line = HolderLineOf(*file);
  *reason = HeldBy(line);
  const int locked = file->Lock(false);
  if (locked != 0) {
    // Its holder may give a waiting program its turn; a failure to say so
    // only makes the wait longer. An empty file keeps its time: its age is
    // what tells a creator about to write its line from one that is gone;
    // so does a file of the previous release, which another program is
    // looking at.
    if (!line.empty() && !EarlierFormLine(line)) file->SetModifiedTime(kWaitingMarkMs);
    if (locked == EWOULDBLOCK) *holder = std::move(file);
    return Seen::kHeld;
  }
  FileInfo info;
  if (file->Info(&info) != 0) return Seen::kHeld;
  const int64_t age = os.WallClockMs() - info.modified_ms;
  if (line.empty() && age <= kCreatorGraceMs && age >= -kCreatorGraceMs) {
    *soon = true;
    return Seen::kHeld;
  }
  if (EarlierFormLine(line) && age < kEarlierDoorMs && age > -kEarlierDoorMs) return Seen::kHeld;
  // The holder is gone. Only the file this handle locked is removed: the name
  // may already be another program's new flag file.
  FileInfo now;
  if (os.EntryInfo(name, &now) != 0 || !IsSameFile(now, info)) {
    // Its holder let go after the open: the name is free or another's.
    *soon = true;
    return Seen::kHeld;
  }
  error = os.DeleteFile(name);
  if (error != 0) {
    *reason = "left by " + (line.empty() ? std::string("a program that is gone") : line) +
              ", and it cannot be removed: " + ErrorText(error);
    return Seen::kHeld;
  }
  Say(os, lock.user.log,
      "Removed a flag file left by " + (line.empty() ? std::string("a program that wrote no line") : line));
  return Seen::kHealed;
}

}  // namespace

bool FlagLock::Held() const { return hold && hold->file; }

bool IsSameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

std::string HolderLine(Platform& os, const std::string& program, uint8_t task) {
  return program + " " + std::to_string(task) + " " + std::to_string(os.ProcessId());
}

bool FlagLockWaitedFor(Platform& os, const FlagLock& lock) {
  if (!lock.Held()) return false;
  FileInfo now;
  if (os.EntryInfo(lock.hold->name, &now) == 0 && IsSameFile(now, lock.hold->identity) &&
      now.modified_ms == kWaitingMarkMs) {
    return true;
  }
  return SomeoneWaits(os, lock.hold->waiting_name);
}

void LetWaitersIn(Platform& os, const std::string& data_path, int limit_ms) {
  const std::string name = data_path + kFlagFileName;
  const std::string waiting_name = data_path + kWaitingFileName;
  // A waiter seen only by its mark (its waiting file failed it) cannot be
  // seen to give up: it has the whole time to come in.
  const bool seen_waiting = SomeoneWaits(os, waiting_name);
  bool one_was_in = false;
  const int64_t started_ms = os.MonotonicMs();
  for (;;) {
    const int64_t left_ms = limit_ms - (os.MonotonicMs() - started_ms);
    if (left_ms <= 0) return;
    if (os.EntryExists(name)) {
      std::unique_ptr<File> flag;
      if (os.OpenFile(name, OpenMode::kRead, &flag) == 0 && flag->LockShared(false) == EWOULDBLOCK) {
        // A waiter has its turn: waited for until it lets go.
        os.WaitForLock(*flag, true, static_cast<int>(left_ms));
        one_was_in = true;
      } else {
        // A creator about to lock its file, or a file left by one that is
        // gone (the next take heals it).
        flag.reset();
        os.SleepMs(kSoonMs);
      }
      continue;
    }
    // One has been in and let go: any other that waits takes its chance
    // beside the holder, which then waits like any other program.
    if (one_was_in) return;
    if (!seen_waiting) {
      os.SleepMs(kSoonMs);
      continue;
    }
    // A waiter's shared lock goes once it has the flag file, or has given
    // up: this one is then taken, and goes with the handle.
    std::unique_ptr<File> waiting;
    if (os.OpenFile(waiting_name, OpenMode::kRead, &waiting) != 0) return;
    if (os.WaitForLock(*waiting, false, kSoonMs) == 0 && !os.EntryExists(name)) return;
  }
}

std::string ReadFlagLine(Platform& os, const std::string& name) {
  std::unique_ptr<File> file;
  if (os.OpenFile(name, OpenMode::kRead, &file) != 0) return "";
  return HolderLineOf(*file);
}

void TakeFlagLock(Platform& os, FlagLock& lock, const std::string& data_path) {
  if (lock.Held()) return;
  const std::string name = data_path + kFlagFileName;
  const std::string waiting_name = data_path + kWaitingFileName;
  // Held while this program waits; given up once it holds the lock.
  std::unique_ptr<File> waiting;
  const int limit_ms = lock.user.sysop ? kSysopWaitMs : kDoorWaitMs;
  bool noticed = false;
  std::string reason;
  // The wait runs on the clock: a wait cut short by a holder that let go
  // counts only the time it took.
  int64_t started_ms = 0;
  for (bool waited = false;;) {
    if (!os.EntryExists(name)) {
      const int error = TryCreate(os, lock, name, waiting_name);
      if (error == 0) {
        // A sysop's program may write to a pipe read by a pager: it does not
        // hold the files while the pager waits for a person.
        if (lock.user.sysop && !os.StdoutIsTerminal()) os.HoldStdout(true);
        return;
      }
      if (error != EEXIST) {
        const std::string message = lock.user.create_message;
        ExitProgram(os, 10, {message.empty() ? "Unable to create flag file - Exiting [10]" : message,
                             FileDetail(os, name, error)});
      }
      // Another program made it first: it is looked at as any other.
    }
    std::unique_ptr<File> holder;
    bool soon = false;
    Seen seen = Seen::kHeld;
    if (os.EntryExists(name)) {
      seen = LookAtFlagFile(os, lock, name, &reason, &holder, &soon);
    } else {
      soon = true;  // gone again before it could be looked at
    }
    if (seen == Seen::kHealed) continue;
    if (seen == Seen::kRefused) {
      ExitProgram(os, 10, {"Unable to create flag file - Exiting [10]", FileDetail(os, name, kNotRegularFile)});
    }
    if (reason.empty()) reason = "held by a program that has just let it go";
    HoldWaitingFile(os, waiting_name, &waiting);
    if (!waited) {
      waited = true;
      started_ms = os.MonotonicMs();
    }
    if (os.MonotonicMs() - started_ms >= limit_ms) {
      const std::string detail = PathDetail(os, name, reason);
      if (lock.user.before_timeout) lock.user.before_timeout();
      if (!lock.user.timeout_message.empty()) ExitProgram(os, 10, {lock.user.timeout_message, detail});
      if (lock.user.sysop) {
        ExitProgram(os, 10, {"The account files stayed in use for 60 seconds - Exiting [10]", detail});
      }
      ExitProgram(os, 10, {"Unable to create FlagFile after 10 seconds. - [10]", detail});
    }
    if (lock.user.sysop && !noticed && !reason.empty()) {
      noticed = true;
      const std::string text = lock.user.program + ": the account files are in use (" + os.FullPath(name) +
                               " " + reason + "); waiting up to 60 seconds";
      if (lock.user.notice) {
        lock.user.notice(text);
      } else {
        os.WriteStderr(text + "\n");
      }
    }
    if (holder) {
      // Woken as soon as the holder lets go; the shared lock this takes on
      // the file it let go goes with the handle.
      os.WaitForLock(*holder, true, kRetryMs);
      holder.reset();
    } else {
      os.SleepMs(soon ? kSoonMs : kRetryMs);
    }
    if (lock.user.after_wait) lock.user.after_wait();
  }
}

void ReleaseFlagLock(Platform& os, FlagLock& lock) {
  if (!lock.Held()) return;
  const std::string name = lock.hold->name;
  const int error = DropHold(os, *lock.hold);
  if (error != 0) FailInputOutput(os, name, error);
  if (lock.user.sysop) os.HoldStdout(false);
}

void FlagFile(Platform& os, FlagLock& lock, const std::string& data_path, const std::string& operation) {
  if (operation == "OPEN") {
    TakeFlagLock(os, lock, data_path);
  } else if (operation == "CLOSE") {
    ReleaseFlagLock(os, lock);
  }
}

}  // namespace quelm
