// The same workload on the account store and on SQLite: insert N random
// names with 61-byte records, look each one up, walk all in key order, delete
// half, commit, all in one transaction; then the door's write-back 200 times,
// each committed on its own with the files or the connection opened again
// for it (store: open, rewrite, close; SQLite: open, UPDATE, close); then 200
// new accounts, each its own commit, taking records from the free chain that
// deleting half left (N/2 free records), and the same 200 on a pair of the
// same N/2 accounts made without a free chain.
//
// The main comparison is SQLite set up fairly: the names in a WITHOUT ROWID
// table (one descent per lookup), a page cache that holds the files,
// journal_mode=PERSIST with synchronous=EXTRA (the store's durability, its
// journal kept between commits). Beside it, SQLite in WAL mode with one
// connection kept open for the write-backs (the one-sync commit, the floor),
// and the rows of SQLite as set up before: a rowid table with an index, the
// default cache, the journal deleted at each commit, at EXTRA, FULL and in
// WAL mode with a connection per commit.
//
// Each engine and size runs in a child process of its own. Its memory is
// the engine's own, anonymous memory (what it added to RssAnon, the greatest
// at the end of any phase; not the file pages it reads through a mapping,
// which are the system's file cache), with the peak resident size
// (getrusage) beside it. Where strace is installed, the syncs per commit
// (fsync and fdatasync, the directory's included) are counted in a separate
// short run of 20 commits under strace, never in the timed one.
//
//   store_bench [--dir DIR] [--only store|fair|sqlite] [N ...]   default: 10000 200000
//
// DIR (default: the current directory) is where the scratch files go: the
// disk measured. --only runs one engine (for a profiler); its ratios are
// then meaningless.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
  kWriteBacks,      // 200 write-backs, a connection (the files) opened for each
  kNewFromChain,    // 200 new accounts, the free chain of N/2
  kNewNoChain,      // 200 new accounts, N/2 accounts and no free chain
  kWriteBacksFull,  // SQLite as before: at FULL
  kWriteBacksWal,   // SQLite as before: in WAL mode, a connection for each
  kWriteBacksOpen,  // WAL mode, one connection kept open
  kPhases
};
constexpr int kSingleCommits = 200;
constexpr int kCountedCommits = 20;

// How SQLite is set up: fairly (WITHOUT ROWID, a cache that holds the files,
// PERSIST at EXTRA), or as before (rowid table and index, default cache,
// DELETE journal) at EXTRA or FULL or in WAL mode, or in WAL mode with one
// connection kept open.
enum class Engine { kStore, kFair, kExtra, kFull, kWal, kWalOpen };

struct Result {
  double seconds[kPhases] = {};
  long own_kib = 0;   // anonymous memory the engine added, greatest at a phase's end
  long peak_kib = 0;  // peak resident size
  long checksum = 0;
};

// RssAnon of this process, KiB.
long AnonymousKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 8, "RssAnon:") == 0) return atol(line.c_str() + 8);
  }
  return 0;
}

