// The rollback journal: the pair is killed before every single change a
// commit interval makes to the disk (and, for a power loss, cut back to what
// was committed), and every such state must open as the pair before the
// change or after it.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "store/account_check.h"
#include "store/bank_files.h"
#include "store/journal.h"
#include "store/tests/store_test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::NumberedKey;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

using Files = std::map<std::string, std::string>;  // name in the directory -> bytes

Files FilesIn(const std::string& dir) {
  Files files;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = ReadFileBytes(dir + "/" + name);
  }
  closedir(d);
  return files;
}

// As a crash leaves them: a file that stays is the same file (its inode),
// with other contents.
void PutFiles(const std::string& dir, const Files& files) {
  for (const auto& [name, bytes] : FilesIn(dir)) {
    if (files.count(name) == 0) unlink((dir + "/" + name).c_str());
  }
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

uint32_t Fnv(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}
constexpr uint32_t kFnvStart = 2166136261u;

// The journal's header and an entry's header (journal.h), and where the
// checksum closes each.
constexpr size_t kJournalHeaderSize = 89;
constexpr size_t kJournalChecksumAt = 85;
constexpr size_t kEntryHeaderSize = 16;
constexpr size_t kEntryChecksumAt = 12;

// The checksum of an entry of a journal of salt, closing at checksum_at.
void SealEntry(uint8_t* entry, uint32_t salt, size_t checksum_at, size_t header_size) {
  const size_t n = DecodeFixed16(entry + 5);
  uint8_t s[4];
  EncodeFixed32(s, salt);
  uint32_t h = Fnv(kFnvStart, s, 4);
  h = Fnv(h, entry, checksum_at);
  EncodeFixed32(entry + checksum_at, Fnv(h, entry + header_size, n));
}

// A crash's files, replayed in another directory.
void PutCrashedFiles(const std::string& dir, const Files& files) {
  PutFiles(dir, files);
  testing::JournalNamesFilesIn(dir);
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// What a crash just before one change to the disk leaves.
struct CrashPoint {
  Files killed;     // the process killed: every write so far is there
  Files power;      // the power lost: each file as its last fsync left it
  std::string next; // the change about to be made, e.g. "fsync QUELM.JNL"
  size_t journal_committed = 0;  // bytes of QUELM.JNL at its last fsync
};

class CrashPointPlatform;

class CapturingFile : public File {
 public:
  CapturingFile(std::unique_ptr<File> inner, CrashPointPlatform* os, std::string name)
      : inner_(std::move(inner)), os_(os), name_(std::move(name)) {}
  int ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    return inner_->ReadAt(offset, buffer, n, got);
  }
  int WriteAt(uint64_t offset, const void* data, size_t n) override;
  int Append(const void* data, size_t n) override;
  int Size(uint64_t* size) override { return inner_->Size(size); }
  int Truncate(uint64_t size) override;
  int Sync() override;
  int SyncData() override;
  int Info(FileInfo* info) override { return inner_->Info(info); }
  int Lock(bool wait) override { return inner_->Lock(wait); }
  int SetModifiedTime(int64_t ms) override { return inner_->SetModifiedTime(ms); }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<File> inner_;
  CrashPointPlatform* os_;
  std::string name_;
};

class CrashPointPlatform : public FakePlatform {
 public:
  explicit CrashPointPlatform(std::string dir) : dir_(std::move(dir)) {}

  void StartCapture() {
    capturing_ = true;
    committed_ = FilesIn(dir_);
    journal_committed_ = 0;
  }
  void StopCapture() { capturing_ = false; }
  const std::vector<CrashPoint>& points() const { return points_; }
  std::map<std::string, int> syncs;  // fsyncs and fdatasyncs per file name
  std::map<std::string, int> data_syncs;  // of them fdatasyncs
  int directory_syncs = 0;
  int creates = 0;

  void Before(const std::string& what, const std::string& name) {
    if (!capturing_) return;
    points_.push_back({FilesIn(dir_), committed_, what + " " + name, journal_committed_});
  }
  void Synced(const std::string& name) {
    syncs[name]++;
    if (!capturing_) return;
    committed_[name] = ReadFileBytes(dir_ + "/" + name);
    if (name == "QUELM.JNL") journal_committed_ = committed_[name].size();
  }

  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateExclusive ||
                         mode == OpenMode::kCreateFresh;
    const std::string name = BaseName(path);
    if (creates) {
      Before("create", name);
      this->creates++;
    }
    const int rc = FakePlatform::OpenFile(path, mode, file);
    if (rc != 0) return rc;
    if (creates && capturing_) {
      committed_[name] = "";
      if (name == "QUELM.JNL") journal_committed_ = 0;
    }
    file->reset(new CapturingFile(std::move(*file), this, name));
    return 0;
  }
  int SyncDirectoryOf(const std::string& path) override {
    directory_syncs++;
    return FakePlatform::SyncDirectoryOf(path);
  }
  int DeleteFile(const std::string& path) override {
    Before("delete", BaseName(path));
    committed_.erase(BaseName(path));
    return FakePlatform::DeleteFile(path);
  }

 private:
  std::string dir_;
  bool capturing_ = false;
  Files committed_;
  size_t journal_committed_ = 0;
  std::vector<CrashPoint> points_;
};

int CapturingFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  os_->Before("write", name_);
  return inner_->WriteAt(offset, data, n);
}
int CapturingFile::Append(const void* data, size_t n) {
  os_->Before("append", name_);
  return inner_->Append(data, n);
}
int CapturingFile::Truncate(uint64_t size) {
  os_->Before("truncate", name_);
  return inner_->Truncate(size);
}
int CapturingFile::Sync() {
  os_->Before("fsync", name_);
  const int rc = inner_->Sync();
  if (rc == 0) os_->Synced(name_);
  return rc;
}
int CapturingFile::SyncData() {
  os_->Before("fdatasync", name_);
  const int rc = inner_->SyncData();
  if (rc == 0) {
    os_->Synced(name_);
    os_->data_syncs[name_]++;
  }
  return rc;
}

using Accounts = std::map<std::string, int32_t>;  // name -> balance
const Accounts kNoPair = {{"<no pair>", 0}};

AccountRec Rec(const std::string& name, int32_t balance) {
  AccountRec rec;
  rec.Name = name;
  rec.Balance = balance;
  rec.LastUse.Year = 1994;
  return rec;
}

// Opens the pair in dir as a program would (rolling back), checks both files
// and reads the accounts; in a child, so that a fatal store error is seen as
// a failure here. 0 when the accounts are one of the states allowed.
int OpenAndCompare(const std::string& dir, const std::vector<Accounts>& allowed) {
  const pid_t pid = fork();
  if (pid == 0) {
    FakePlatform os;
    Store st;
    InitStore(st, os);
    if (chdir(dir.c_str()) != 0) _exit(5);
    st.StoreErrorHook = [] { _exit(2); };
    BankFiles pair;
    Accounts got;
    if (OpenBankFiles(st, pair, dir + "/QUELM.DAT", 61, dir + "/QUELM.NDX", 36)) {
      AccountRec rec;
      std::string key;
      while (NextRecord(st, pair, rec, key)) got[key] = rec.Balance;
    } else if (!os.EntryExists(dir + "/QUELM.DAT") && !os.EntryExists(dir + "/QUELM.NDX")) {
      got = kNoPair;
    } else {
      _exit(3);
    }
    CloseBankFiles(st, pair);
    if (got != kNoPair) {
      if (!CheckIndexFile(os, dir + "/QUELM.NDX", 36, false, nullptr).empty()) _exit(4);
      if (!CheckRecordFile(os, dir + "/QUELM.DAT", 61).empty()) _exit(4);
    }
    if (JournalHoldsChange(os, dir + "/QUELM.JNL")) _exit(6);
    for (const Accounts& a : allowed) {
      if (got == a) _exit(0);
    }
    fprintf(stderr, "%zu accounts\n", got.size());
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

struct JournalCase {
  const char* name;
  int accounts;  // in the pair before the change; -1: no pair (the change makes it)
  std::function<void(Store&, BankFiles&, const std::string& dir, Accounts&)> change;
};

const JournalCase kCases[] = {
    {"rewrite one account", 120,
     [](Store& st, BankFiles& pair, const std::string&, Accounts& after) {
       std::string key = NumberedKey(58);
       StoreByKey(st, pair, Rec(key, 999), key);
       after[key] = 999;
       CloseBankFiles(st, pair);
     }},
    {"add: the root splits", 52,
     [](Store& st, BankFiles& pair, const std::string&, Accounts& after) {
       std::string key = "Newcomer";
       StoreByKey(st, pair, Rec(key, 7), key);
       after[key] = 7;
       CloseBankFiles(st, pair);
     }},
    {"delete: pages merge, flushed", 80,
     [](Store& st, BankFiles& pair, const std::string&, Accounts& after) {
       for (int i : {3, 4, 5}) {
         std::string key = NumberedKey(i);
         DeleteByKey(st, pair, key);
         after.erase(key);
       }
       FlushBankFiles(st, pair);
       CloseBankFiles(st, pair);
     }},
    {"many changes, pages evicted", 60,
     [](Store& st, BankFiles& pair, const std::string&, Accounts& after) {
       for (int i = 0; i < 400; i += 3) {
         std::string key = NumberedKey(1000 + i * 7 % 400);
         StoreByKey(st, pair, Rec(key, i), key);
         after[key] = i;
       }
       for (int i = 0; i < 60; i += 2) {
         std::string key = NumberedKey(i);
         DeleteByKey(st, pair, key);
         after.erase(key);
       }
       CloseBankFiles(st, pair);
     }},
    {"a new pair to its first commit", -1,
     [](Store& st, BankFiles& pair, const std::string& dir, Accounts& after) {
       MakeBankFiles(st, pair, dir + "/QUELM.DAT", 61, dir + "/QUELM.NDX", 36);
       for (int i = 0; i < 70; i++) {
         std::string key = NumberedKey(i);
         StoreByKey(st, pair, Rec(key, i), key);
         after[key] = i;
       }
       CloseBankFiles(st, pair);
     }},
};

class JournalTest : public ::testing::Test {
 protected:
  // Makes the pair, then runs the change while every crash point is kept.
  void Run(const JournalCase& c) {
    dir_ = std::make_unique<TempDir>();
    const TempDir& dir = *dir_;
    os = std::make_unique<CrashPointPlatform>(dir.path());
    InitStore(st, *os);
    before.clear();
    if (c.accounts >= 0) {
      ASSERT_TRUE(MakeBankFiles(st, pair, dir / "QUELM.DAT", 61, dir / "QUELM.NDX", 36));
      for (int i = 0; i < c.accounts; i++) {
        std::string key = NumberedKey(i);
        StoreByKey(st, pair, Rec(key, i), key);
        before[key] = i;
      }
      CloseBankFiles(st, pair);
      ASSERT_TRUE(OpenBankFiles(st, pair, dir / "QUELM.DAT", 61, dir / "QUELM.NDX", 36));
    } else {
      before = kNoPair;
    }
    after = c.accounts >= 0 ? before : Accounts();
    os->syncs.clear();
    os->data_syncs.clear();
    os->directory_syncs = 0;
    os->creates = 0;
    os->StartCapture();
    c.change(st, pair, dir.path(), after);
    os->StopCapture();
    ASSERT_EQ(OpenAndCompare(dir.path(), {after}), 0) << "the change itself";
  }

  // Just before the commit point: the journal's header about to be
  // overwritten, both files committed.
  const CrashPoint* CommitPoint() const {
    const CrashPoint* at = nullptr;
    for (const CrashPoint& p : os->points()) {
      if (p.next == "write QUELM.JNL") at = &p;
    }
    return at;
  }

  std::string Data() const { return *dir_ / "QUELM.DAT"; }
  std::string Index() const { return *dir_ / "QUELM.NDX"; }

  std::unique_ptr<TempDir> dir_;
  TempDir scratch;
  std::unique_ptr<CrashPointPlatform> os;
  Store st;
  BankFiles pair;
  Accounts before, after;
};

TEST_F(JournalTest, EveryCrashPointOpensAsBeforeOrAfter) {
  for (const JournalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Run(c);
    ASSERT_GT(os->points().size(), 3u);
    for (size_t i = 0; i < os->points().size(); i++) {
      const CrashPoint& p = os->points()[i];
      PutCrashedFiles(scratch.path(), p.killed);
      EXPECT_EQ(OpenAndCompare(scratch.path(), {before, after}), 0)
          << "killed before change " << i << ": " << p.next;
      PutCrashedFiles(scratch.path(), p.power);
      EXPECT_EQ(OpenAndCompare(scratch.path(), {before, after}), 0)
          << "power lost before change " << i << ": " << p.next;
    }
  }
}

// Killed just before the commit point, the journal's header overwritten:
// both files hold the commit, the journal the state before it. Rolling back
// gives the state before: whole.
TEST_F(JournalTest, CommitDoneButJournalHeaderNotOverwrittenRollsBackWhole) {
  Run(kCases[0]);
  const CrashPoint* at = CommitPoint();
  ASSERT_NE(at, nullptr);
  PutCrashedFiles(scratch.path(), at->killed);
  EXPECT_EQ(OpenAndCompare(scratch.path(), {before}), 0);
  // The journal stays, its header saying that nothing is left to roll back.
  EXPECT_EQ(FilesIn(scratch.path()).count("QUELM.JNL"), 1u);
  EXPECT_FALSE(JournalHoldsChange(*os, scratch / "QUELM.JNL"));
  EXPECT_EQ(OpenAndCompare(scratch.path(), {before}), 0);
}

// The journal a rollback leaves serves the next commits, which do not sync
// its directory; the program that made it may have died before its entry
// was committed, so the rollback commits it.
TEST_F(JournalTest, ARollbackCommitsTheJournalsDirectoryEntry) {
  Run(kCases[0]);
  const CrashPoint* at = CommitPoint();
  ASSERT_NE(at, nullptr);
  PutCrashedFiles(scratch.path(), at->killed);
  os->directory_syncs = 0;
  Store recovering;
  InitStore(recovering, *os);
  BankFiles crashed;
  ASSERT_TRUE(OpenBankFiles(recovering, crashed, scratch / "QUELM.DAT", 61, scratch / "QUELM.NDX", 36));
  CloseBankFiles(recovering, crashed);
  EXPECT_EQ(os->directory_syncs, 1);
  EXPECT_FALSE(JournalHoldsChange(*os, scratch / "QUELM.JNL"));
}

// A journal torn in its part that was not yet committed: only that part can
// be torn, and what it held was not yet overwritten. Every cut from the
// committed length on must open as before or after.
TEST_F(JournalTest, TornUncommittedJournalTailIsIgnored) {
  for (const JournalCase& c : {kCases[1], kCases[3]}) {
    SCOPED_TRACE(c.name);
    Run(c);
    int tried = 0;
    for (const CrashPoint& p : os->points()) {
      if (p.next != "fsync QUELM.JNL" && p.next != "fdatasync QUELM.JNL") continue;
      const std::string journal = p.killed.at("QUELM.JNL");
      for (size_t cut = p.journal_committed; cut < journal.size(); cut += 1 + cut % 97) {
        Files torn = p.killed;
        torn["QUELM.JNL"] = journal.substr(0, cut);
        PutCrashedFiles(scratch.path(), torn);
        EXPECT_EQ(OpenAndCompare(scratch.path(), {before, after}), 0)
            << "journal cut to " << cut << " of " << journal.size();
        tried++;
      }
    }
    EXPECT_GT(tried, 5);
  }
}

// A whole entry (its checksum right) that names a place outside the old
// files cannot come from a crash: the open is the damaged-file error, and
// nothing is written.
TEST_F(JournalTest, WholeEntryOutsideTheFilesIsFatalAndChangesNothing) {
  Run(kCases[0]);
  const CrashPoint* at = CommitPoint();
  ASSERT_NE(at, nullptr);
  Files files = at->killed;
  std::string& journal = files["QUELM.JNL"];
  ASSERT_GT(journal.size(), kJournalHeaderSize + kEntryHeaderSize);
  uint8_t* j = reinterpret_cast<uint8_t*>(&journal[0]);
  uint8_t* entry = j + kJournalHeaderSize;
  EncodeFixedInt32(entry + 1, 1000000);
  SealEntry(entry, DecodeFixed32(j + 8), kEntryChecksumAt, kEntryHeaderSize);
  PutCrashedFiles(scratch.path(), files);
  Store other;
  FakePlatform plain;
  InitStore(other, plain);
  other.StoreErrorHook = [] { fprintf(stderr, "hook ran\n"); };
  BankFiles p;
  const std::string at_dir = scratch.path();
  EXPECT_STORE_FATAL(scratch, OpenBankFiles(other, p, at_dir + "/QUELM.DAT", 61,
                                            at_dir + "/QUELM.NDX", 36));
  EXPECT_EQ(testing::ReportedCode(scratch), 1006);
  EXPECT_EQ(FilesIn(scratch.path()).count("QUELM.JNL"), 1u);
  EXPECT_EQ(ReadFileBytes(scratch / "QUELM.DAT"), files["QUELM.DAT"]);
}

// A journal is applied only to the pair it was made for. Beside other files
// (a pair restored from a backup after the crash, or one cut back) it is
// kept as QUELM.OJN, reported, and the files stay as they are.
TEST_F(JournalTest, AJournalThatDoesNotFitItsPairIsSetAsideNotApplied) {
  Run(kCases[0]);
  const CrashPoint* at = CommitPoint();
  ASSERT_NE(at, nullptr);
  static constexpr const char* kOtherBytes =
      "the account files hold other bytes than its change and the commit before it left in them";
  struct Restore {
    const char* what;
    std::function<void(const std::string& dir)> make;
    const char* reason;
  };
  const Restore kRestores[] = {
      {"the whole pair copied back", [&](const std::string& dir) { PutFiles(dir, at->killed); },
       "QUELM.DAT is another file than the one it was made for"},
      {"the index copied back",
       [&](const std::string& dir) {
         PutCrashedFiles(dir, at->killed);
         unlink((dir + "/QUELM.NDX").c_str());
         WriteFileBytes(dir + "/QUELM.NDX", at->killed.at("QUELM.NDX"));
       },
       "QUELM.NDX is another file than the one it was made for"},
      {"the data file cut back",
       [&](const std::string& dir) {
         PutCrashedFiles(dir, at->killed);
         ASSERT_EQ(truncate((dir + "/QUELM.DAT").c_str(), 61 * 20), 0);
       },
       "QUELM.DAT is shorter than at the last commit this journal knows"},
      {"another generation's record copied into the same data file",
       [&](const std::string& dir) {
         PutCrashedFiles(dir, at->killed);
         const auto* entry =
             reinterpret_cast<const uint8_t*>(at->killed.at("QUELM.JNL").data()) + kJournalHeaderSize;
         ASSERT_EQ(entry[0], 0) << "the change saved a data record";
         const int32_t record = DecodeFixedInt32(entry + 1);
         ASSERT_GT(record, 1);
         std::string data = at->killed.at("QUELM.DAT");
         data.replace(record * 61, 61, data.substr(61, 61));
         WriteFileBytes(dir + "/QUELM.DAT", data);
       },
       kOtherBytes},
      {"another generation's header copied into the same index",
       [&](const std::string& dir) {
         PutCrashedFiles(dir, at->killed);
         std::string index = at->killed.at("QUELM.NDX");
         index[4] = 1;  // FreeCount
         WriteFileBytes(dir + "/QUELM.NDX", index);
       },
       kOtherBytes},
  };
  for (const Restore& r : kRestores) {
    SCOPED_TRACE(r.what);
    TempDir there;
    r.make(there.path());
    const Files before_open = FilesIn(there.path());
    FakePlatform plain;
    Store other;
    InitStore(other, plain);
    std::vector<std::string> notices;
    other.Notice = [&](const std::string& line) { notices.push_back(line); };
    BankFiles p;
    RecoverBankFiles(other, p, there / "QUELM.DAT", 61, there / "QUELM.NDX", 36);
    const Files after_open = FilesIn(there.path());
    EXPECT_EQ(after_open.count("QUELM.JNL"), 0u);
    ASSERT_EQ(after_open.count("QUELM.OJN"), 1u);
    EXPECT_EQ(after_open.at("QUELM.OJN"), before_open.at("QUELM.JNL"));
    EXPECT_EQ(after_open.at("QUELM.DAT"), before_open.at("QUELM.DAT"));
    EXPECT_EQ(after_open.at("QUELM.NDX"), before_open.at("QUELM.NDX"));
    EXPECT_EQ(notices, (std::vector<std::string>{"Set aside QUELM.JNL as QUELM.OJN: it does not belong to the "
                                                 "account files beside it and was not applied",
                                                 "  " + (there / "QUELM.OJN") + ": " + r.reason}));
  }
}

// A pair cut off before its first commit is deleted only when it is the pair
// its journal's program was making.
TEST(JournalMadeTest, AHalfMadePairIsDeletedOnlyWhenItIsThatPair) {
  struct Made {
    const char* what;
    size_t data_size;  // 0: no data file
    bool goes;
  };
  // A journal cut off before it named its files: only a file that holds no
  // more than its header can be the half-made one.
  const Made kCases[] = {{"only its header", 61, true},
                         {"its header and the zeros it grew by", 1 << 20, true},
                         {"accounts", 61 * 5, false},
                         {"no data file", 0, true}};
  struct Layout {
    const char* magic;
    size_t size, checksum_at;
  };
  for (const Layout& layout : {Layout{"QMJRNL03", kJournalHeaderSize, kJournalChecksumAt},
                               Layout{"QMJRNL02", 81, 77}}) {
    for (const Made& c : kCases) {
      SCOPED_TRACE(std::string(layout.magic) + ": " + c.what);
      TempDir dir;
      std::string journal(layout.size, '\0');
      journal.replace(0, 8, layout.magic);
      journal[12] = 1;
      uint8_t* h = reinterpret_cast<uint8_t*>(&journal[0]);
      EncodeFixed32(h + layout.checksum_at, Fnv(kFnvStart, h, layout.checksum_at));
      WriteFileBytes(dir / "QUELM.JNL", journal);
      // The header it was created with; accounts of ones, growth of zeros.
      std::string data(c.data_size, c.data_size == 61 * 5 ? '\x01' : '\0');
      if (c.data_size > 0) data.replace(0, 61, testing::RecordFileHeaderBytes(-1, 0, 0, 61));
      if (c.data_size > 0) WriteFileBytes(dir / "QUELM.DAT", data);
      FakePlatform plain;
      Store st;
      InitStore(st, plain);
      std::vector<std::string> notices;
      st.Notice = [&](const std::string& line) { notices.push_back(line); };
      BankFiles p;
      RecoverBankFiles(st, p, dir / "QUELM.DAT", 61, dir / "QUELM.NDX", 36);
      EXPECT_FALSE(PathExists(dir / "QUELM.JNL"));
      EXPECT_EQ(PathExists(dir / "QUELM.DAT"), !c.goes && c.data_size > 0);
      EXPECT_EQ(PathExists(dir / "QUELM.OJN"), !c.goes);
      EXPECT_EQ(notices.size(), c.goes ? 0u : 2u);
    }
  }
}

// A journal that names the pair being made: the same files, but a backup
// copied over them (their headers those of a committed pair) is no half-made
// pair, and stays.
TEST(JournalMadeTest, ABackupCopiedOverAHalfMadePairIsNeverDeleted) {
  TempDir backup;
  {
    FakePlatform os;
    Store st;
    InitStore(st, os);
    BankFiles pair;
    ASSERT_TRUE(MakeBankFiles(st, pair, backup / "QUELM.DAT", 61, backup / "QUELM.NDX", 36));
    for (int i = 0; i < 30; i++) {
      std::string key = NumberedKey(i);
      StoreByKey(st, pair, Rec(key, i), key);
    }
    CloseBankFiles(st, pair);
  }
  const Files committed = FilesIn(backup.path());
  // 0: the half-made pair; 1: its index's header written by the commit,
  // the file still grown ahead of its pages; 2: a backup copied over it.
  for (const int state : {0, 1, 2}) {
    const bool copied_over = state == 2;
    SCOPED_TRACE(state);
    TempDir dir;
    // The half-made pair: the headers as created, an account written.
    std::string data = testing::RecordFileHeaderBytes(-1, 0, 0, 61) + std::string(61, '\x01');
    data.replace(14, 47, std::string(47, '\0'));
    WriteFileBytes(dir / "QUELM.DAT", data);
    std::string index = testing::RecordFileHeaderBytes(-1, 0, 0, 2345);
    index.resize(2 * 2345, '\x01');
    WriteFileBytes(dir / "QUELM.NDX", index);
    std::string journal(kJournalHeaderSize, '\0');
    journal.replace(0, 8, "QMJRNL03");
    journal[12] = 1;
    journal[61] = 1;  // an index named: JournalNamesFilesIn gives the files' identity
    WriteFileBytes(dir / "QUELM.JNL", journal);
    testing::JournalNamesFilesIn(dir.path());
    if (state == 1) {
      index.replace(0, 2345, testing::RecordFileHeaderBytes(-1, 0, 1, 2345));
      index.resize(1 << 20, '\0');
      WriteFileBytes(dir / "QUELM.NDX", index);
    }
    if (copied_over) {
      WriteFileBytes(dir / "QUELM.DAT", committed.at("QUELM.DAT"));
      WriteFileBytes(dir / "QUELM.NDX", committed.at("QUELM.NDX"));
    }
    FakePlatform plain;
    Store st;
    InitStore(st, plain);
    std::vector<std::string> notices;
    st.Notice = [&](const std::string& line) { notices.push_back(line); };
    BankFiles p;
    RecoverBankFiles(st, p, dir / "QUELM.DAT", 61, dir / "QUELM.NDX", 36);
    EXPECT_FALSE(PathExists(dir / "QUELM.JNL"));
    EXPECT_EQ(PathExists(dir / "QUELM.OJN"), copied_over);
    if (copied_over) {
      EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), committed.at("QUELM.DAT"));
      EXPECT_EQ(ReadFileBytes(dir / "QUELM.NDX"), committed.at("QUELM.NDX"));
      ASSERT_EQ(notices.size(), 2u);
      EXPECT_EQ(notices[1], "  " + (dir / "QUELM.OJN") + ": QUELM.NDX is not the file this journal's program was making");
    } else {
      EXPECT_FALSE(PathExists(dir / "QUELM.DAT"));
      EXPECT_FALSE(PathExists(dir / "QUELM.NDX"));
      EXPECT_TRUE(notices.empty());
    }
  }
}

