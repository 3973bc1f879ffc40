// crash_trials: kills the real programs at random moments while they change
// the account files, and checks what is left.
//
// Each trial makes a scratch BBS directory with known accounts, runs one
// program on one change (a door's deposit, a purge, a rebuild, an editor
// session), and kills it in one of three ways:
//
//   kill     SIGKILL from here, a random number of microseconds after the
//            start (up to the length of a whole run)
//   kill@op  SIGKILL by the program itself just before its Nth change to
//            the disk (QUELM_FAULT_AT, N at random up to the changes a whole
//            run makes)
//   power    as kill@op, then every file is cut back to what was last
//            committed by fsync (QUELM_FAULT_SNAPSHOTS): a power loss at that
//            moment, with renames and deletes taken as done
//
// Then, as a program would: the half-finished move is completed and the pair
// is opened and closed through the store (rolling back a cut-off change).
// The trial passes when `qmtool check` finds nothing and the accounts are the
// ones before the change, after it, or (for a run of several committed
// changes) after the first k of them; nothing else may differ.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/host_user_rec.h"
#include "store/account_rec.h"
#include "stress/crash/trial_files.h"
#include "testing/monotonic_clock.h"
#include "testing/program_runner.h"
#include "testing/test_support.h"
#include "testing/utc_day.h"

