// One whole local run of the door (settings, lookup, one deposit, write-back,
// exit) against account files of 200,000 accounts: wall time and peak
// resident memory of the quelm process.
//
//   door_run_bench [--accounts N] [--runs N] [--dir DIR]
//
// The account files are built through the store once per directory and kept
// there (DIR, default /tmp/quelm-door-bench); each run is a new caller, so the
// write-back adds an account to the full index.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/host_user_rec.h"
#include "door/tests/door_fixture.h"
#include "platform/platform.h"
#include "store/bank_files.h"
#include "store/store.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string RandomName(std::mt19937& random, int i) {
  static const char* kFirst[] = {"Ann", "Bob", "Cy", "Dora", "Ed", "Flo", "Gus", "Hal", "Ida", "Jo"};
  std::string name = std::string(kFirst[random() % 10]) + " ";
  for (int k = 0; k < 8; ++k) name += static_cast<char>('a' + random() % 26);
  return name + " " + std::to_string(i);
}

void BuildAccounts(const std::string& dir, int count) {
  quelm::Store st;
  quelm::InitStore(st, quelm::SystemPlatform());
  quelm::BankFiles pair;
  quelm::MakeBankFiles(st, pair, dir + "/QUELM.DAT", quelm::kBankRecordLength, dir + "/QUELM.NDX",
                       quelm::kBankKeyLength);
  std::mt19937 random(42);
  quelm::AccountRec a;
  for (int i = 0; i < count; ++i) {
    a.Name = RandomName(random, i);
    a.Balance = static_cast<int32_t>(random() % 500);
    std::string key = a.Name;
    quelm::StoreByKey(st, pair, a, key);
  }
  quelm::CloseBankFiles(st, pair);
}

}  // namespace

int main(int argc, char** argv) {
  int accounts = 200000, runs = 30;
  std::string dir = "/tmp/quelm-door-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--accounts") accounts = std::atoi(argv[i + 1]);
    else if (option == "--runs") runs = std::atoi(argv[i + 1]);
    else if (option == "--dir") dir = argv[i + 1];
  }
  mkdir(dir.c_str(), 0755);
  const std::string marker = dir + "/accounts-" + std::to_string(accounts);
  if (access(marker.c_str(), F_OK) != 0) {
    std::printf("Building %d accounts in %s ...\n", accounts, dir.c_str());
    auto start = Clock::now();
    BuildAccounts(dir, accounts);
    quelm::testing::WriteFileBytes(marker, "");
    std::printf("  built in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::string ini = quelm::testing::SampleConfig();
  quelm::testing::WriteFileBytes(dir + "/quelm.ini", ini);
  quelm::testing::WriteFileBytes(dir + "/keys", "d\r10\re\r");
  // quelm beside this program, unless QUELM_BIN names the directory.
  std::string quelm = quelm::testing::BuiltProgram("quelm");
  if (getenv("QUELM_BIN") == nullptr) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      std::string path(self, static_cast<size_t>(n));
      quelm = path.substr(0, path.rfind('/')) + "/quelm";
    }
  }

  std::vector<double> ms;
  long peak_kib = 0;
  setenv("QUELM", (dir + "/quelm.ini").c_str(), 1);
  setenv("TZ", "GMT0", 1);
  for (int run = 0; run < runs; ++run) {
    quelm::testing::HostSpec h;
    h.name = "Bench Caller " + std::to_string(getpid()) + "-" + std::to_string(run);
    quelm::testing::WriteFileBytes(dir + "/Lastus01.Dat", quelm::testing::HostRecordBytes(h));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir + "/keys").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* args[] = {const_cast<char*>(quelm.c_str()), const_cast<char*>("-K"), const_cast<char*>("-T1"), nullptr};
    pid_t pid = 0;
    auto start = Clock::now();
    if (posix_spawn(&pid, quelm.c_str(), &actions, nullptr, args, environ) != 0) {
      std::perror("posix_spawn");
      return 1;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "run %d: the door ended with status %d\n", run, status);
      return 1;
    }
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("door run against %d accounts, %d runs: median %.2f ms, fastest %.2f ms, slowest %.2f ms\n",
              accounts, runs, ms[ms.size() / 2], ms.front(), ms.back());
  std::printf("peak resident memory of the door: %ld KiB (%.2f MiB)\n", peak_kib, peak_kib / 1024.0);
  std::printf("goal: under 20 ms and under 8 MiB: %s\n",
              ms[ms.size() / 2] < 20.0 && peak_kib < 8 * 1024 ? "met" : "NOT met");
  return 0;
}