// The previous release's journal, "QMJRNL01" (journal.h): a header of 33
// bytes that names no files, entries of 11, no end mark. Its write-back, as
// that release makes it from the pair before to the pair after: the journal
// created with its header and, before the first data record that existed is
// overwritten, that record's old bytes, committed with its directory; the
// data records written; at the close the old bytes of the changed headers
// and index pages appended and committed; the data file written and
// committed, then the index; the journal deleted. Each crash point is just
// before one of its syncs.
class PreviousRelease {
 public:
  PreviousRelease(const Files& before, const Files& after) : before_(before), now_(before), synced_(before) {
    const std::string& b_data = before.at("QUELM.DAT");
    const std::string& a_data = after.at("QUELM.DAT");
    header_.assign(33, '\0');
    header_.replace(0, 8, "QMJRNL01");
    EncodeFixed32(Bytes(header_) + 8, kSalt);
    EncodeFixed64(Bytes(header_) + 13, b_data.size());
    EncodeFixed64(Bytes(header_) + 21, before.at("QUELM.NDX").size());
    EncodeFixed32(Bytes(header_) + 29, Fnv(kFnvStart, Bytes(header_), 29));
    // The data records, in file order, as the change writes them.
    for (size_t at = 61; at < a_data.size(); at += 61) {
      if (at < b_data.size() && a_data.compare(at, 61, b_data, at, 61) == 0) continue;
      if (now_.count("QUELM.JNL") == 0) {
        now_["QUELM.JNL"] = header_;
        if (at < b_data.size()) Append(0, static_cast<int32_t>(at / 61), b_data.substr(at, 61));
        Sync("QUELM.JNL");
        Sync("directory");
      } else if (at < b_data.size()) {
        Append(0, static_cast<int32_t>(at / 61), b_data.substr(at, 61));
        Sync("QUELM.JNL");
      }
      Write("QUELM.DAT", at, a_data.substr(at, 61));
    }
    // The close: old bytes of the changed headers and pages, then the files.
    const bool data_header = a_data.compare(0, 14, b_data, 0, 14) != 0;
    const std::string& b_index = before.at("QUELM.NDX");
    const std::string& a_index = after.at("QUELM.NDX");
    const size_t page = 2345;
    std::vector<size_t> pages;
    for (size_t at = 0; at < a_index.size(); at += page) {
      if (at >= b_index.size() || a_index.compare(at, page, b_index, at, page) != 0) pages.push_back(at);
    }
    size_t journalled = now_.count("QUELM.JNL") ? now_["QUELM.JNL"].size() : 0;
    if (now_.count("QUELM.JNL") == 0 && (data_header || !pages.empty())) now_["QUELM.JNL"] = header_;
    if (data_header) Append(0, 0, b_data.substr(0, 61));
    for (size_t at : pages) {
      if (at < b_index.size()) Append(1, static_cast<int32_t>(at / page), b_index.substr(at, page));
    }
    if (now_.count("QUELM.JNL") && now_["QUELM.JNL"].size() != journalled) {
      Sync("QUELM.JNL");
      if (journalled == 0) Sync("directory");
    }
    if (data_header) Write("QUELM.DAT", 0, a_data.substr(0, 61));
    Sync("QUELM.DAT");
    for (size_t at : pages) Write("QUELM.NDX", at, a_index.substr(at, page));
    if (!pages.empty()) Sync("QUELM.NDX");
    now_.erase("QUELM.JNL");
    synced_.erase("QUELM.JNL");
    Sync("directory");
  }