namespace quelm::crash {
namespace {

using testing::MonotonicMs;
using testing::PathExists;
using testing::ProgramOptions;
using testing::ReadFileBytes;
using testing::RunOutcome;
using testing::RunPlan;
using testing::RunToEnd;
using testing::WriteFileBytes;

AccountRec Account(const std::string& name, int32_t balance, int days_ago) {
  AccountRec rec;
  rec.Name = name;
  rec.Balance = balance;
  rec.LastUse = testing::UtcDay(-days_ago);
  return rec;
}

std::string CallerName(int i) {
  char name[40];
  snprintf(name, sizeof name, "Caller %03d", i);
  return name;
}

// The host's last-user record of a local caller with an hour left.
std::string HostRecord(const std::string& name) {
  HostUserRec rec;
  rec.SetUserName(name);
  rec.SetPrivilege(80);  // Normal
  rec.SetMenuStyleBits(6);  // full menu
  rec.SetDisplayFlags(kDisplayAnsi);
  rec.SetScreenWidth(80);
  rec.SetCallMinutes(90);
  rec.SetCallEndTime(CallEndTimeFromNow(SystemPlatform(), 60));
  return rec.Encoded();
}

// One change a run makes, in the order it makes them.
struct Change {
  enum Kind { kRewrite, kAdd, kDelete } kind;
  AccountRec rec;  // the account after the change (kRewrite, kAdd)
};

struct Expectation {
  AccountMap before;
  std::vector<Change> changes;
  bool pair_may_be_absent = false;  // no account files before the change
};

struct Scenario {
  std::string name;
  std::string program;  // in the build's bin directory
  std::vector<std::string> args;
  bool terminal = false;
  std::string keys, wait_for;
  std::function<Expectation(const std::string& dir)> setup;
};

// An account changed by a run is compared by its name and numbers; the door
// stamps LastUse with its own clock.
bool SameNumbers(const std::string& bytes, const AccountRec& want) {
  AccountRec got = DecodeAccount(bytes);
  return got.Name == want.Name && got.Balance == want.Balance &&
         got.DepositedToday == want.DepositedToday && got.WithdrawnToday == want.WithdrawnToday;
}

// The number of changes applied when accounts is the state after the first
// k changes, else -1.
int MatchState(const Expectation& e, const AccountMap& accounts) {
  for (size_t k = 0; k <= e.changes.size(); ++k) {
    AccountMap state = e.before;
    std::map<std::string, AccountRec> changed;
    for (size_t i = 0; i < k; ++i) {
      const Change& c = e.changes[i];
      if (c.kind == Change::kDelete) {
        state.erase(c.rec.Name);
        changed.erase(c.rec.Name);
      } else {
        state[c.rec.Name] = EncodeAccount(c.rec);
        changed[c.rec.Name] = c.rec;
      }
    }
    if (state.size() != accounts.size()) continue;
    bool same = true;
    for (const auto& [name, bytes] : state) {
      auto it = accounts.find(name);
      if (it == accounts.end()) { same = false; break; }
      auto ch = changed.find(name);
      if (ch != changed.end() ? !SameNumbers(it->second, ch->second) : it->second != bytes) {
        same = false;
        break;
      }
    }
    if (same) return static_cast<int>(k);
  }
  return -1;
}

AccountMap MapOf(const std::vector<AccountRec>& accounts) {
  AccountMap m;
  for (const AccountRec& a : accounts) m[a.Name] = EncodeAccount(a);
  return m;
}

std::string g_source;  // the source tree, for the sample configuration

void WriteConfig(const std::string& dir) {
  std::string ini = ReadFileBytes(g_source + "/examples/quelm.ini");
  ini += "\n[QMPurge]\nLogFile=./QMPurge.Log\nDaysInactive=90\n";
  WriteFileBytes(dir + "quelm.ini", ini);
}

Expectation DoorSetup(const std::string& dir, const std::string& caller, int accounts,
                      const std::vector<std::string>& deleted, bool files) {
  Expectation e;
  std::vector<AccountRec> all;
  for (int i = 0; i < accounts; ++i) all.push_back(Account(CallerName(i * 2), 100 + i, 0));
  if (files) MakeAccounts(dir, all, deleted);
  e.before = MapOf(all);
  e.pair_may_be_absent = !files;
  WriteFileBytes(HostUserFileName(dir, 0), HostRecord(caller));
  AccountRec after;
  auto it = e.before.find(caller);
  if (it != e.before.end()) {
    after = DecodeAccount(it->second);
    e.changes.push_back({Change::kRewrite, after});
  } else {
    after.Name = caller;
    e.changes.push_back({Change::kAdd, after});
  }
  e.changes[0].rec.Balance += 10;
  e.changes[0].rec.DepositedToday += 10;
  return e;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> s;
  const std::string deposit = "d\r10\re\r";
  // An account rewritten in place.
  s.push_back({"door rewrite", "quelm", {"-K"}, false, deposit, "",
               [](const std::string& d) { return DoorSetup(d, CallerName(58), 120, {}, true); }});
  // A new account: the 53rd key splits the root page.
  s.push_back({"door new, split", "quelm", {"-K"}, false, deposit, "",
               [](const std::string& d) { return DoorSetup(d, "Newcomer", 52, {}, true); }});
  // A new account in a freed record.
  s.push_back({"door new, reuse", "quelm", {"-K"}, false, deposit, "",
               [](const std::string& d) {
                 return DoorSetup(d, CallerName(41), 80, {"Gone 1", "Gone 2", "Gone 3"}, true);
               }});
  // The first account ever: the door makes the pair.
  s.push_back({"door first", "quelm", {"-K"}, false, deposit, "",
               [](const std::string& d) { return DoorSetup(d, "First Caller", 0, {}, false); }});
  // Old accounts erased one by one (each committed), then the rebuild.
  s.push_back({"purge", "qmpurge", {"-D90"}, false, "", "", [](const std::string& d) {
                 Expectation e;
                 std::vector<AccountRec> all;
                 for (int i = 0; i < 150; ++i) {
                   const bool old = i % 4 == 1;
                   all.push_back(Account(CallerName(i), i, old ? 200 : 3));
                   if (old) e.changes.push_back({Change::kDelete, all.back()});
                 }
                 MakeAccounts(d, all, {"Gone 1", "Gone 2"});
                 e.before = MapOf(all);
                 return e;
               }});
  // Nothing old enough: the rebuild alone.
  s.push_back({"rebuild", "qmpurge", {"-D65535"}, false, "", "", [](const std::string& d) {
                 Expectation e;
                 std::vector<AccountRec> all;
                 for (int i = 0; i < 200; ++i) all.push_back(Account(CallerName(i), i, 3));
                 MakeAccounts(d, all, {"Gone 1", "Gone 2", "Gone 3"});
                 e.before = MapOf(all);
                 return e;
               }});
  // Rebuild, the second account's balance set to 75, the third deleted,
  // rebuild again.
  s.push_back({"editor", "qmedit", {}, true, "nT\b\b75\rNDy\rq", "Select ? ",
               [](const std::string& d) {
                 Expectation e;
                 std::vector<AccountRec> all;
                 for (int i = 0; i < 90; ++i) all.push_back(Account(CallerName(i), 10 + i, 3));
                 MakeAccounts(d, all, {"Gone 1"});
                 e.before = MapOf(all);
                 AccountRec second = all[1];
                 second.Balance = 75;
                 e.changes.push_back({Change::kRewrite, second});
                 e.changes.push_back({Change::kDelete, all[2]});
                 return e;
               }});
  return s;
}

enum class Fault { kKill, kKillAtOp, kPower };
const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kKill: return "kill";
    case Fault::kKillAtOp: return "kill@op";
    case Fault::kPower: return "power";
  }
  return "?";
}

struct Calibration {
  bool ok = false;
  long run_us = 0;
  long changes = 0;
  std::string problem;
};

