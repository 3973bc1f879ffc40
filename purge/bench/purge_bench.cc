// Wall times of the purge and the rebuild on large account files:
//   - qmpurge (the built program, unattended, output read through a pipe) on
//     20,000 accounts of which every tenth in key order, 2,000 in all, is
//     erased, so the walk starts over 2,000 times;
//   - RebuildOnScreen of 200,000 accounts, against cp of the same two files
//     and a sync of the copies.
// Where strace is installed, the purge runs once more on the same accounts
// under strace, outside the timing, to count its syncs (fsync, fdatasync).
// Usage: purge_bench [--rebuilds K] [directory] (default: a scratch directory
// made in the current directory). With --rebuilds only the rebuild runs, K
// times on the same accounts, each beside its own cp, and the median ratio
// is shown (for a profiler, and a figure less shaken by a shared disk).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "kit/rebuild_screen.h"
#include "kit/screen.h"
#include "store/bank_files.h"
#include "testing/fake_platform.h"

namespace {

using quelm::AccountRec;
using quelm::BankFiles;
using quelm::Store;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Caller Number %06d", i);
  return name;
}

// count accounts in random order; those with index % 10 == 9 last used in
// 1990 when old_every_tenth, the others today.
void MakeAccounts(quelm::Platform& os, const std::string& prefix, int count,
                  bool old_every_tenth) {
  Store st;
  quelm::InitStore(st, os);
  BankFiles pair;
  if (!quelm::MakeBankFiles(st, pair, prefix + quelm::kBankDataName, quelm::kBankRecordLength,
                            prefix + quelm::kBankIndexName, quelm::kBankKeyLength)) {
    std::fprintf(stderr, "cannot create the account files in %s\n", prefix.c_str());
    std::exit(1);
  }
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  quelm::LocalDateTime now = os.Now();
  for (int i : order) {
    AccountRec rec;
    rec.Name = Name(i);
    bool old = old_every_tenth && i % 10 == 9;
    rec.LastUse.Year = static_cast<uint16_t>(old ? 1990 : now.year);
    rec.LastUse.Month = static_cast<uint16_t>(now.month);
    rec.LastUse.Day = static_cast<uint16_t>(now.day);
    rec.Balance = i % 100;
    std::string key = rec.Name;
    quelm::StoreByKey(st, pair, rec, key);
  }
  quelm::CloseBankFiles(st, pair);
}

// The number a command wrote into a file; 0 when there is none.
long NumberIn(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "r");
  long n = 0;
  if (in) {
    if (std::fscanf(in, "%ld", &n) != 1) n = 0;
    std::fclose(in);
  }
  return n;
}

int Run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rebuilds = 0;  // 0: the purge, then one rebuild
  if (argc > 2 && std::string(argv[1]) == "--rebuilds") {
    rebuilds = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  std::string dir = argc > 1 ? argv[1] : "";
  if (dir.empty()) {
    char name[] = "quelm-bench-XXXXXX";
    dir = mkdtemp(name);
    char* full = realpath(name, nullptr);
    dir = full;
    std::free(full);
  }
  const std::string prefix = dir + "/";
  quelm::testing::FakePlatform os;
  os.real_clock = true;
  os.stdout_sink = quelm::testing::FakePlatform::Sink::kDrop;
  char* self = realpath(argv[0], nullptr);
  std::string bin = self ? std::string(self) : std::string(argv[0]);
  std::free(self);
  bin = bin.substr(0, bin.rfind('/') + 1);

  if (rebuilds == 0) {
    // --- purge
    MakeAccounts(os, prefix, 20000, true);
    {
      FILE* ini = std::fopen((prefix + "quelm.ini").c_str(), "wb");
      std::fprintf(ini, "[Paths]\r\nQuelmData=%s\r\n[QMPurge]\r\nLogFile=%sPURGE.LOG\r\nDaysInactive=365\r\n",
                   prefix.c_str(), prefix.c_str());
      std::fclose(ini);
    }
    auto start = std::chrono::steady_clock::now();
    int code = Run("bash -c \"cd '" + dir + "' && QUELM='" + prefix + "quelm.ini' '" + bin +
                   "qmpurge' | wc -l > '" + prefix + "lines.txt'; exit \\${PIPESTATUS[0]}\"");
    double purge_seconds = Seconds(start);
    const long line_count = NumberIn(prefix + "lines.txt");
    std::printf("purge of 20,000 accounts, 2,000 erased: %.2f s (exit code %d, %ld output lines)\n",
                purge_seconds, code, line_count);
    if (Run("strace -V > /dev/null 2>&1") == 0) {
      MakeAccounts(os, prefix, 20000, true);
      Run("bash -c \"cd '" + dir + "' && QUELM='" + prefix + "quelm.ini' strace -f -qq -e trace=fsync,fdatasync -o '" +
          prefix + "trace' '" + bin + "qmpurge' > /dev/null\"");
      Run("grep -c 'sync(' '" + prefix + "trace' > '" + prefix + "syncs.txt'");
      const long sync_count = NumberIn(prefix + "syncs.txt");
      std::printf("  syncs of that purge and its rebuild (under strace): %ld, %.2f per erasure\n",
                  sync_count, sync_count / 2000.0);
    }
  }

  // --- rebuild
  MakeAccounts(os, prefix, 200000, false);
  std::vector<double> ratios;
  for (int i = 0; i < std::max(rebuilds, 1); ++i) {
    Run("sync");
    auto start = std::chrono::steady_clock::now();
    Run("cp '" + prefix + "QUELM.DAT' '" + prefix + "COPY.DAT' && cp '" + prefix + "QUELM.NDX' '" +
        prefix + "COPY.NDX' && sync '" + prefix + "COPY.DAT' '" + prefix + "COPY.NDX'");
    const double copy_seconds = Seconds(start);
    Run("sync");
    {
      Store st;
      quelm::InitStore(st, os);
      quelm::kit::Screen screen(os, nullptr, nullptr);
      start = std::chrono::steady_clock::now();
      quelm::FlagLock lock;
      quelm::RebuildOnScreen(st, screen, os, lock, prefix);
    }
    const double rebuild_seconds = Seconds(start);
    ratios.push_back(rebuild_seconds / copy_seconds);
    std::printf("rebuild of 200,000 accounts: %.3f s; cp of both files (with sync): %.3f s; ratio %.1f\n",
                rebuild_seconds, copy_seconds, rebuild_seconds / copy_seconds);
  }
  if (ratios.size() > 1) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio of %zu rebuilds: %.1f\n", ratios.size(), ratios[ratios.size() / 2]);
  }
  if (argc <= 1) Run("rm -rf '" + dir + "'");
  return 0;
}
