#include "common/host_user_rec.h"

#include <memory>

#include "common/activity_log.h"
#include "common/clock.h"
#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"

namespace quelm {
namespace {

// Console and log lines of a last-user file the door cannot use, then exit
// 2: the console names the file, the log its full path.
[[noreturn]] void RefuseHostFile(Platform& os, const std::string& console_line, const std::string& log_line,
                                 const std::string& log_file, const std::string& detail) {
  WriteConsoleLine(os, console_line + " - exiting [2]");
  WriteConsoleLine(os, detail);
  AppendLog(os, log_file, kDoorLogId, log_line);
  AppendLog(os, log_file, kDoorLogId, "Exiting [2]");
  ExitProgram(os, 2);
}

[[noreturn]] void FailHostFile(Platform& os, const std::string& what, const std::string& path,
                               uint8_t task, const std::string& log_file, const std::string& detail) {
  RefuseHostFile(os, "Cannot " + what + " " + HostUserFileName("", task),
                 "Cannot " + what + " " + HostUserFileName(path, task), log_file, detail);
}

}  // namespace

// The position is the class number, so the empty entries must stay: they keep "Sysop" at 13, for
// levels 208 to 223.
const std::array<const char*, 15> PrivilegeNames = {
    "",        "Twit",   "",       "Disgrace", "Limited", "Normal",    "Worthy", "Privel",
    "Favored", "Extra",  "Clerk",  "AsstSysop", "",       "Sysop",     "Hidden",
};

std::string PrivilegeKey(uint8_t privilege) {
  // Level 100 gives 6, "Worthy"; level 240 gives 15, one past the table.
  size_t index = privilege / 16;
  return index < PrivilegeNames.size() ? PrivilegeNames[index] : "";
}

uint8_t DisplayModeOf(uint16_t display_flags) {
  // The order of the tests sets the priority: 0x0120 gives 3, 0x0320 gives 1.
  if (display_flags & kDisplayPlain) return 1;
  if (display_flags & kDisplayAvatar) return 3;
  if (display_flags & kDisplayAnsi) return 2;
  return 1;
}

std::string HostUserFileName(const std::string& path, uint8_t task) {
  return path + "Lastus" + TwoDigits(task) + ".Dat";
}

void HostUserRec::SetUserName(const std::string& name) {
  // Runs over the whole field so that nothing of a longer old name remains; the last byte is 0
  // whatever the length of name.
  for (size_t i = 0; i < kUserNameSize; ++i) {
    bytes[kUserNameAt + i] = i < name.size() && i < kLongestUserName ? static_cast<uint8_t>(name[i]) : 0;
  }
}

void DeriveHostUserValues(HostUserRec* rec) {
  // The scan stops at 35 bytes even when the field holds no NUL.
  size_t length = 0;
  const uint8_t* name = &rec->bytes[HostUserRec::kUserNameAt];
  while (length < HostUserRec::kLongestUserName && name[length] != 0) ++length;
  rec->caller_name.assign(reinterpret_cast<const char*>(name), length);
  rec->port = rec->LineSpeed() == 0 ? kLocalPort : rec->PortNumber();
}

HostUserLoad LoadHostUserRec(Platform& os, const std::string& file_name, OpenMode mode, HostUserRec* rec) {
  HostUserLoad load;
  std::unique_ptr<File> file;
  load.open_error = os.OpenFile(file_name, mode, &file);
  if (load.open_error != 0) return load;
  load.read_error = file->ReadAt(0, rec->bytes.data(), rec->bytes.size(), &load.got);
  file->Close();
  // Runs even after a read error or a short read, so callers must check read_error and got before
  // they use *rec.
  DeriveHostUserValues(rec);
  return load;
}

HostUserRec ReadHostUserRec(Platform& os, const std::string& path, uint8_t task,
                            const std::string& log_file) {
  const std::string name = HostUserFileName(path, task);
  // Opened for writing too, as at the write-back: a file the door could not
  // write back is refused before the caller starts.
  HostUserRec rec;
  const HostUserLoad load = LoadHostUserRec(os, name, OpenMode::kReadWrite, &rec);
  if (load.open_error != 0) FailHostFile(os, "open", path, task, log_file, FileDetail(os, name, load.open_error));
  if (load.read_error != 0) FailInputOutput(os, name, load.read_error);
  if (load.got < rec.bytes.size()) {
    FailHostFile(os, "read", path, task, log_file,
                 PathDetail(os, name,
                            std::to_string(load.got) + " bytes, shorter than one record of " +
                                std::to_string(rec.bytes.size())));
  }
  return rec;
}

void RefuseUnusableCall(Platform& os, const std::string& path, uint8_t task, const std::string& log_file,
                        const HostUserRec& rec) {
  const std::string name = HostUserFileName(path, task);
  if (rec.caller_name.empty()) {
    const std::string nameless = " names no caller";
    RefuseHostFile(os, HostUserFileName("", task) + nameless, name + nameless, log_file,
                   PathDetail(os, name, "the caller's name is empty"));
  }
  if (SecondsSinceCallEnd(os, rec.CallEndTime()) <= kEndedCallSeconds) return;
  const std::string ended = " is of a call that has ended";
  RefuseHostFile(os, HostUserFileName("", task) + ended, name + ended, log_file,
                 PathDetail(os, name, "the call ended " + UtcText(rec.CallEndTime())));
}

int WriteHostUserFile(Platform& os, const std::string& file_name, OpenMode mode, const HostUserRec& rec) {
  std::unique_ptr<File> file;
  int error = os.OpenFile(file_name, mode, &file);
  // Each step runs only while error is 0, so the first failure is the one returned; a failing
  // Close counts too.
  if (error == 0) error = file->WriteAt(0, rec.bytes.data(), rec.bytes.size());
  if (error == 0) error = file->Close();
  return error;
}

void WriteHostUserRec(Platform& os, const std::string& path, uint8_t task, const HostUserRec& rec) {
  const std::string name = HostUserFileName(path, task);
  // All 1083 bytes are written, so rec should start from ReadHostUserRec; a fresh one would zero
  // the BBS's own fields.
  const int error = WriteHostUserFile(os, name, OpenMode::kReadWrite, rec);
  if (error != 0) FailInputOutput(os, name, error);
}

}  // namespace quelm