struct Tally {
  int trials = 0, not_reached = 0, before = 0, between = 0, after = 0, damaged = 0;
  std::vector<std::string> examples;
};

struct Options {
  int trials = 30;
  int seconds = 60;
  std::string bin;
  unsigned seed = 0;
  bool seed_given = false;
  bool keep = false;
  std::string report;
};

class Runner {
 public:
  explicit Runner(const Options& o) : o_(o), rng_(o.seed) {
    char base[] = "/tmp/quelm-crash-XXXXXX";
    root_ = mkdtemp(base);
  }
  ~Runner() {
    if (!o_.keep) {
      const std::string command = "rm -rf '" + root_ + "'";
      if (system(command.c_str()) != 0) perror("rm");
    }
  }

  int Run();

 private:
  std::string NewTrialDir() {
    const std::string dir = root_ + "/t" + std::to_string(++dirs_) + "/";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + ".snap").c_str(), 0755);
    return dir;
  }

  // A run of a built program in a trial's directory, with the trial's
  // environment; the standard streams are pipes, or a pseudo-terminal for a
  // program that needs one (the editor). A run still going after 20 s is
  // killed and called hung.
  ProgramOptions ProgramIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                           bool terminal = false) {
    ProgramOptions run;
    run.path = o_.bin + "/" + program;
    run.args = args;
    run.cwd = dir;
    run.terminal = terminal;
    run.guard_ms = 20000;
    return run;
  }
  ProgramOptions SpecFor(const Scenario& s, const std::string& dir) {
    ProgramOptions run = ProgramIn(dir, s.program, s.args, s.terminal);
    run.env = {{"QUELM", dir + "quelm.ini"}, {"TZ", "GMT0"}, {"LANG", "C"},
               {"LC_ALL", "C"}, {"TERM", "xterm"}};
    return run;
  }
  static RunPlan PlanFor(const Scenario& s) {
    RunPlan plan;
    plan.keys = s.keys;
    plan.wait_for = s.wait_for;
    return plan;
  }

  // A trial's verdict: "before", "between", "after", or a damage text.
  std::string Judge(const std::string& dir, const Expectation& e, const RunOutcome& r);
  Calibration Calibrate(const Scenario& s);
  // Calibrates every scenario whose program is built; the usable ones.
  std::vector<size_t> CalibrateAll(const std::vector<Scenario>& scenarios, std::vector<Calibration>* calibrations);
  // One trial of the scenario with the fault, counted in its tally.
  void RunTrial(const Scenario& s, const Calibration& cal, Fault fault, Tally* t);
  // The table of the tallies, the damage found and the totals.
  std::string Report(const std::vector<Scenario>& scenarios, const std::map<std::pair<size_t, int>, Tally>& tallies,
                     int done, long elapsed_ms, int* damaged) const;

  Options o_;
  std::mt19937 rng_;
  std::string root_;
  int dirs_ = 0;
};

std::string Runner::Judge(const std::string& dir, const Expectation& e, const RunOutcome& r) {
  if (r.hung) return "hung: the program did not end";
  std::string recovery;
  const bool data = PathExists(dir + "QUELM.DAT"), index = PathExists(dir + "QUELM.NDX");
  const bool half_move = PathExists(dir + "QMTEMP.NDX") || PathExists(dir + "QMtemp.NDX");
  if (e.pair_may_be_absent && !data && !index && !half_move) return "before";
  const int rc = RecoverPair(dir, &recovery);
  // A pair cut off before its first commit is deleted by the recovery.
  if (rc == 71 && e.pair_may_be_absent && !PathExists(dir + "QUELM.DAT") &&
      !PathExists(dir + "QUELM.NDX") && !PathExists(dir + "QUELM.JNL")) {
    return "before";
  }
  if (rc == 70) return "pair does not open: store error: " + recovery.substr(0, 160);
  if (rc != 0) return "pair does not open (" + std::to_string(rc) + ")";
  const RunOutcome c = RunToEnd(ProgramIn(dir, "qmtool", {"check", "--data", dir}), RunPlan());
  // A rebuild stopped before its move leaves its new pair beside the account
  // files: the check tells of it, and it is no damage of the pair.
  const bool only_leftovers = c.exit_code == 1 && c.output.find(" left over from a rebuild or a repair") !=
                                                      std::string::npos &&
                              c.output.find("qmtool: 1 finding in ") != std::string::npos;
  if (c.exit_code != 0 && !only_leftovers) {
    std::string first = c.output.substr(0, c.output.find('\n'));
    return "qmtool check: " + first;
  }
  AccountMap accounts;
  std::string problem;
  if (!ReadAccounts(dir, &accounts, &problem)) return "accounts unreadable: " + problem;
  const int k = MatchState(e, accounts);
  if (k < 0) {
    return "accounts lost or wrong: " + std::to_string(accounts.size()) + " accounts, " +
           std::to_string(e.before.size()) + " before";
  }
  if (k == 0) return "before";
  if (k == static_cast<int>(e.changes.size())) return "after";
  return "between";
}