  // The files at each sync: killed, and with the power lost (each file as
  // its last sync left it; a journal never synced is empty or not there).
  const std::vector<Files>& points() const { return points_; }
  const std::string& header() const { return header_; }

 private:
  static constexpr uint32_t kSalt = 0x5EED1234;
  static uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(&s[0]); }

  void Append(uint8_t file, int32_t record_no, const std::string& old) {
    std::string entry(11, '\0');
    entry[0] = static_cast<char>(file);
    EncodeFixedInt32(Bytes(entry) + 1, record_no);
    EncodeFixed16(Bytes(entry) + 5, static_cast<uint16_t>(old.size()));
    entry += old;
    SealEntry(Bytes(entry), kSalt, 7, 11);
    now_["QUELM.JNL"] += entry;
  }
  void Write(const std::string& name, size_t at, const std::string& bytes) {
    std::string& f = now_[name];
    if (f.size() < at + bytes.size()) f.resize(at + bytes.size(), '\0');
    f.replace(at, bytes.size(), bytes);
  }
  void Sync(const std::string& name) {
    points_.push_back(now_);
    Files power = synced_;
    if (now_.count("QUELM.JNL") && synced_.count("QUELM.JNL") == 0) {
      power["QUELM.JNL"] = "";
      points_.push_back(power);
      power.erase("QUELM.JNL");
    }
    points_.push_back(power);
    if (name != "directory") synced_[name] = now_[name];
  }

  Files before_, now_, synced_;
  std::string header_;
  std::vector<Files> points_;
};

