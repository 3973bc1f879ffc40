// The same workload on the account store and on SQLite: insert N random
// names with 61-byte records, look each one up, walk all in key order, delete
// half, commit; then 200 changes of one account, each committed on its own
// (the door's write-back: open, rewrite, close). Each engine and size runs in a child process of its own, so
// the peak memory (getrusage) is that engine's alone.
//
//   store_bench [--only store|sqlite] [N ...]     default: 10000 200000
//
// --only runs one engine (for a profiler); its ratios are then meaningless.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

constexpr int kPhases = 6;
constexpr int kSingleCommits = 200;
const char* const kPhaseNames[kPhases] = {"insert", "lookup", "walk", "delete half", "commit",
                                          "200 commits"};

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

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Result RunStore(const std::vector<std::string>& names, const std::string& dir) {
  Result r;
  Platform& os = SystemPlatform();
  Store st;
  InitStore(st, os);
  BankFiles pair;
  if (!MakeBankFiles(st, pair, dir + "/QUELM.DAT", 61, dir + "/QUELM.NDX", 36)) exit(1);
  AccountRec rec;
  std::string key;
  auto t = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i++) {
    rec.Name = names[i];
    rec.Balance = static_cast<int32_t>(i);
    key = names[i];
    AddByKey(st, pair, rec, key);
  }
  r.seconds[0] = Since(t);
  t = std::chrono::steady_clock::now();
  for (const std::string& name : names) {
    key = name;
    if (FindRecord(st, pair, rec, key, true)) r.checksum += rec.Balance;
  }
  r.seconds[1] = Since(t);
  t = std::chrono::steady_clock::now();
  ResetPosition(pair);
  while (NextRecord(st, pair, rec, key)) r.checksum += rec.Balance;
  r.seconds[2] = Since(t);
  t = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i += 2) {
    key = names[i];
    DeleteByKey(st, pair, key);
  }
  r.seconds[3] = Since(t);
  t = std::chrono::steady_clock::now();
  FlushBankFiles(st, pair);
  CloseBankFiles(st, pair);
  r.seconds[4] = Since(t);
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < kSingleCommits; i++) {
    if (!OpenBankFiles(st, pair, dir + "/QUELM.DAT", 61, dir + "/QUELM.NDX", 36)) exit(1);
    rec.Name = names[1];
    rec.Balance = i;
    key = names[1];
    StoreByKey(st, pair, rec, key);
    CloseBankFiles(st, pair);
  }
  r.seconds[5] = Since(t);
  return r;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    exit(1);
  }
}

Result RunSqlite(const std::vector<std::string>& names, const std::string& dir) {
  Result r;
  sqlite3* db = nullptr;
  Check(sqlite3_open((dir + "/bench.db").c_str(), &db), db);
  Check(sqlite3_exec(db, "CREATE TABLE accounts(name TEXT PRIMARY KEY, rec BLOB)", nullptr,
                     nullptr, nullptr),
        db);
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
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
  r.seconds[0] = Since(t);
  t = std::chrono::steady_clock::now();
  for (const std::string& name : names) {
    sqlite3_bind_text(lookup, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(lookup) == SQLITE_ROW) {
      DecodeAccountRec(static_cast<const uint8_t*>(sqlite3_column_blob(lookup, 0)), &rec);
      r.checksum += rec.Balance;
    }
    sqlite3_reset(lookup);
  }
  r.seconds[1] = Since(t);
  t = std::chrono::steady_clock::now();
  while (sqlite3_step(walk) == SQLITE_ROW) {
    DecodeAccountRec(static_cast<const uint8_t*>(sqlite3_column_blob(walk, 1)), &rec);
    r.checksum += rec.Balance;
  }
  sqlite3_reset(walk);
  r.seconds[2] = Since(t);
  t = std::chrono::steady_clock::now();
  for (size_t i = 0; i < names.size(); i += 2) {
    sqlite3_bind_text(erase, 1, names[i].data(), static_cast<int>(names[i].size()),
                      SQLITE_STATIC);
    Check(sqlite3_step(erase), db);
    sqlite3_reset(erase);
  }
  r.seconds[3] = Since(t);
  t = std::chrono::steady_clock::now();
  for (sqlite3_stmt* s : {insert, lookup, walk, erase}) sqlite3_finalize(s);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  r.seconds[4] = Since(t);
  sqlite3_stmt* update;
  Check(sqlite3_prepare_v2(db, "UPDATE accounts SET rec = ? WHERE name = ?", -1, &update, nullptr),
        db);
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < kSingleCommits; i++) {
    rec.Name = names[1];
    rec.Balance = i;
    EncodeAccountRec(rec, bytes);
    sqlite3_bind_blob(update, 1, bytes, AccountRecSize, SQLITE_STATIC);
    sqlite3_bind_text(update, 2, names[1].data(), static_cast<int>(names[1].size()), SQLITE_STATIC);
    Check(sqlite3_step(update), db);
    sqlite3_reset(update);
  }
  r.seconds[5] = Since(t);
  sqlite3_finalize(update);
  sqlite3_close(db);
  return r;
}

// Runs one engine in a child; its result comes back through a pipe.
Result InChild(bool sqlite, const std::vector<std::string>& names) {
  int fds[2];
  if (pipe(fds) != 0) exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char dir[] = "/tmp/quelm-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) _exit(1);
    Result r = sqlite ? RunSqlite(names, dir) : RunStore(names, dir);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    r.peak_kib = usage.ru_maxrss;
    const std::string cleanup = std::string("rm -rf ") + dir;
    if (system(cleanup.c_str()) != 0) _exit(1);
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

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
  using namespace quelm;
  std::vector<int> sizes;
  std::string only;
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      sizes.push_back(atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {10000, 200000};
  for (int n : sizes) {
    // The names are made before the fork, so both children share the same
    // pages of them and their peak memory counts them alike.
    const std::vector<std::string> names = RandomNames(n);
    const Result store = only == "sqlite" ? Result() : InChild(false, names);
    const Result sql = only == "store" ? Result() : InChild(true, names);
    printf("N = %d\n", n);
    printf("  %-12s %12s %12s %8s\n", "phase", "store (s)", "SQLite (s)", "ratio");
    double total_store = 0, total_sql = 0;
    for (int p = 0; p < kPhases; p++) {
      total_store += store.seconds[p];
      total_sql += sql.seconds[p];
      printf("  %-12s %12.4f %12.4f %8.2f\n", kPhaseNames[p], store.seconds[p], sql.seconds[p],
             store.seconds[p] / sql.seconds[p]);
    }
    printf("  %-12s %12.4f %12.4f %8.2f\n", "total", total_store, total_sql,
           total_store / total_sql);
    printf("  peak memory: store %ld KiB, SQLite %ld KiB\n", store.peak_kib, sql.peak_kib);
    if (only.empty() && store.checksum != sql.checksum) printf("  CHECKSUMS DIFFER\n");
  }
  return 0;
}
