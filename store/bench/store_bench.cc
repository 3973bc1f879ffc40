// The same workload on the account store and on SQLite: insert N random
// names with 61-byte records, look each one up, walk all in key order, delete
// half, commit, all in one transaction; then the door's write-back 200 times,
// each committed on its own with the files or the connection opened again
// for it (store: open, rewrite, close; SQLite: open, UPDATE, close): with
// SQLite at EXTRA (the store's durability: the directory is synced after the
// journal's delete), at FULL and in WAL mode. Last, 200 new accounts, each
// its own commit, taking records from the free chain that deleting half
// left (N/2 free records).
//
// Each engine and size runs in a child process of its own, so the peak
// memory (getrusage) is that engine's alone. Where strace is installed, the
// syncs per commit (fsync and fdatasync, the directory's included) are
// counted in a separate short run of 20 commits under strace, never in the
// timed one.
//
//   store_bench [--dir DIR] [--only store|sqlite] [N ...]   default: 10000 200000
//
// DIR (default: the current directory) is where the scratch files go: the
// disk measured. --only runs one engine (for a profiler); its ratios are
// then meaningless.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

enum Phase {
  kInsert,
  kLookup,
  kWalk,
  kDelete,
  kCommit,
  kCommitsExtra,
  kCommitsFull,
  kCommitsWal,
  kNewAccounts,
  kPhases
};
const char* const kPhaseNames[kPhases] = {
    "insert",          "lookup",          "walk",
    "delete half",     "commit",          "200 commits, SQLite EXTRA",
    "200 commits, SQLite FULL", "200 commits, SQLite WAL", "200 new, free chain"};
constexpr int kSingleCommits = 200;
constexpr int kCountedCommits = 20;

enum class Engine { kStore, kExtra, kFull, kWal };

struct Result {
  double seconds[kPhases] = {};
  long peak_kib = 0;
  long checksum = 0;
};

std::vector<std::string> RandomNames(int n) {
  std::mt19937 rng(42);
  std::set<std::string> seen;
  std::vector<std::string> names;
  while (static_cast<int>(names.size()) < n) {
    std::string name(8 + rng() % 23, ' ');
    for (char& c : name) {
      const int letter = static_cast<int>(rng() % 52);
      c = static_cast<char>(letter < 26 ? 'A' + letter : 'a' + letter - 26);
    }
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

std::string NewName(int i) { return "New caller " + std::to_string(i); }

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A system call strace shows between the syncs, so a trace can be cut into
// the parts of a run.
void Marker() { syscall(SYS_getppid); }

// --- the store

struct StoreRun {
  Store st;
  BankFiles pair;
  std::string dat, ndx;
  explicit StoreRun(const std::string& dir) : dat(dir + "/QUELM.DAT"), ndx(dir + "/QUELM.NDX") {
    InitStore(st, SystemPlatform());
  }
  // The door's write-back: the pair opened, one account stored, closed.
  void Commit(const std::string& name, int32_t balance) {
    if (!OpenBankFiles(st, pair, dat, kBankRecordLength, ndx, kBankKeyLength)) exit(1);
    AccountRec rec;
    rec.Name = name;
    rec.Balance = balance;
    std::string key = name;
    StoreByKey(st, pair, rec, key);
    CloseBankFiles(st, pair);
  }
};

void StoreBulk(StoreRun& s, const std::vector<std::string>& names, Result& r) {
  if (!MakeBankFiles(s.st, s.pair, s.dat, kBankRecordLength, s.ndx, kBankKeyLength)) exit(1);
  AccountRec rec;
  std::string key;
  auto t = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i++) {
    rec.Name = names[i];
    rec.Balance = static_cast<int32_t>(i);
    key = names[i];
    AddByKey(s.st, s.pair, rec, key);
  }
  r.seconds[kInsert] = Since(t);
  t = std::chrono::steady_clock::now();
  for (const std::string& name : names) {
    key = name;
    if (FindRecord(s.st, s.pair, rec, key, true)) r.checksum += rec.Balance;
  }
  r.seconds[kLookup] = Since(t);
  t = std::chrono::steady_clock::now();
  ResetPosition(s.pair);
  while (NextRecord(s.st, s.pair, rec, key)) r.checksum += rec.Balance;
  r.seconds[kWalk] = Since(t);
  t = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i += 2) {
    key = names[i];
    DeleteByKey(s.st, s.pair, key);
  }
  r.seconds[kDelete] = Since(t);
  t = std::chrono::steady_clock::now();
  FlushBankFiles(s.st, s.pair);
  CloseBankFiles(s.st, s.pair);
  r.seconds[kCommit] = Since(t);
}