// The pair a new caller's or a returning caller's write-back starts from and
// ends with.
struct WriteBack {
  const char* what;
  int accounts;
  std::string key;
  int32_t balance;
};

const WriteBack kWriteBacks[] = {
    {"a returning caller", 120, NumberedKey(58), 999},
    {"a new caller", 120, "Newcomer", 7},
    {"a new caller, the root splits", 52, "Newcomer", 7},
};

// The pair before and after the write-back, and their accounts.
void MakeWriteBack(const WriteBack& w, const std::string& dir, Files* before, Files* after, Accounts* was,
                   Accounts* is) {
  FakePlatform os;
  Store st;
  InitStore(st, os);
  BankFiles pair;
  ASSERT_TRUE(MakeBankFiles(st, pair, dir + "/QUELM.DAT", 61, dir + "/QUELM.NDX", 36));
  for (int i = 0; i < w.accounts; i++) {
    std::string key = NumberedKey(i);
    StoreByKey(st, pair, Rec(key, i), key);
    (*was)[key] = i;
  }
  CloseBankFiles(st, pair);
  *before = FilesIn(dir);
  ASSERT_TRUE(OpenBankFiles(st, pair, dir + "/QUELM.DAT", 61, dir + "/QUELM.NDX", 36));
  std::string key = w.key;
  StoreByKey(st, pair, Rec(key, w.balance), key);
  CloseBankFiles(st, pair);
  *after = FilesIn(dir);
  after->erase("QUELM.JNL");
  *is = *was;
  (*is)[w.key] = w.balance;
}

