// Whole local runs of the door (settings, lookup, a transaction, write-back,
// exit) against account files of 200,000 accounts, timed in rounds of five
// runs side by side: /bin/true started as the door is, the door's start-up
// alone (--version), one door run that changes nothing (the caller leaves at
// once, so there is no write-back), one of a returning caller (a deposit or a
// withdrawal of one minute) and one of a new caller (a deposit). Each round
// gives the ratios of the start-up and of the run that changes nothing to
// /bin/true, and of the two writing runs to the run that changes nothing; the
// medians of those ratios are the figures, so a slow moment of the disk
// counts against both sides. Outside the timed rounds: the peak resident
// memory of the door (traced to its exit) and, where strace is installed,
// the syncs (fsync and fdatasync) of one run of each kind.
//
//   door_run_bench [--accounts N] [--runs N] [--dir DIR]
//
// The account files are built through the store once per directory and kept
// there (DIR, default: quelm-door-bench in the current directory).
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct DoorRun {
  std::string quelm, dir;

  // The program's words: the door for this task in local mode, or other
  // words started the same way.
  std::vector<std::string> Words(const std::vector<std::string>& other = {}) const {
    if (!other.empty()) return other;
    return {quelm, "-K", "-T1"};
  }

  void WriteCall(const std::string& caller, const std::string& keys) const {
    quelm::testing::HostSpec h;
    h.name = caller;
    quelm::testing::WriteFileBytes(dir + "/Lastus01.Dat", quelm::testing::HostRecordBytes(h));
    quelm::testing::WriteFileBytes(dir + "/keys", keys);
  }

  // One run for the caller with these keys; its wall time in ms. With a
  // trace file the run goes under strace; with other words, they run in the
  // door's place with the same standard streams and directory.
  double Run(const std::string& caller, const std::string& keys, const std::string& trace = "",
             const std::vector<std::string>& other = {}) {
    WriteCall(caller, keys);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir + "/keys").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> words;
    if (!trace.empty()) {
      words = {"strace", "-f", "-qq", "-e", "trace=fsync,fdatasync", "-o", trace};
    }
    for (const std::string& w : Words(other)) words.push_back(w);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(&w[0]);
    args.push_back(nullptr);
    pid_t pid = 0;
    auto start = Clock::now();
    const int rc = trace.empty()
                       ? posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ)
                       : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    if (rc != 0) {
      std::perror("posix_spawn");
      std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s ended with status %d\n", words[0].c_str(), status);
      std::exit(1);
    }
    return ms;
  }

  // The door's own peak resident memory in KiB (VmHWM of its process image,
  // read when it is about to exit), or -1 where it cannot be traced. The
  // rusage of a child is no measure: a spawned child shares the bench's
  // memory until its exec, and the kernel keeps that high-water mark.
  long PeakKib(const std::string& caller, const std::string& keys) {
    WriteCall(caller, keys);
    std::vector<std::string> words = Words();
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(&w[0]);
    args.push_back(nullptr);
    const std::string keys_file = dir + "/keys";
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open(keys_file.c_str(), O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0 ||
          ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        _exit(127);
      }
      execve(args[0], args.data(), environ);
      _exit(127);
    }
    long peak = -1;
    int status = 0;
    bool options_set = false;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      int signal = WSTOPSIG(status);
      if (!options_set && signal == SIGTRAP) {
        // The stop after the exec: from here on, a stop before the exit.
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
        options_set = true;
        signal = 0;
      } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        char line[256];
        while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
          if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
        }
        if (in != nullptr) std::fclose(in);
        signal = 0;
      }
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return peak;
  }

  // The syncs of one run, or -1 without strace.
  int Syncs(const std::string& caller, const std::string& keys) {
    if (std::system("strace -V > /dev/null 2>&1") != 0) return -1;
    const std::string trace = dir + "/trace";
    Run(caller, keys, trace);
    std::FILE* in = std::fopen(trace.c_str(), "r");
    int syncs = 0;
    char line[512];
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
      if (std::strstr(line, "sync(") != nullptr) syncs++;
    }
    if (in != nullptr) std::fclose(in);
    return syncs;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int accounts = 200000, runs = 100;
  std::string dir = "quelm-door-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--accounts") accounts = std::atoi(argv[i + 1]);
    else if (option == "--runs") runs = std::atoi(argv[i + 1]);
    else if (option == "--dir") dir = argv[i + 1];
  }
  mkdir(dir.c_str(), 0755);
  char* full = realpath(dir.c_str(), nullptr);
  if (full != nullptr) {
    dir = full;
    std::free(full);
  }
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
  DoorRun door;
  door.dir = dir;
  // quelm beside this program, unless QUELM_BIN names the directory.
  door.quelm = quelm::testing::BuiltProgram("quelm");
  if (getenv("QUELM_BIN") == nullptr) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      std::string path(self, static_cast<size_t>(n));
      door.quelm = path.substr(0, path.rfind('/')) + "/quelm";
    }
  }
  setenv("QUELM", (dir + "/quelm.ini").c_str(), 1);
  setenv("TZ", "GMT0", 1);

  const std::string tag = std::to_string(getpid());
  const std::string regular = "Bench Regular " + tag;
  const char* kNothing = "e\r";
  const char* kDeposit = "d\r1\re\r";
  const char* kWithdraw = "w\r1\re\r";
  const std::string kTrue = "/bin/true";
  // The door's start-up alone: the process, the loader and the runtime's
  // set-up, then the version line and the exit.
  const std::vector<std::string> version = {door.quelm, "--version"};
  // Returning callers, a new one every 20 rounds, so that their deposits
  // and withdrawals of the day stay below the daily limits of the sample.
  auto returning_caller = [&](int run) { return regular + "-" + std::to_string(run / 20); };
  for (int run = 0; run < runs; run += 20) door.Run(returning_caller(run), kDeposit);
  const std::string traced = regular + "-traced";
  door.Run(traced, kDeposit);
  std::vector<double> idle, start_up, nothing, returning, fresh, start_up_ratio, nothing_ratio, returning_ratio,
      fresh_ratio;
  for (int run = 0; run < runs; ++run) {
    const std::string caller = returning_caller(run);
    const double t = door.Run(caller, kNothing, "", {kTrue});
    const double v = door.Run(caller, kNothing, "", version);
    const double a = door.Run(caller, kNothing);
    // A withdrawal, then a deposit: the balance stays.
    const double b = door.Run(caller, run % 2 == 0 ? kWithdraw : kDeposit);
    const double c = door.Run("Bench New " + tag + "-" + std::to_string(run), kDeposit);
    idle.push_back(t);
    start_up.push_back(v);
    start_up_ratio.push_back(v / t);
    nothing.push_back(a);
    returning.push_back(b);
    fresh.push_back(c);
    nothing_ratio.push_back(a / t);
    returning_ratio.push_back(b / a);
    fresh_ratio.push_back(c / a);
  }
  const int sync_nothing = door.Syncs(traced, kNothing);
  const int sync_returning = door.Syncs(traced, kDeposit);
  const int sync_new = door.Syncs("Bench New " + tag + "-traced", kDeposit);
  long peak_kib = -1;
  for (const std::string& caller : {traced, "Bench New " + tag + "-peak"}) {
    peak_kib = std::max(peak_kib, door.PeakKib(caller, kDeposit));
  }
  std::printf("door runs against %d accounts, %d rounds (median ms; ratio to the run that changes nothing, median of the rounds):\n",
              accounts, runs);
  std::printf("  %-34s %8s %8s %6s\n", "run", "ms", "ratio", "syncs");
  const struct {
    const char* what;
    const std::vector<double>* ms;
    double ratio;
    int syncs;
  } rows[] = {
      {"changes nothing (no write-back)", &nothing, 1.0, sync_nothing},
      {"returning caller (write-back)", &returning, Median(returning_ratio), sync_returning},
      {"new caller (write-back)", &fresh, Median(fresh_ratio), sync_new},
  };
  for (const auto& r : rows) {
    std::printf("  %-34s %8.2f %8.2f %6s\n", r.what, Median(*r.ms), r.ratio,
                r.syncs < 0 ? "-" : std::to_string(r.syncs).c_str());
  }
  std::printf("against %s started the same way (%.2f ms; ratio, median of the rounds):\n", kTrue.c_str(),
              Median(idle));
  std::printf("  %-34s %8.2f %8.2f\n", "quelm --version (start-up alone)", Median(start_up), Median(start_up_ratio));
  std::printf("  %-34s %8.2f %8.2f\n", "changes nothing (no write-back)", Median(nothing), Median(nothing_ratio));
  if (peak_kib < 0) {
    std::printf("peak resident memory of the door: - (no ptrace here)\n");
  } else {
    std::printf("peak resident memory of the door: %ld KiB (%.2f MiB), a returning and a new caller's run\n",
                peak_kib, peak_kib / 1024.0);
  }
  return 0;
}