Result RunStore(const std::vector<std::string>& names, const std::string& dir) {
  Result r;
  StoreRun s(dir);
  StoreBulk(s, names, r);
  auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < kSingleCommits; i++) s.Commit(names[1], i);
  r.seconds[kCommitsExtra] = r.seconds[kCommitsFull] = r.seconds[kCommitsWal] = Since(t);
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < kSingleCommits; i++) s.Commit(NewName(i), i);
  r.seconds[kNewAccounts] = Since(t);
  return r;
}

// --- SQLite

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

struct SqliteRun {
  std::string path;
  explicit SqliteRun(const std::string& dir) : path(dir + "/bench.db") {}

  sqlite3* Open(Engine engine) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Exec(db, engine == Engine::kExtra ? "PRAGMA synchronous=EXTRA" : "PRAGMA synchronous=FULL");
    return db;
  }
  // The door's pattern: a connection for each commit.
  void Commit(Engine engine, const char* sql, const std::string& name, int32_t balance) {
    sqlite3* db = Open(engine);
    AccountRec rec;
    rec.Name = name;
    rec.Balance = balance;
    uint8_t bytes[AccountRecSize];
    EncodeAccountRec(rec, bytes);
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
    sqlite3_bind_blob(s, 1, bytes, AccountRecSize, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    Check(sqlite3_step(s), db);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  void Rewrite(Engine engine, const std::string& name, int32_t balance) {
    Commit(engine, "UPDATE accounts SET rec = ?1 WHERE name = ?2", name, balance);
  }
  void Add(Engine engine, const std::string& name, int32_t balance) {
    Commit(engine, "INSERT INTO accounts(rec, name) VALUES(?1, ?2)", name, balance);
  }
  void SetWal(bool on) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Exec(db, on ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    sqlite3_close(db);
  }
};

void SqliteBulk(SqliteRun& q, const std::vector<std::string>& names, Result& r) {
  sqlite3* db = q.Open(Engine::kExtra);
  Exec(db, "CREATE TABLE accounts(name TEXT PRIMARY KEY, rec BLOB)");
  Exec(db, "BEGIN");
  sqlite3_stmt *insert, *lookup, *walk, *erase;
  Check(sqlite3_prepare_v2(db, "INSERT INTO accounts VALUES(?, ?)", -1, &insert, nullptr), db);
  Check(sqlite3_prepare_v2(db, "SELECT rec FROM accounts WHERE name = ?", -1, &lookup, nullptr),
        db);
  Check(sqlite3_prepare_v2(db, "SELECT name, rec FROM accounts ORDER BY name", -1, &walk,
                           nullptr),
        db);
  Check(sqlite3_prepare_v2(db, "DELETE FROM accounts WHERE name = ?", -1, &erase, nullptr), db);
  uint8_t bytes[AccountRecSize];
  AccountRec rec;
  auto t = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i++) {
    rec.Name = names[i];
    rec.Balance = static_cast<int32_t>(i);
    EncodeAccountRec(rec, bytes);
    sqlite3_bind_text(insert, 1, names[i].data(), static_cast<int>(names[i].size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, bytes, AccountRecSize, SQLITE_STATIC);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  r.seconds[kInsert] = Since(t);
  t = std::chrono::steady_clock::now();
  for (const std::string& name : names) {
    sqlite3_bind_text(lookup, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(lookup) == SQLITE_ROW) {
      DecodeAccountRec(static_cast<const uint8_t*>(sqlite3_column_blob(lookup, 0)), &rec);
      r.checksum += rec.Balance;
    }
    sqlite3_reset(lookup);
  }
  r.seconds[kLookup] = Since(t);
  t = std::chrono::steady_clock::now();
  while (sqlite3_step(walk) == SQLITE_ROW) {
    DecodeAccountRec(static_cast<const uint8_t*>(sqlite3_column_blob(walk, 1)), &rec);
    r.checksum += rec.Balance;
  }
  sqlite3_reset(walk);
  r.seconds[kWalk] = Since(t);
  t = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i += 2) {
    sqlite3_bind_text(erase, 1, names[i].data(), static_cast<int>(names[i].size()),
                      SQLITE_STATIC);
    Check(sqlite3_step(erase), db);
    sqlite3_reset(erase);
  }
  r.seconds[kDelete] = Since(t);
  t = std::chrono::steady_clock::now();
  for (sqlite3_stmt* s : {insert, lookup, walk, erase}) sqlite3_finalize(s);
  Exec(db, "COMMIT");
  r.seconds[kCommit] = Since(t);
  sqlite3_close(db);
}

Result RunSqlite(const std::vector<std::string>& names, const std::string& dir) {
  Result r;
  SqliteRun q(dir);
  SqliteBulk(q, names, r);
  const struct {
    Phase phase;
    Engine engine;
  } kCommitRows[] = {{kCommitsExtra, Engine::kExtra}, {kCommitsFull, Engine::kFull}};
  for (const auto& row : kCommitRows) {
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kSingleCommits; i++) q.Rewrite(row.engine, names[1], i);
    r.seconds[row.phase] = Since(t);
  }
  auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < kSingleCommits; i++) q.Add(Engine::kExtra, NewName(i), i);
  r.seconds[kNewAccounts] = Since(t);
  q.SetWal(true);
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < kSingleCommits; i++) q.Rewrite(Engine::kWal, names[1], i);
  r.seconds[kCommitsWal] = Since(t);
  q.SetWal(false);
  return r;
}