// Every state the previous release's write-back leaves at its syncs opens,
// rolled back under the lock, as the pair before or after it, sound.
TEST(PreviousReleaseJournalTest, EverySyncOfAWriteBackOpensAsBeforeOrAfter) {
  for (const WriteBack& w : kWriteBacks) {
    SCOPED_TRACE(w.what);
    TempDir made;
    Files before, after;
    Accounts was, is;
    MakeWriteBack(w, made.path(), &before, &after, &was, &is);
    const PreviousRelease old(before, after);
    ASSERT_GT(old.points().size(), 8u);
    int rolled_back = 0;
    for (size_t i = 0; i < old.points().size(); i++) {
      const Files& point = old.points()[i];
      TempDir dir;
      PutFiles(dir.path(), point);
      const bool journal = point.count("QUELM.JNL") && point.at("QUELM.JNL").size() > 33;
      EXPECT_EQ(OpenAndCompare(dir.path(), {was, is}), 0) << "crash point " << i;
      // Rolled back, the journal goes, as that release ends a rollback.
      EXPECT_FALSE(PathExists(dir / "QUELM.OJN")) << "crash point " << i;
      if (journal) {
        EXPECT_FALSE(PathExists(dir / "QUELM.JNL")) << "crash point " << i;
        rolled_back++;
      }
    }
    EXPECT_GT(rolled_back, 2);
  }
}