Calibration Runner::Calibrate(const Scenario& s) {
  Calibration c;
  const std::string dir = NewTrialDir();
  WriteConfig(dir);
  Expectation e = s.setup(dir);
  ProgramOptions run = SpecFor(s, dir);
  run.env["QUELM_FAULT_TRACE"] = dir + ".snap/trace";
  const RunOutcome r = RunToEnd(run, PlanFor(s));
  const std::string trace = ReadFileBytes(dir + ".snap/trace");
  for (char ch : trace) c.changes += ch == '\n';
  c.run_us = r.elapsed_us;
  const std::string verdict = Judge(dir, e, r);
  const std::string whole = e.changes.empty() ? "before" : "after";
  if (r.exit_code != 0 || verdict != whole) {
    c.problem = "exit " + std::to_string(r.exit_code) + ", " + verdict + "; output: " +
                r.output.substr(0, 300);
    return c;
  }
  c.ok = c.changes > 0;
  if (!c.ok) c.problem = "no change to the disk seen (is the fault hook built in?)";
  return c;
}

std::vector<size_t> Runner::CalibrateAll(const std::vector<Scenario>& scenarios,
                                         std::vector<Calibration>* calibrations) {
  std::vector<size_t> usable;
  for (size_t i = 0; i < scenarios.size(); ++i) {
    if (!PathExists(o_.bin + "/" + scenarios[i].program)) {
      printf("skipped %-16s %s is not built\n", scenarios[i].name.c_str(), scenarios[i].program.c_str());
      calibrations->push_back({});
      continue;
    }
    calibrations->push_back(Calibrate(scenarios[i]));
    const Calibration& c = calibrations->back();
    if (!c.ok) {
      printf("BROKEN  %-16s %s\n", scenarios[i].name.c_str(), c.problem.c_str());
      continue;
    }
    printf("%-20s a whole run: %6ld us, %4ld changes to the disk\n", scenarios[i].name.c_str(),
           c.run_us, c.changes);
    usable.push_back(i);
  }
  return usable;
}

void Runner::RunTrial(const Scenario& s, const Calibration& cal, Fault fault, Tally* t) {
  const std::string dir = NewTrialDir();
  WriteConfig(dir);
  Expectation e = s.setup(dir);
  ProgramOptions run = SpecFor(s, dir);
  RunPlan plan = PlanFor(s);
  long at_op = 0;
  if (fault == Fault::kKill) {
    plan.kill_after_us = std::uniform_int_distribution<long>(0, cal.run_us)(rng_);
  } else {
    at_op = std::uniform_int_distribution<long>(1, cal.changes)(rng_);
    run.env["QUELM_FAULT_AT"] = std::to_string(at_op);
  }
  if (fault == Fault::kPower) {
    SnapshotFiles(dir, dir + ".snap");
    run.env["QUELM_FAULT_SNAPSHOTS"] = dir + ".snap";
  }
  const RunOutcome r = RunToEnd(run, plan);
  if (fault == Fault::kPower) CutBackToCommitted(dir, dir + ".snap");
  const bool reached = r.exit_code == 128 + 9;
  const std::string verdict = Judge(dir, e, r);
  t->trials++;
  if (!reached) t->not_reached++;
  if (verdict == "before") t->before++;
  else if (verdict == "after") t->after++;
  else if (verdict == "between") t->between++;
  else {
    t->damaged++;
    const std::string where = fault == Fault::kKill ? "at " + std::to_string(plan.kill_after_us) + " us"
                                                    : "at change " + std::to_string(at_op);
    if (t->examples.size() < 3) t->examples.push_back(where + ": " + verdict + " [" + dir + "]");
  }
}