// --- children

std::string ScratchDir(const std::string& under) {
  std::string pattern = under + "/quelm-bench-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror("mkdtemp");
    exit(1);
  }
  return pattern;
}

void RemoveDir(const std::string& dir) {
  const std::string cleanup = "rm -rf '" + dir + "'";
  if (system(cleanup.c_str()) != 0) exit(1);
}

// Runs one engine in a child; its result comes back through a pipe.
Result InChild(bool sqlite, const std::vector<std::string>& names, const std::string& under) {
  int fds[2];
  if (pipe(fds) != 0) exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string dir = ScratchDir(under);
    Result r = sqlite ? RunSqlite(names, dir) : RunStore(names, dir);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    r.peak_kib = usage.ru_maxrss;
    RemoveDir(dir);
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r;
  if (read(fds[0], &r, sizeof r) != sizeof r) exit(1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

// --- syncs per commit, counted under strace

// The counting run (this program with --count ENGINE DIR): 2,000 accounts,
// half deleted, then between markers kCountedCommits rewrites and
// kCountedCommits new accounts, each its own commit.
int CountingRun(const std::string& engine, const std::string& dir) {
  const std::vector<std::string> names = RandomNames(2000);
  Result r;
  if (engine == "store") {
    StoreRun s(dir);
    StoreBulk(s, names, r);
    s.Commit(names[1], -1);  // the journal's first use, outside the count
    Marker();
    for (int i = 0; i < kCountedCommits; i++) s.Commit(names[1], i);
    Marker();
    for (int i = 0; i < kCountedCommits; i++) s.Commit(NewName(i), i);
    Marker();
    return 0;
  }
  SqliteRun q(dir);
  SqliteBulk(q, names, r);
  const Engine e = engine == "full" ? Engine::kFull : engine == "wal" ? Engine::kWal : Engine::kExtra;
  if (e == Engine::kWal) q.SetWal(true);
  q.Rewrite(e, names[1], -1);
  Marker();
  for (int i = 0; i < kCountedCommits; i++) q.Rewrite(e, names[1], i);
  Marker();
  for (int i = 0; i < kCountedCommits; i++) q.Add(e, NewName(i), i);
  Marker();
  return 0;
}

struct Syncs {
  double rewrite = -1, add = -1;  // per commit; -1 when not counted
};

// Runs the counting run under strace and cuts its trace at the markers.
Syncs CountSyncs(const char* self, const std::string& engine, const std::string& under) {
  Syncs out;
  if (system("strace -V > /dev/null 2>&1") != 0) return out;
  const std::string dir = ScratchDir(under);
  const std::string trace = dir + "/trace";
  const std::string command = "strace -f -qq -e trace=fsync,fdatasync,getppid -o '" + trace +
                              "' '" + self + "' --count " + engine + " '" + dir + "' > /dev/null";
  if (system(command.c_str()) == 0) {
    std::ifstream in(trace);
    std::string line;
    int part = 0;
    int counts[3] = {0, 0, 0};
    while (std::getline(in, line)) {
      if (line.find("getppid") != std::string::npos) {
        part++;
      } else if (part >= 1 && part <= 2 && line.find("sync(") != std::string::npos) {
        counts[part]++;
      }
    }
    if (part == 3) {
      out.rewrite = static_cast<double>(counts[1]) / kCountedCommits;
      out.add = static_cast<double>(counts[2]) / kCountedCommits;
    }
  }
  RemoveDir(dir);
  return out;
}

std::string SyncText(double n) {
  if (n < 0) return "-";
  char text[16];
  snprintf(text, sizeof text, "%.1f", n);
  return text;
}

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
  using namespace quelm;
  std::vector<int> sizes;
  std::string only;
  std::string under = ".";
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--count" && i + 2 < argc) return CountingRun(argv[i + 1], argv[i + 2]);
    if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--dir" && i + 1 < argc) {
      under = argv[++i];
    } else {
      sizes.push_back(atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {10000, 200000};
  const Syncs store_syncs = only.empty() ? CountSyncs(argv[0], "store", under) : Syncs();
  const Syncs extra = only.empty() ? CountSyncs(argv[0], "extra", under) : Syncs();
  const Syncs full = only.empty() ? CountSyncs(argv[0], "full", under) : Syncs();
  const Syncs wal = only.empty() ? CountSyncs(argv[0], "wal", under) : Syncs();
  for (int n : sizes) {
    // The names are made before the fork, so both children share the same
    // pages of them and their peak memory counts them alike.
    const std::vector<std::string> names = RandomNames(n);
    const Result store = only == "sqlite" ? Result() : InChild(false, names, under);
    const Result sql = only == "store" ? Result() : InChild(true, names, under);
    printf("N = %d\n", n);
    printf("  %-26s %10s %10s %12s %12s %7s\n", "phase", "store (s)", "SQLite (s)", "store syncs",
           "SQLite syncs", "ratio");
    for (int p = 0; p < kPhases; p++) {
      std::string ours = "-", theirs = "-";
      if (p == kCommitsExtra || p == kCommitsFull || p == kCommitsWal) ours = SyncText(store_syncs.rewrite);
      if (p == kNewAccounts) ours = SyncText(store_syncs.add);
      if (p == kCommitsExtra) theirs = SyncText(extra.rewrite);
      if (p == kCommitsFull) theirs = SyncText(full.rewrite);
      if (p == kCommitsWal) theirs = SyncText(wal.rewrite);
      if (p == kNewAccounts) theirs = SyncText(extra.add);
      printf("  %-26s %10.4f %10.4f %12s %12s %7.2f\n", kPhaseNames[p], store.seconds[p],
             sql.seconds[p], ours.c_str(), theirs.c_str(), store.seconds[p] / sql.seconds[p]);
    }
    printf("  %-26s %10ld %10ld %12s %12s %7.2f\n", "peak memory (KiB)", store.peak_kib,
           sql.peak_kib, "", "", static_cast<double>(store.peak_kib) / sql.peak_kib);
    if (only.empty() && store.checksum != sql.checksum) printf("  CHECKSUMS DIFFER\n");
  }
  printf("syncs: fsync and fdatasync per commit (the directory's included), counted under strace\n");
  return 0;
}