// One that does not fit the pair as it is (an entry outside the files as
// they were, or a file shorter than then) is set aside as QUELM.OJN with its
// own message, and the pair is left as it is.
TEST(PreviousReleaseJournalTest, OneThatDoesNotFitIsSetAsideNamingCheckAndRepair) {
  TempDir made;
  Files before, after;
  Accounts was, is;
  MakeWriteBack(kWriteBacks[0], made.path(), &before, &after, &was, &is);
  const PreviousRelease old(before, after);
  // The point before the data file's sync: the journal holds the old record.
  Files crashed;
  for (const Files& point : old.points()) {
    if (point.count("QUELM.JNL") && point.at("QUELM.JNL").size() > 33 && point.at("QUELM.DAT") != before.at("QUELM.DAT")) {
      crashed = point;
      break;
    }
  }
  ASSERT_FALSE(crashed.empty());
  struct Misfit {
    const char* what;
    std::function<void(Files&)> make;
    const char* reason;
  };
  const Misfit kMisfits[] = {
      {"an entry past the data file's saved size",
       [](Files& files) {
         uint8_t* entry = reinterpret_cast<uint8_t*>(&files["QUELM.JNL"][33]);
         EncodeFixedInt32(entry + 1, 1000);
         SealEntry(entry, DecodeFixed32(reinterpret_cast<const uint8_t*>(files["QUELM.JNL"].data()) + 8), 7, 11);
       },
       "an entry names a record outside the account files as they were before its change"},
      {"the data file shorter than its saved size",
       [](Files& files) { files["QUELM.DAT"].resize(61 * 50); },
       "QUELM.DAT is shorter than at the last commit this journal knows"},
  };
  for (const Misfit& m : kMisfits) {
    SCOPED_TRACE(m.what);
    Files files = crashed;
    m.make(files);
    TempDir dir;
    PutFiles(dir.path(), files);
    FakePlatform plain;
    Store st;
    InitStore(st, plain);
    std::vector<std::string> notices;
    st.Notice = [&](const std::string& line) { notices.push_back(line); };
    BankFiles p;
    RecoverBankFiles(st, p, dir / "QUELM.DAT", 61, dir / "QUELM.NDX", 36);
    const Files now = FilesIn(dir.path());
    EXPECT_EQ(now.count("QUELM.JNL"), 0u);
    ASSERT_EQ(now.count("QUELM.OJN"), 1u);
    EXPECT_EQ(now.at("QUELM.OJN"), files.at("QUELM.JNL"));
    EXPECT_EQ(now.at("QUELM.DAT"), files.at("QUELM.DAT"));
    EXPECT_EQ(now.at("QUELM.NDX"), files.at("QUELM.NDX"));
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "Set aside QUELM.JNL as QUELM.OJN: the previous release's journal does not fit the "
                           "account files beside it and was not applied; run qmtool check, and qmtool repair "
                           "if it finds damage",
                           "  " + (dir / "QUELM.OJN") + ": " + m.reason}));
  }
}

