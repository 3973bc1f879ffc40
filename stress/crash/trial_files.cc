// Files of a crash trial; see trial_files.h.
#include "stress/crash/trial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "common/flag_file.h"
#include "platform/platform.h"
#include "store/account_check.h"
#include "store/account_pair.h"
#include "store/bank_files.h"
#include "store/file_reader.h"
#include "store/store.h"
#include "testing/test_support.h"

namespace quelm::crash {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// The regular files of dir (names starting with "." are the trial's own).
std::vector<std::string> FilesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    // Names are joined to dir directly, so dir must end in "/". lstat does not follow links, so a
    // symbolic link is left out even when it points at a regular file.
    if (lstat((dir + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

}  // namespace

std::string EncodeAccount(const AccountRec& rec) {
  uint8_t bytes[AccountRecSize];
  EncodeAccountRec(rec, bytes);
  return std::string(reinterpret_cast<char*>(bytes), AccountRecSize);
}

// Only the pointer is passed on, so bytes must hold at least AccountRecSize bytes.
AccountRec DecodeAccount(const std::string& bytes) {
  AccountRec rec;
  DecodeAccountRec(reinterpret_cast<const uint8_t*>(bytes.data()), &rec);
  return rec;
}

void MakeAccounts(const std::string& dir, const std::vector<AccountRec>& accounts,
                  const std::vector<std::string>& deleted) {
  Store st;
  InitStore(st, SystemPlatform());
  BankFiles pair;
  MakeBankFiles(st, pair, dir + kBankDataName, kBankRecordLength, dir + kBankIndexName,
                kBankKeyLength);
  // The names to delete are stored first and removed only after the accounts are in. Deleting them
  // earlier would let the accounts take the freed records. With two deleted names and three
  // accounts, five records are written and then two are freed.
  for (const std::string& name : deleted) {
    AccountRec rec;
    rec.Name = name;
    std::string key = name;
    StoreByKey(st, pair, rec, key);
  }
  for (const AccountRec& rec : accounts) {
    std::string key = rec.Name;
    StoreByKey(st, pair, rec, key);
  }
  for (const std::string& name : deleted) {
    std::string key = name;
    DeleteByKey(st, pair, key);
  }
  CloseBankFiles(st, pair);
}

// A snapshot is named by inode number and not by file name, so a file renamed afterwards still
// finds its contents: inode 41 is saved as "41" whatever it is called later.
void SnapshotFiles(const std::string& dir, const std::string& snapshots) {
  for (const std::string& name : FilesOf(dir)) {
    struct stat st;
    if (stat((dir + name).c_str(), &st) != 0) continue;
    WriteFileBytes(snapshots + "/" + std::to_string(st.st_ino), ReadFileBytes(dir + name));
  }
}

// Only contents go back. Files keep the names they have now, and a file removed since the snapshot
// is not brought back.
void CutBackToCommitted(const std::string& dir, const std::string& snapshots) {
  for (const std::string& name : FilesOf(dir)) {
    struct stat st;
    if (stat((dir + name).c_str(), &st) != 0) continue;
    const std::string snapshot = snapshots + "/" + std::to_string(st.st_ino);
    struct stat snap;
    if (stat(snapshot.c_str(), &snap) == 0) {
      WriteFileBytes(dir + name, ReadFileBytes(snapshot));
    } else {
      // A file without a snapshot stays in the directory with length 0.
      truncate((dir + name).c_str(), 0);
    }
  }
}

int RecoverPair(const std::string& dir, std::string* output) {
  // The leading dot makes FilesOf pass over this log, so it is neither snapshotted nor cut back.
  const std::string log = dir + ".recover.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    int devnull = open("/dev/null", O_RDONLY);
    // Anything that reads standard input gets end of file at once instead of waiting at the
    // terminal.
    dup2(devnull, 0);
    if (chdir(dir.c_str()) != 0) _exit(72);
    Platform& os = SystemPlatform();
    // As the next program to open the pair would: under the flag file, which
    // the crashed program may have left behind.
    FlagLock lock;
    TakeFlagLock(os, lock, dir);
    Store st;
    InitStore(st, os);
    BankFiles pair;
    // A fatal store error ends the child here with 70, before the close and the release of the
    // flag below. _exit also skips the exit handlers and stdio buffers inherited from the parent.
    st.StoreErrorHook = [] { _exit(70); };
    BankFilesFailure failure;
    const bool opened = OpenAccountPair(st, pair, lock, dir, &failure);
    if (opened) CloseBankFiles(st, pair);
    ReleaseFlagLock(os, lock);
    _exit(opened ? 0 : 71);
  }
  int status = 0;
  // The log is read only after the child has ended, so the output is complete.
  waitpid(pid, &status, 0);
  *output = ReadFileBytes(log);
  // A child killed by a signal gives 128 plus its number, for example 134 for SIGABRT (6), which
  // stays apart from 0 and 70 to 72.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Both files are checked before a record is read, and only the first problem is passed on, the
// index's ahead of the data file's. On a failed check accounts keeps its old contents; on a later
// unreadable record it holds the entries read so far.
bool ReadAccounts(const std::string& dir, AccountMap* accounts, std::string* problem) {
  Platform& os = SystemPlatform();
  std::vector<IndexEntry> entries;
  std::vector<std::string> problems =
      CheckIndexFile(os, dir + kBankIndexName, kBankKeyLength, false, &entries);
  std::vector<std::string> data_problems = CheckRecordFile(os, dir + kBankDataName, kBankRecordLength);
  problems.insert(problems.end(), data_problems.begin(), data_problems.end());
  if (!problems.empty()) {
    *problem = problems[0];
    return false;
  }
  StoreFileReader data;
  if (data.Open(os, dir + kBankDataName) != 0) {
    *problem = "QUELM.DAT does not open";
    return false;
  }
  accounts->clear();
  for (const IndexEntry& e : entries) {
    std::vector<uint8_t> bytes;
    if (data.ReadRecord(e.RecNo, &bytes) != 0 || bytes.size() != AccountRecSize) {
      *problem = "record " + std::to_string(e.RecNo) + " of " + e.Key + " cannot be read";
      return false;
    }
    (*accounts)[e.Key] = std::string(bytes.begin(), bytes.end());
  }
  return true;
}

}  // namespace quelm::crash