std::string Runner::Report(const std::vector<Scenario>& scenarios,
                           const std::map<std::pair<size_t, int>, Tally>& tallies, int done, long elapsed_ms,
                           int* damaged) const {
  std::string out;
  char line[256];
  snprintf(line, sizeof line, "\n%d trials in %.1f s, seed %u\n\n", done, elapsed_ms / 1000.0, o_.seed);
  out += line;
  out += "| run | fault | trials | killed | before | between | after | damaged |\n";
  out += "|---|---|---|---|---|---|---|---|\n";
  Tally total;
  std::vector<std::string> examples;
  for (auto& [key, t] : tallies) {
    snprintf(line, sizeof line, "| %s | %s | %d | %d | %d | %d | %d | %d |\n",
             scenarios[key.first].name.c_str(), FaultName(static_cast<Fault>(key.second)), t.trials,
             t.trials - t.not_reached, t.before, t.between, t.after, t.damaged);
    out += line;
    total.trials += t.trials;
    total.not_reached += t.not_reached;
    total.before += t.before;
    total.between += t.between;
    total.after += t.after;
    total.damaged += t.damaged;
    for (const std::string& x : t.examples) {
      examples.push_back(scenarios[key.first].name + ", " + FaultName(static_cast<Fault>(key.second)) + ", " + x);
    }
  }
  snprintf(line, sizeof line, "| all | | %d | %d | %d | %d | %d | %d |\n", total.trials,
           total.trials - total.not_reached, total.before, total.between, total.after, total.damaged);
  out += line;
  if (!examples.empty()) out += "\nDamage:\n";
  for (const std::string& x : examples) out += "- " + x + "\n";
  snprintf(line, sizeof line, "\n%d passed, %d failed\n", total.trials - total.damaged, total.damaged);
  out += line;
  *damaged = total.damaged;
  return out;
}

int Runner::Run() {
  const std::vector<Scenario> scenarios = Scenarios();
  std::vector<Calibration> calibrations;
  const std::vector<size_t> usable = CalibrateAll(scenarios, &calibrations);
  if (usable.empty()) {
    printf("no scenario can run\n");
    return 1;
  }
  const Fault faults[] = {Fault::kKill, Fault::kKillAtOp, Fault::kPower};
  std::map<std::pair<size_t, int>, Tally> tallies;
  const long start = MonotonicMs();
  const long deadline = start + o_.seconds * 1000L;
  int done = 0;
  while (done < o_.trials && MonotonicMs() < deadline) {
    const size_t si = usable[(done / 3) % usable.size()];
    const Fault fault = faults[done % 3];
    RunTrial(scenarios[si], calibrations[si], fault, &tallies[{si, static_cast<int>(fault)}]);
    done++;
  }

  int damaged = 0;
  const std::string out = Report(scenarios, tallies, done, MonotonicMs() - start, &damaged);
  fputs(out.c_str(), stdout);
  if (!o_.report.empty()) WriteFileBytes(o_.report, out);
  bool broken = usable.size() != scenarios.size();
  for (size_t i = 0; i < scenarios.size(); ++i) {
    if (PathExists(o_.bin + "/" + scenarios[i].program) && !calibrations[i].ok) broken = true;
  }
  return damaged == 0 && !broken ? 0 : 1;
}

const char kUsage[] =
    "Usage: crash_trials [--trials N] [--seconds S] [--bin DIR] [--seed X] [--keep]\n"
    "                    [--report FILE]\n"
    "Kills quelm, qmpurge and qmedit at random moments while they change the\n"
    "account files and checks what is left. Defaults: 30 trials, at most 60\n"
    "seconds, the programs in $QUELM_BIN. --keep leaves the trial directories.\n"
    "Exit code 0 when no trial left damage.\n";

}  // namespace
}  // namespace quelm::crash

int main(int argc, char** argv) {
  using namespace quelm::crash;
  Options o;
  if (const char* bin = getenv("QUELM_BIN")) o.bin = bin;
  g_source = QUELM_SOURCE_DIR;
  if (const char* source = getenv("QUELM_SOURCE")) g_source = source;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--trials") o.trials = atoi(value().c_str());
    else if (a == "--seconds") o.seconds = atoi(value().c_str());
    else if (a == "--bin") o.bin = value();
    else if (a == "--seed") { o.seed = static_cast<unsigned>(strtoul(value().c_str(), nullptr, 10)); o.seed_given = true; }
    else if (a == "--keep") o.keep = true;
    else if (a == "--report") o.report = value();
    else {
      fprintf(stderr, "%s", kUsage);
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (o.bin.empty()) {
    fprintf(stderr, "no programs: give --bin DIR or set QUELM_BIN\n");
    return 2;
  }
  char* absolute = realpath(o.bin.c_str(), nullptr);
  if (absolute == nullptr) {
    fprintf(stderr, "%s: no such directory\n", o.bin.c_str());
    return 2;
  }
  o.bin = absolute;
  free(absolute);
  if (!o.seed_given) o.seed = static_cast<unsigned>(time(nullptr));
  Runner runner(o);
  return runner.Run();
}