// The restore the README describes, over a change cut off: the previous
// generation (more records than the current pair, some of them free) copied
// into the same files beside the journal. The journal fits their identity
// and their sizes, but not their bytes: it is set aside, never applied, and
// the pair opens as the generation copied back, sound.
TEST_F(JournalTest, AnOlderGenerationCopiedIntoTheSameFilesSetsTheJournalAside) {
  TempDir older;
  Accounts generation;
  {
    FakePlatform os;
    Store st2;
    InitStore(st2, os);
    BankFiles p;
    ASSERT_TRUE(MakeBankFiles(st2, p, older / "QUELM.DAT", 61, older / "QUELM.NDX", 36));
    for (int i = 0; i < 150; i++) {
      std::string key = NumberedKey(i);
      StoreByKey(st2, p, Rec(key, i), key);
      generation[key] = i;
    }
    for (int i = 0; i < 150; i += 4) {
      std::string key = NumberedKey(i);
      DeleteByKey(st2, p, key);
      generation.erase(key);
    }
    CloseBankFiles(st2, p);
  }
  const Files copy = FilesIn(older.path());
  for (const JournalCase& c : {kCases[0], kCases[1]}) {
    SCOPED_TRACE(c.name);
    Run(c);
    int tried = 0;
    for (const CrashPoint& p : os->points()) {
      if (p.killed.count("QUELM.JNL") == 0) continue;
      PutCrashedFiles(scratch.path(), p.killed);
      if (!JournalHoldsChange(*os, scratch / "QUELM.JNL")) continue;
      const uint8_t* h = reinterpret_cast<const uint8_t*>(p.killed.at("QUELM.JNL").data());
      ASSERT_GE(copy.at("QUELM.DAT").size(), DecodeFixed64(h + 13));
      ASSERT_GE(copy.at("QUELM.NDX").size(), DecodeFixed64(h + 21));
      // cp QUELM.ODT QUELM.DAT; cp QUELM.ONX QUELM.NDX
      WriteFileBytes(scratch / "QUELM.DAT", copy.at("QUELM.DAT"));
      WriteFileBytes(scratch / "QUELM.NDX", copy.at("QUELM.NDX"));
      EXPECT_EQ(OpenAndCompare(scratch.path(), {generation}), 0) << p.next;
      EXPECT_TRUE(PathExists(scratch / "QUELM.OJN")) << p.next;
      unlink((scratch / "QUELM.OJN").c_str());
      tried++;
    }
    EXPECT_GT(tried, 0);
  }
}

// Reading never writes: no journal, no header rewrite, the same bytes after.
TEST_F(JournalTest, AReadOnlyOpenWritesNothing) {
  Run(kCases[0]);
  const Files before_read = FilesIn(dir_->path());
  os->syncs.clear();
  os->creates = 0;
  const size_t points_before = os->points().size();
  os->StartCapture();
  ASSERT_TRUE(OpenBankFilesReadOnly(st, pair, Data(), 61, Index(), 36));
  AccountRec rec;
  std::string key;
  int count = 0;
  while (NextRecord(st, pair, rec, key)) ++count;
  FlushBankFiles(st, pair);
  CloseBankFiles(st, pair);
  os->StopCapture();
  EXPECT_EQ(count, 120);
  EXPECT_EQ(os->points().size(), points_before) << os->points().back().next;
  EXPECT_EQ(FilesIn(dir_->path()), before_read);
}

// The door's lookup opens and closes the pair without a change: no journal,
// no fsync. A rewrite commits its journal once.
// The syncs of a commit: the journal once for all the old bytes, each file
// only when written, fdatasync for a file whose length stayed, and the
// journal's header overwritten as the commit point. A journal kept from an
// earlier commit needs no create and no directory sync: a rewrite then costs
// 3 syncs and a new account 4. A lookup costs nothing.
TEST_F(JournalTest, JournalCostsNothingWithoutAChangeAndOneSyncPerBatch) {
  struct Case {
    const char* what;
    int journal, data, index, data_fdatasync, directory, creates;
  };
  const Case cases[] = {
      {"rewrite, first journal", 2, 1, 0, 1, 1, 1},
      {"rewrite, kept journal", 2, 1, 0, 1, 0, 0},
      {"new account, kept journal", 2, 1, 1, 0, 0, 0},
  };
  Run(kCases[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.creates == 0) {
      os->syncs.clear();
      os->data_syncs.clear();
      os->directory_syncs = 0;
      os->creates = 0;
      ASSERT_TRUE(OpenBankFiles(st, pair, Data(), 61, Index(), 36));
      std::string key = c.index == 0 ? NumberedKey(58) : std::string("Newcomer");
      StoreByKey(st, pair, Rec(key, 1234), key);
      CloseBankFiles(st, pair);
    }
    EXPECT_EQ(os->syncs["QUELM.JNL"], c.journal);
    EXPECT_EQ(os->syncs["QUELM.DAT"], c.data);
    EXPECT_EQ(os->syncs["QUELM.NDX"], c.index);
    EXPECT_EQ(os->data_syncs["QUELM.DAT"], c.data_fdatasync);
    EXPECT_EQ(os->directory_syncs, c.directory);
    EXPECT_EQ(os->creates, c.creates);
  }
  os->syncs.clear();
  os->directory_syncs = 0;
  os->creates = 0;
  ASSERT_TRUE(OpenBankFiles(st, pair, Data(), 61, Index(), 36));
  AccountRec rec;
  std::string key = NumberedKey(7);
  EXPECT_TRUE(FindRecord(st, pair, rec, key, true));
  CloseBankFiles(st, pair);
  EXPECT_EQ(os->creates, 0);
  EXPECT_TRUE(os->syncs.empty());
  EXPECT_EQ(os->directory_syncs, 0);

  Run(kCases[1]);  // an add that grows both files and splits the root
  EXPECT_EQ(os->syncs["QUELM.JNL"], 2);
  EXPECT_EQ(os->syncs["QUELM.DAT"], 1);
  EXPECT_EQ(os->syncs["QUELM.NDX"], 1);
}

TEST(JournalNameTest, DataFileNameWithTheExtensionJnl) {
  EXPECT_EQ(JournalName("/bbs/QUELM.DAT"), "/bbs/QUELM.JNL");
  EXPECT_EQ(JournalName("./QMtemp.DAT"), "./QMtemp.JNL");
  EXPECT_EQ(JournalName("/a.b/QUELM"), "/a.b/QUELM.JNL");
}

}  // namespace
}  // namespace quelm