// Times the phases of a run and keeps the greatest anonymous memory at their ends.
struct Clock {
  Result& r;
  long anon_at_start = AnonymousKib();
  std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
  explicit Clock(Result& result) : r(result) {}
  void Restart() { t = std::chrono::steady_clock::now(); }
  void End(Phase p) {
    r.seconds[p] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    const long own = AnonymousKib() - anon_at_start;
    if (own > r.own_kib) r.own_kib = own;
    Restart();
  }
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

// A system call strace shows between the syncs, so a trace can be cut into
// the parts of a run.
void Marker() { syscall(SYS_getppid); }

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

void StoreBulk(StoreRun& s, const std::vector<std::string>& names, Clock& c) {
  Result& r = c.r;
  if (!MakeBankFiles(s.st, s.pair, s.dat, kBankRecordLength, s.ndx, kBankKeyLength)) exit(1);
  AccountRec rec;
  std::string key;
  c.Restart();
  for (size_t i = 0; i < names.size(); i++) {
    rec.Name = names[i];
    rec.Balance = static_cast<int32_t>(i);
    key = names[i];
    AddByKey(s.st, s.pair, rec, key);
  }
  c.End(kInsert);
  for (const std::string& name : names) {
    key = name;
    if (FindRecord(s.st, s.pair, rec, key, true)) r.checksum += rec.Balance;
  }
  c.End(kLookup);
  ResetPosition(s.pair);
  while (NextRecord(s.st, s.pair, rec, key)) r.checksum += rec.Balance;
  c.End(kWalk);
  for (size_t i = 0; i < names.size(); i += 2) {
    key = names[i];
    DeleteByKey(s.st, s.pair, key);
  }
  c.End(kDelete);
  FlushBankFiles(s.st, s.pair);
  CloseBankFiles(s.st, s.pair);
  c.End(kCommit);
}

// A pair of the accounts deleting half left (names 1, 3, 5, ...), made
// without deleting: no free chain.
void StoreHalf(StoreRun& s, const std::vector<std::string>& names) {
  if (!MakeBankFiles(s.st, s.pair, s.dat, kBankRecordLength, s.ndx, kBankKeyLength)) exit(1);
  AccountRec rec;
  std::string key;
  for (size_t i = 1; i < names.size(); i += 2) {
    rec.Name = names[i];
    rec.Balance = static_cast<int32_t>(i);
    key = names[i];
    AddByKey(s.st, s.pair, rec, key);
  }
  CloseBankFiles(s.st, s.pair);
}

Result RunStore(const std::vector<std::string>& names, const std::string& dir) {
  Result r;
  Clock c(r);
  StoreRun s(dir);
  StoreBulk(s, names, c);
  for (int i = 0; i < kSingleCommits; i++) s.Commit(names[1], i);
  c.End(kWriteBacks);
  for (int i = 0; i < kSingleCommits; i++) s.Commit(NewName(i), i);
  c.End(kNewFromChain);
  const std::string half_dir = dir + "/half";
  if (mkdir(half_dir.c_str(), 0755) != 0) exit(1);
  StoreRun half(half_dir);
  StoreHalf(half, names);
  half.Commit(names[1], -1);  // the journal's first use, as in the run above
  c.Restart();
  for (int i = 0; i < kSingleCommits; i++) half.Commit(NewName(i), i);
  c.End(kNewNoChain);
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
  sqlite3* kept = nullptr;  // the connection kept open (kWalOpen)
  explicit SqliteRun(const std::string& dir) : path(dir + "/bench.db") {}
  ~SqliteRun() {
    if (kept != nullptr) sqlite3_close(kept);
  }

  sqlite3* Open(Engine engine) {
    if (engine == Engine::kWalOpen && kept != nullptr) return kept;
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    switch (engine) {
      case Engine::kFair:
        // 4 GiB at most: the cache holds the files.
        Exec(db, "PRAGMA cache_size=-4194304");
        Exec(db, "PRAGMA journal_mode=PERSIST");
        Exec(db, "PRAGMA synchronous=EXTRA");
        break;
      case Engine::kExtra: Exec(db, "PRAGMA synchronous=EXTRA"); break;
      case Engine::kWalOpen:
        Exec(db, "PRAGMA cache_size=-4194304");
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, "PRAGMA synchronous=FULL");
        kept = db;
        break;
      default: Exec(db, "PRAGMA synchronous=FULL"); break;
    }
    return db;
  }
  void Close(sqlite3* db) {
    if (db != kept) sqlite3_close(db);
  }
  // The door's pattern: a connection for each commit (but the kept one).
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
    Close(db);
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

const char* CreateTable(Engine engine) {
  return engine == Engine::kFair
             ? "CREATE TABLE accounts(name TEXT PRIMARY KEY, rec BLOB) WITHOUT ROWID"
             : "CREATE TABLE accounts(name TEXT PRIMARY KEY, rec BLOB)";
}

void SqliteBulk(SqliteRun& q, Engine engine, const std::vector<std::string>& names, Clock& c) {
  Result& r = c.r;
  sqlite3* db = q.Open(engine);
  Exec(db, CreateTable(engine));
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
  c.Restart();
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
  c.End(kInsert);
  for (const std::string& name : names) {
    sqlite3_bind_text(lookup, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(lookup) == SQLITE_ROW) {
      DecodeAccountRec(static_cast<const uint8_t*>(sqlite3_column_blob(lookup, 0)), &rec);
      r.checksum += rec.Balance;
    }
    sqlite3_reset(lookup);
  }
  c.End(kLookup);
  while (sqlite3_step(walk) == SQLITE_ROW) {
    DecodeAccountRec(static_cast<const uint8_t*>(sqlite3_column_blob(walk, 1)), &rec);
    r.checksum += rec.Balance;
  }
  sqlite3_reset(walk);
  c.End(kWalk);
  for (size_t i = 0; i < names.size(); i += 2) {
    sqlite3_bind_text(erase, 1, names[i].data(), static_cast<int>(names[i].size()),
                      SQLITE_STATIC);
    Check(sqlite3_step(erase), db);
    sqlite3_reset(erase);
  }
  c.End(kDelete);
  for (sqlite3_stmt* s : {insert, lookup, walk, erase}) sqlite3_finalize(s);
  Exec(db, "COMMIT");
  c.End(kCommit);
  q.Close(db);
}

// The table of the accounts deleting half left, made without deleting.
void SqliteHalf(SqliteRun& q, Engine engine, const std::vector<std::string>& names) {
  sqlite3* db = q.Open(engine);
  Exec(db, CreateTable(engine));
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO accounts VALUES(?, ?)", -1, &insert, nullptr), db);
  uint8_t bytes[AccountRecSize];
  AccountRec rec;
  for (size_t i = 1; i < names.size(); i += 2) {
    rec.Name = names[i];
    rec.Balance = static_cast<int32_t>(i);
    EncodeAccountRec(rec, bytes);
    sqlite3_bind_text(insert, 1, names[i].data(), static_cast<int>(names[i].size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, bytes, AccountRecSize, SQLITE_STATIC);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  q.Close(db);
}

// The fair setup, then the write-backs on one connection kept open in WAL mode.
Result RunFair(const std::vector<std::string>& names, const std::string& dir) {
  Result r;
  Clock c(r);
  SqliteRun q(dir);
  SqliteBulk(q, Engine::kFair, names, c);
  for (int i = 0; i < kSingleCommits; i++) q.Rewrite(Engine::kFair, names[1], i);
  c.End(kWriteBacks);
  for (int i = 0; i < kSingleCommits; i++) q.Add(Engine::kFair, NewName(i), i);
  c.End(kNewFromChain);
  const std::string half_dir = dir + "/half";
  if (mkdir(half_dir.c_str(), 0755) != 0) exit(1);
  SqliteRun half(half_dir);
  SqliteHalf(half, Engine::kFair, names);
  half.Rewrite(Engine::kFair, names[1], -1);
  c.Restart();
  for (int i = 0; i < kSingleCommits; i++) half.Add(Engine::kFair, NewName(i), i);
  c.End(kNewNoChain);
  q.Rewrite(Engine::kWalOpen, names[1], -1);  // into WAL mode, outside the time
  c.Restart();
  for (int i = 0; i < kSingleCommits; i++) q.Rewrite(Engine::kWalOpen, names[1], i);
  c.End(kWriteBacksOpen);
  return r;
}

// SQLite as set up before.
Result RunSqlite(const std::vector<std::string>& names, const std::string& dir) {
  Result r;
  Clock c(r);
  SqliteRun q(dir);
  SqliteBulk(q, Engine::kExtra, names, c);
  for (int i = 0; i < kSingleCommits; i++) q.Rewrite(Engine::kExtra, names[1], i);
  c.End(kWriteBacks);
  for (int i = 0; i < kSingleCommits; i++) q.Rewrite(Engine::kFull, names[1], i);
  c.End(kWriteBacksFull);
  for (int i = 0; i < kSingleCommits; i++) q.Add(Engine::kExtra, NewName(i), i);
  c.End(kNewFromChain);
  q.SetWal(true);
  c.Restart();
  for (int i = 0; i < kSingleCommits; i++) q.Rewrite(Engine::kWal, names[1], i);
  c.End(kWriteBacksWal);
  q.SetWal(false);
  return r;
}

// --- children

// Runs one engine in a child; its result comes back through a pipe.
Result InChild(Engine engine, const std::vector<std::string>& names, const std::string& under) {
  int fds[2];
  if (pipe(fds) != 0) exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string dir = ScratchDir(under);
    Result r = engine == Engine::kStore  ? RunStore(names, dir)
               : engine == Engine::kFair ? RunFair(names, dir)
                                         : RunSqlite(names, dir);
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
  Clock c(r);
  if (engine == "store") {
    StoreRun s(dir);
    StoreBulk(s, names, c);
    s.Commit(names[1], -1);  // the journal's first use, outside the count
    Marker();
    for (int i = 0; i < kCountedCommits; i++) s.Commit(names[1], i);
    Marker();
    for (int i = 0; i < kCountedCommits; i++) s.Commit(NewName(i), i);
    Marker();
    return 0;
  }
  SqliteRun q(dir);
  const Engine e = engine == "fair"      ? Engine::kFair
                   : engine == "full"    ? Engine::kFull
                   : engine == "wal"     ? Engine::kWal
                   : engine == "walopen" ? Engine::kWalOpen
                                         : Engine::kExtra;
  SqliteBulk(q, e == Engine::kFair || e == Engine::kWalOpen ? Engine::kFair : Engine::kExtra, names,
             c);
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

double Bulk(const Result& r) {
  return r.seconds[kInsert] + r.seconds[kLookup] + r.seconds[kWalk] + r.seconds[kDelete] +
         r.seconds[kCommit];
}

void Row(const char* what, double ours, double theirs, const std::string& our_syncs,
         const std::string& their_syncs) {
  printf("  %-34s %10.4f %10.4f %6s %6s %7.2f\n", what, ours, theirs, our_syncs.c_str(),
         their_syncs.c_str(), ours / theirs);
}

void Header(const char* them) {
  printf("  %-34s %10s %10s %6s %6s %7s\n", "phase", "store (s)", them, "syncs", "syncs", "ratio");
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
  const bool all = only.empty();
  const Syncs store_syncs = all ? CountSyncs(argv[0], "store", under) : Syncs();
  const Syncs fair = all ? CountSyncs(argv[0], "fair", under) : Syncs();
  const Syncs open = all ? CountSyncs(argv[0], "walopen", under) : Syncs();
  const Syncs extra = all ? CountSyncs(argv[0], "extra", under) : Syncs();
  const Syncs full = all ? CountSyncs(argv[0], "full", under) : Syncs();
  const Syncs wal = all ? CountSyncs(argv[0], "wal", under) : Syncs();
  for (int n : sizes) {
    // The names are made before the fork, so every child shares the same
    // pages of them.
    const std::vector<std::string> names = RandomNames(n);
    const Result store = all || only == "store" ? InChild(Engine::kStore, names, under) : Result();
    const Result f = all || only == "fair" ? InChild(Engine::kFair, names, under) : Result();
    const Result sql = all || only == "sqlite" ? InChild(Engine::kExtra, names, under) : Result();
    const char* const kBulkNames[] = {"insert", "lookup", "walk", "delete half", "commit"};
    printf("N = %d: the store against SQLite set up fairly\n", n);
    Header("SQLite (s)");
    for (int p = kInsert; p <= kCommit; p++) Row(kBulkNames[p], store.seconds[p], f.seconds[p], "", "");
    Row("bulk phases and commit", Bulk(store), Bulk(f), "", "");
    Row("200 write-backs", store.seconds[kWriteBacks], f.seconds[kWriteBacks],
        SyncText(store_syncs.rewrite), SyncText(fair.rewrite));
    Row("200 new, free chain of N/2", store.seconds[kNewFromChain], f.seconds[kNewFromChain],
        SyncText(store_syncs.add), SyncText(fair.add));
    Row("200 new, no free chain", store.seconds[kNewNoChain], f.seconds[kNewNoChain],
        SyncText(store_syncs.add), SyncText(fair.add));
    Row("200 write-backs, WAL, one connection", store.seconds[kWriteBacks],
        f.seconds[kWriteBacksOpen], SyncText(store_syncs.rewrite), SyncText(open.rewrite));
    printf("  %-34s %10ld %10ld %6s %6s %7.2f\n", "own memory (KiB)", store.own_kib, f.own_kib, "",
           "", static_cast<double>(store.own_kib) / f.own_kib);
    printf("  %-34s %10ld %10ld %6s %6s %7.2f\n", "peak resident (KiB)", store.peak_kib,
           f.peak_kib, "", "", static_cast<double>(store.peak_kib) / f.peak_kib);
    printf("  new accounts, free chain / no chain: store %.2f, SQLite %.2f\n",
           store.seconds[kNewFromChain] / store.seconds[kNewNoChain],
           f.seconds[kNewFromChain] / f.seconds[kNewNoChain]);
    printf("N = %d: against SQLite as set up before (rowid table and index, 2 MB cache, journal deleted)\n",
           n);
    Header("SQLite (s)");
    for (int p = kInsert; p <= kCommit; p++) {
      Row(kBulkNames[p], store.seconds[p], sql.seconds[p], "", "");
    }
    Row("200 write-backs, EXTRA", store.seconds[kWriteBacks], sql.seconds[kWriteBacks],
        SyncText(store_syncs.rewrite), SyncText(extra.rewrite));
    Row("200 write-backs, FULL", store.seconds[kWriteBacks], sql.seconds[kWriteBacksFull],
        SyncText(store_syncs.rewrite), SyncText(full.rewrite));
    Row("200 write-backs, WAL", store.seconds[kWriteBacks], sql.seconds[kWriteBacksWal],
        SyncText(store_syncs.rewrite), SyncText(wal.rewrite));
    Row("200 new, free chain of N/2", store.seconds[kNewFromChain], sql.seconds[kNewFromChain],
        SyncText(store_syncs.add), SyncText(extra.add));
    printf("  %-34s %10ld %10ld %6s %6s %7.2f\n", "own memory (KiB)", store.own_kib, sql.own_kib,
           "", "", static_cast<double>(store.own_kib) / sql.own_kib);
    if (all && (store.checksum != f.checksum || store.checksum != sql.checksum)) {
      printf("  CHECKSUMS DIFFER\n");
    }
  }
  printf("syncs: fsync and fdatasync per commit (the directory's included), counted under strace\n");
  return 0;
}
