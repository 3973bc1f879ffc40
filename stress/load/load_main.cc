// quelm_load: many doors at once on one pair of account files.
//
// Each round, every node runs its calls one after another while the other
// nodes do the same; before each call the node takes a caller that is on no
// other node at that moment (preferring one who last called elsewhere), so
// callers move between nodes but are never on two at once. After each round
// the purge runs (erasing exactly the stale accounts the driver planted) and
// two editor sessions change one balance and delete one account. During each
// round, alongside the doors, qmtool list, export and check run in a loop, a
// purge erases the stale accounts planted for the round, and editor sessions
// delete one planted account and set the balance of another; all of them
// take the flag file as the doors do. At the end the account files must
// pass `qmtool check`, and every account must equal both the driver's own
// model and what the activity logs say.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "stress/load/call_plan.h"
#include "stress/load/door_call.h"
#include "stress/load/programs.h"
#include "stress/load/site_setup.h"
#include "testing/ledger.h"
#include "testing/test_support.h"

namespace quelm::load {
namespace {

const char kUsage[] =
    "Usage: quelm_load [--rounds R] [--calls C] [--nodes N] [--callers K] [--seed S]\n"
    "                  [--bin DIR] [--work DIR]\n"
    "\n"
    "Runs N doors (default 8) on tasks 1..N at once, each making C calls (default\n"
    "50) per round for R rounds (default 4), against one pair of account files,\n"
    "with K callers (default 16) moving between the nodes; readers (qmtool list,\n"
    "export, check), a purge and editor sessions during each round, and a purge\n"
    "and two editor sessions between rounds. Then checks the account files with\n"
    "qmtool check and\n"
    "every balance against the activity logs. --bin is the directory of quelm,\n"
    "qmtool, qmpurge and qmedit (default: $QUELM_BIN, else this program's\n"
    "directory); --work keeps the BBS directory there (default: a scratch directory\n"
    "removed at the end). Exit code 0 when everything held, 1 otherwise, 2 for a\n"
    "usage error.\n"
    "\n"
    "--stuck-flag 1 (the default) adds two calls at the end that meet a flag file\n"
    "held by a program that hangs, at the lookup and at the write-back: each must\n"
    "end with exit code 10 after its ten seconds of waiting and change nothing.\n"
    "Every run ends with a call that meets a flag file left by a dead door: it\n"
    "must remove it, log that, and go on as any call.\n"
    "\n"
    "--purge-accounts A --purge-erasures E measures instead how long doors wait\n"
    "for the flag file while a purge of A accounts erases E of them: the N nodes\n"
    "make calls one after another from the purge's start to its end. The same\n"
    "purge runs alone first, on a site of its own: the ratio of the two times.\n";

// The initial values stand for options left off the command line. main fills bin and work when
// they are still empty after parsing, and a purge_accounts above zero sends it to MeasurePurge
// instead of Run.
struct Options {
  int rounds = 4;
  int calls = 50;
  int nodes = 8;
  int callers = 16;
  uint32_t seed = 1;
  bool stuck_flag = true;
  int purge_accounts = 0;  // the purge measurement instead of the load
  int purge_erasures = 0;
  std::string bin;
  std::string work;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") return false;
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    const bool number = !v.empty() && *end == '\0' && n >= 0;
    if (a == "--bin") {
      o->bin = v;
    } else if (a == "--work") {
      o->work = v;
    } else if (!number) {
      return false;
    } else if (a == "--rounds") {
      o->rounds = static_cast<int>(n);
    } else if (a == "--calls") {
      o->calls = static_cast<int>(n);
    } else if (a == "--nodes") {
      o->nodes = static_cast<int>(n);
    } else if (a == "--callers") {
      o->callers = static_cast<int>(n);
    } else if (a == "--stuck-flag") {
      o->stuck_flag = n != 0;
    } else if (a == "--seed") {
      o->seed = static_cast<uint32_t>(n);
    } else if (a == "--purge-accounts") {
      o->purge_accounts = static_cast<int>(n);
    } else if (a == "--purge-erasures") {
      o->purge_erasures = static_cast<int>(n);
    } else {
      return false;
    }
  }
  return o->rounds >= 1 && o->calls >= 1 && o->nodes >= 1 && o->nodes <= 49 && o->callers >= o->nodes &&
         o->purge_erasures <= o->purge_accounts;
}

// Names of every shape the door must keep apart: two that differ only in
// letter case, one of the longest length (35), blanks and an apostrophe.
std::vector<std::string> CallerNames(int count) {
  // Import joins names into CSV lines without quoting, so a name added here must hold no comma,
  // quote or line break.
  static const char* const kNames[] = {
      "Ann Zed",      "ann zed",    "Bob Archer",  "Carla Mendez",
      "Dmitri Volkov", "Eve O'Neil", "Frank Li",    "Gita Rao",
      "Hugo Brandt",  "Ines Duarte", "Jon Smith",  "Kim Park",
      "Lars Berg",    "Maximilian Bartholomew Featherstone", "Nia Okafor", "Omar Haddad"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // The 16 is the length of the table above and has to follow it. With 18 callers the last two
    // become Caller 17 and Caller 18.
    names.push_back(i < 16 ? kNames[i] : "Caller " + std::to_string(i + 1));
  }
  return names;
}

// The editor finds a name without regard to case: only names no other
// caller shares in upper case are its targets.
bool EditorCanFind(const std::vector<std::string>& names, const std::string& name) {
  // Folds only the letters a to z, enough for the names CallerNames makes.
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
  };
  // The name itself is in the list and counts once, so 1 means unique. For the two names that
  // differ only in letter case the count is 2, and neither becomes a target.
  int same = 0;
  for (const std::string& other : names) same += upper(other) == upper(name);
  return same == 1;
}

std::string UtcDate(int days_from_today) {
  // A negative count gives a past date. UTC has no summer time, so a shift of 86400 seconds moves
  // the date by exactly one day.
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days_from_today) * 86400;
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&t));
  return text;
}

// Hands out callers so that none is on two nodes at once.
class CallerPool {
 public:
  // Keeps a pointer to the test's own callers, which must outlive the pool and must not be resized
  // while it is in use. Run makes a new pool for each round, with nobody busy.
  CallerPool(std::vector<CallerModel>* callers, uint32_t seed)
      : callers_(callers), busy_(callers->size(), false), rng_(seed) {}

  // Returns the index of a caller now reserved for this node until Release. The draw uses one
  // generator shared by the nodes under the lock, so which caller a node gets depends on the order
  // the threads arrive in, and the same seed does not repeat the same assignment.
  int Acquire(int node) {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      std::vector<int> moving, any;
      for (size_t i = 0; i < busy_.size(); ++i) {
        // A busy caller is skipped before its last_node is read. The node that holds it may be
        // writing that field in Record without this lock.
        if (busy_[i]) continue;
        any.push_back(static_cast<int>(i));
        if ((*callers_)[i].last_node != node) moving.push_back(static_cast<int>(i));
      }
      // Falls back to a caller who last called here when no other is free, so a single node still
      // gets its callers back.
      const std::vector<int>& from = moving.empty() ? any : moving;
      if (!from.empty()) {
        const int pick = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
        busy_[pick] = true;
        return pick;
      }
      // Waiting gives up the lock, and the loop then builds both lists afresh. In RunNode a node
      // holds one caller at a time, so with at least as many callers as nodes one is free whenever
      // a node asks.
      free_.wait(lock);
    }
  }

  // An idle caller other than except for whom wanted holds, taken at once;
  // -1 when there is none.
  int TryAcquire(int except, const std::function<bool(const CallerModel&)>& wanted) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<int> from;
    for (size_t i = 0; i < busy_.size(); ++i) {
      if (!busy_[i] && static_cast<int>(i) != except && wanted((*callers_)[i])) from.push_back(static_cast<int>(i));
    }
    if (from.empty()) return -1;
    const int pick = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng_)];
    busy_[pick] = true;
    return pick;
  }

  // To be called after the last change to the caller's model. Clearing the busy mark under the
  // lock also hands those changes over to the next thread that acquires the caller.
  void Release(int index) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      busy_[index] = false;
    }
    free_.notify_all();
  }

 private:
  std::vector<CallerModel>* callers_;
  std::vector<bool> busy_;
  std::mt19937 rng_;
  std::mutex mu_;
  std::condition_variable free_;
};

struct Stats {
  int calls = 0;
  int exits = 0;
  int hang_ups = 0;
  int lock_at_lookup = 0;
  int lock_at_write_back = 0;
  int failed = 0;
  int accepted = 0;
  int refused = 0;
  int64_t deposited = 0;
  int64_t withdrawn = 0;
  int moves = 0;
  int twin_calls = 0;     // a caller on two tasks at once
  int transfers = 0;      // transfers the door made
  int64_t transferred = 0;
  int sets_in_calls = 0;  // qmtool set while the caller was in the menu
  std::vector<double> seconds;  // every call's run, start to exit

  void Add(const Stats& o) {
    calls += o.calls;
    exits += o.exits;
    hang_ups += o.hang_ups;
    lock_at_lookup += o.lock_at_lookup;
    lock_at_write_back += o.lock_at_write_back;
    failed += o.failed;
    accepted += o.accepted;
    refused += o.refused;
    deposited += o.deposited;
    withdrawn += o.withdrawn;
    moves += o.moves;
    twin_calls += o.twin_calls;
    transfers += o.transfers;
    transferred += o.transferred;
    sets_in_calls += o.sets_in_calls;
    seconds.insert(seconds.end(), o.seconds.begin(), o.seconds.end());
  }

  // A call that waited for the flag file took longer than the quickest call
  // by at least one of the door's 50 ms steps; how long it waited is that
  // difference (measured from outside the door, so scheduling adds to it).
  double Quickest() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
  // With runs of 0.20, 0.22 and 0.26 s the quickest is 0.20 and only the last is 0.05 s or more
  // above it, so one call waited and LongestWait gives 0.06. The base is the quickest call of this
  // Stats, so the waits counted per round need not add up to the count for the whole run.
  int Waited() const {
    int n = 0;
    for (double s : seconds) n += s - Quickest() >= 0.05;
    return n;
  }
  double LongestWait() const {
    return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()) - Quickest();
  }
};

class LoadTest {
 public:
  LoadTest(const Options& o, const Site& site) : o_(o), site_(site), rng_(o.seed) {
    for (const std::string& name : CallerNames(o.callers)) {
      CallerModel c;
      c.name = name;
      callers_.push_back(c);
    }
    seed_balance_.assign(callers_.size(), 0);
    editor_delta_.assign(callers_.size(), 0);
    // A node's twin task (see TwinCall) follows all the nodes' own.
    entered_.resize(static_cast<size_t>(2 * o.nodes));
  }

  bool Run();
  bool MeasurePurge();

 private:
  // Called from the node threads and from the thread alongside them, hence the lock. It keeps the
  // first 50 texts and counts on beyond them, so a run that fails over and over does not flood the
  // report.
  void Fault(const std::string& text) {
    std::lock_guard<std::mutex> lock(faults_mu_);
    if (faults_.size() < 50) faults_.push_back(text);
    ++fault_count_;
  }
  // Faults are never cleared: once this is true it stays true, and the later stages of Run are
  // skipped.
  bool Faulty() {
    std::lock_guard<std::mutex> lock(faults_mu_);
    return fault_count_ > 0;
  }

  bool Seed();
  void RunNode(int node, int round, CallerPool* pool, Stats* stats);
  void TwinCall(int node, CallerModel* caller, std::mt19937& rng, Stats* stats);
  void CallWithSet(int node, int who, std::mt19937& rng, Stats* stats);
  void TransferCall(int node, int who, int to, std::mt19937& rng, Stats* stats);
  void Record(int node, const CallPlan& plan, const CallOutcome& outcome, CallerModel* caller, Stats* stats);
  bool StuckFlagCalls();
  bool DeadDoorCall();
  void Alongside(int round, const bool* doors_done, std::mutex* mu);
  bool PlantAlongside(int round);
  bool CheckAlongside(int round);
  bool CheckModel(const std::string& when);
  bool Maintenance(int round);
  bool PurgeErasesOnly(const std::string& r, const std::vector<std::string>& stale, std::vector<AccountRow>* after);
  bool EditorSetsABalance(const std::string& r, std::vector<AccountRow>* accounts);
  bool EditorDeletesOnly(const std::string& r, const std::string& dormant, const std::vector<AccountRow>& before);
  bool Import(const std::vector<AccountRow>& rows) { return Import(site_, rows); }
  bool Import(const Site& site, const std::vector<AccountRow>& rows);
  bool TimedPurge(const Site& site, const std::string& what, double* seconds);
  bool Snapshot(std::vector<AccountRow>* rows, const std::string& when);
  bool CheckFiles(const std::string& when);
  void CheckLogs();
  void Report(double seconds, bool ok);

  Options o_;
  Site site_;
  // Used by the main thread only, for the seeding and the editor's draws. Node threads make their
  // own generators, since this one has no lock.
  std::mt19937 rng_;
  std::vector<CallerModel> callers_;
  std::vector<int64_t> seed_balance_;
  std::vector<int64_t> editor_delta_;
  std::vector<std::vector<std::string>> entered_;  // per node: callers who got past the lookup
  Stats stats_;
  int stuck_at_lookup_ = 0, stuck_at_write_back_ = 0;
  int purges_ = 0, purged_ = 0, editor_sessions_ = 0, balances_set_ = 0, deleted_ = 0;
  // While a round runs, the thread alongside the doors is the one that changes the first three
  // counters; Report reads them after that thread is joined.
  int readers_ = 0, purges_alongside_ = 0, editor_alongside_ = 0, healed_ = 0;
  std::string check_summary_;
  int ledger_callers_ = 0;
  // The UTC date at the start. CheckModel compares the daily counters only while the date is still
  // this one.
  std::string start_date_;

  std::mutex faults_mu_;
  std::vector<std::string> faults_;
  int fault_count_ = 0;
};

bool LoadTest::Import(const Site& site, const std::vector<AccountRow>& rows) {
  std::string csv = "name,last_use,deposited_today,withdrawn_today,balance\n";
  for (const AccountRow& r : rows) {
    csv += r.name + "," + r.last_use + "," + std::to_string(r.deposited_today) + "," +
           std::to_string(r.withdrawn_today) + "," + std::to_string(r.balance) + "\n";
  }
  const std::string file = site.dir + "/import.csv";
  testing::WriteFileBytes(file, csv);
  ProgramRun run = RunProgram(site, "qmtool", {"import", file});
  if (run.code != 0) {
    Fault("qmtool import ended with " + std::to_string(run.code) + ": " + run.err);
    return false;
  }
  return true;
}

// Turns a failed listing into a fault that says when it happened, so callers need only return on
// false.
bool LoadTest::Snapshot(std::vector<AccountRow>* rows, const std::string& when) {
  std::string why;
  if (ListAccounts(site_, rows, &why)) return true;
  Fault(when + ": " + why);
  return false;
}

bool LoadTest::CheckFiles(const std::string& when) {
  std::string report;
  if (CheckAccounts(site_, &report)) {
    // Keeps the report of the latest check that passed; Report prints it at the end.
    check_summary_ = report;
    return true;
  }
  Fault(when + ": qmtool check found: " + report);
  return false;
}

// Half the callers start with an account and a balance; the others get one
// at their first transaction.
bool LoadTest::Seed() {
  std::vector<AccountRow> rows;
  // Takes the even indexes. The two names that differ only in letter case are at 0 and 1, so one
  // starts with an account and the other without, and a mix-up between them shows in CheckModel.
  for (size_t i = 0; i < callers_.size(); i += 2) {
    AccountRow r;
    r.name = callers_[i].name;
    r.last_use = start_date_;
    r.balance = std::uniform_int_distribution<int>(0, 100)(rng_);
    // The balance goes to three places: the row to import, the base for the sum in CheckLogs, and
    // the model. They must start equal or both later comparisons fail.
    seed_balance_[i] = r.balance;
    callers_[i].balance = r.balance;
    callers_[i].has_account = true;
    rows.push_back(r);
  }
  return Import(rows) && CheckModel("after seeding");
}

// Books one finished call: figures into stats, the caller's model, and the node's list of entries.
// On a node thread it must run between Acquire and Release, as it writes the caller's model
// without a lock.
void LoadTest::Record(int node, const CallPlan& plan, const CallOutcome& outcome, CallerModel* caller_model,
                      Stats* stats) {
  CallerModel& caller = *caller_model;
  ++stats->calls;
  // A negative last_node means no call yet, so a first call is not a move. The comparison has to
  // come before last_node is overwritten.
  if (caller.last_node >= 0 && caller.last_node != node) ++stats->moves;
  caller.last_node = node;
  stats->seconds.push_back(outcome.seconds);
  for (const std::string& f : outcome.faults) Fault(f);
  switch (outcome.end) {
    case CallEnd::kExit:
      ++stats->exits;
      stats->accepted += plan.accepted;
      stats->refused += plan.refused;
      stats->deposited += plan.deposited;
      stats->withdrawn += plan.withdrawn;
      // Only a call that ended through Exit moves the model. After a hang-up or exit code 10 the
      // model stays as it was, so anything the door wrote back in spite of that shows up as a
      // difference in CheckModel.
      ApplyCall(plan, &caller);
      entered_[node].push_back(caller.name);
      break;
    case CallEnd::kHangUp:
      ++stats->hang_ups;
      entered_[node].push_back(caller.name);
      break;
    case CallEnd::kLockAtLookup:
      // Not added to entered_, because this call ended before the lookup was done. A call stopped
      // at the write-back had got past it and is added below; CheckLogs compares these lists with
      // the node logs, order included.
      ++stats->lock_at_lookup;
      break;
    case CallEnd::kLockAtWriteBack:
      ++stats->lock_at_write_back;
      entered_[node].push_back(caller.name);
      break;
    case CallEnd::kFailed:
      ++stats->failed;
      break;
  }
}

void LoadTest::RunNode(int node, int round, CallerPool* pool, Stats* stats) {
  std::mt19937 rng(o_.seed * 7919u + static_cast<uint32_t>(round * 131 + node));
  for (int i = 0; i < o_.calls; ++i) {
    const int who = pool->Acquire(node);
    CallerModel& caller = callers_[who];
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind == 0) {
      TwinCall(node, &caller, rng, stats);
    } else if (kind == 1 && caller.has_account) {
      CallWithSet(node, who, rng, stats);
    } else if (kind == 2 && caller.has_account) {
      const int to = pool->TryAcquire(who, [](const CallerModel& c) { return c.has_account; });
      if (to >= 0) {
        TransferCall(node, who, to, rng, stats);
        pool->Release(to);
      }
    } else {
      const CallPlan plan = PlanCall(caller, kMinutesLeft, kDailyLimit, rng);
      const CallOutcome outcome = RunCall(site_, node, caller, plan);
      Record(node, plan, outcome, &caller, stats);
    }
    pool->Release(who);
    if (stats->failed > 5) return;
  }
}

// Holds each of a number of threads until all have arrived.
class Latch {
 public:
  explicit Latch(int count) : left_(count) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mu_);
    if (--left_ == 0) all_.notify_all();
    all_.wait(lock, [this] { return left_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable all_;
  int left_;
};

// The same caller on the node's task and on its twin task at once: both
// doors look the account up before either writes back, so each sees the
// same account, and the write-backs must add both calls' minutes. The twin's
// plan is made against the account as if the first call had been written
// already (the larger counters, the smaller balance) and has no refused
// answer, so it is taken whichever call the door sees first.
void LoadTest::TwinCall(int node, CallerModel* caller, std::mt19937& rng, Stats* stats) {
  const int twin = o_.nodes + node;
  const CallPlan first = PlanCall(*caller, kMinutesLeft, kDailyLimit, rng);
  CallerModel after = *caller;
  ApplyCall(first, &after);
  after.balance = std::min(after.balance, caller->balance);
  CallPlan second;
  for (int tries = 0; tries < 20; ++tries) {
    second = PlanCall(after, kMinutesLeft, kDailyLimit, rng);
    if (second.refused == 0) break;
  }
  if (second.refused != 0) {
    second = CallPlan();
    second.keys = "e\r";
  }
  Latch both_in_menu(2);
  auto wait_for_other = [&both_in_menu] { both_in_menu.ArriveAndWait(); };
  CallOutcome twin_outcome;
  std::thread other([&] { twin_outcome = RunCall(site_, twin, *caller, second, StuckFlag::kNone, wait_for_other); });
  const CallOutcome outcome = RunCall(site_, node, *caller, first, StuckFlag::kNone, wait_for_other);
  other.join();
  ++stats->twin_calls;
  Record(node, first, outcome, caller, stats);
  Record(twin, second, twin_outcome, caller, stats);
  caller->last_node = node;
}

// The sysop sets the balance of a caller who is in the menu; the call's
// write-back then adds its own minutes to the balance set. The balance set is
// never below the one the door read, so no withdrawal makes it negative.
void LoadTest::CallWithSet(int node, int who, std::mt19937& rng, Stats* stats) {
  CallerModel& caller = callers_[who];
  const CallPlan plan = PlanCall(caller, kMinutesLeft, kDailyLimit, rng);
  const int64_t set_to = caller.balance + std::uniform_int_distribution<int64_t>(0, 60)(rng);
  bool set = false;
  auto set_balance = [&] {
    ProgramRun run = RunProgram(site_, "qmtool", {"set", caller.name, std::to_string(set_to)});
    set = run.code == 0;
    if (!set) Fault("qmtool set during the call of " + caller.name + " ended with " + std::to_string(run.code) +
                    ": " + run.err);
  };
  const CallOutcome outcome = RunCall(site_, node, caller, plan, StuckFlag::kNone, set_balance);
  if (set) {
    ++stats->sets_in_calls;
    editor_delta_[who] += set_to - caller.balance;
    caller.balance = set_to;
  }
  Record(node, plan, outcome, &caller, stats);
}

// A call that first gives minutes to another caller, who is in no call
// meanwhile (the pool holds him), then goes on as any call. The transfer is
// stored at once: it counts whenever the door showed it done, also when the
// call ends with a hang-up.
void LoadTest::TransferCall(int node, int who, int to, std::mt19937& rng, Stats* stats) {
  CallerModel& caller = callers_[who];
  CallerModel& recipient = callers_[to];
  const int64_t most = std::min<int64_t>({25, kDailyLimit - caller.withdrawn_today, caller.balance});
  const int64_t amount = most <= 0 ? 0 : std::uniform_int_distribution<int64_t>(0, most)(rng);
  CallerModel after = caller;
  after.balance -= amount;
  after.withdrawn_today += amount;
  CallPlan plan = PlanCall(after, kMinutesLeft, kDailyLimit, rng);
  const std::string done = std::to_string(amount) + " minutes transferred.";
  plan.keys = "t\r" + recipient.name + "\r" + std::to_string(amount) + "\r" + plan.keys;
  const CallOutcome outcome = RunCall(site_, node, caller, plan);
  if (outcome.screen.find(done) != std::string::npos) {
    ++stats->transfers;
    stats->transferred += amount;
    caller.balance -= amount;
    caller.withdrawn_today += amount;
    recipient.balance += amount;
  } else if (outcome.end == CallEnd::kExit || outcome.end == CallEnd::kHangUp) {
    Fault("node " + std::to_string(node + 1) + ", " + caller.name + ": the screen lacks \"" + done + "\"");
  }
  Record(node, plan, outcome, &caller, stats);
}

// Two calls meet a flag file that stays (held by a program that hangs): at
// the lookup and at the write-back. No other door runs meanwhile.
bool LoadTest::StuckFlagCalls() {
  std::mt19937 rng(o_.seed * 31u + 7u);
  const StuckFlag kinds[] = {StuckFlag::kAtLookup, StuckFlag::kAtWriteBack};
  Stats stuck;
  for (StuckFlag kind : kinds) {
    CallerModel& caller = callers_[std::uniform_int_distribution<size_t>(0, callers_.size() - 1)(rng)];
    CallPlan plan;
    // Draws plans until one moves minutes and ends through Exit. A plan with nothing to write
    // back, or with a hang-up, would never reach the write-back where the second flag file waits.
    do {
      plan = PlanCall(caller, kMinutesLeft, kDailyLimit, rng);
    } while (plan.accepted == 0 || plan.hang_up || plan.deposited + plan.withdrawn == 0);
    const CallOutcome outcome = RunCall(site_, 0, caller, plan, kind);
    const CallEnd want = kind == StuckFlag::kAtLookup ? CallEnd::kLockAtLookup : CallEnd::kLockAtWriteBack;
    if (outcome.end != want) {
      Fault("a flag file that stays: the call of " + caller.name + " did not end with exit code 10 where expected");
    }
    // Counted apart because Record also adds these calls to the ordinary exit code 10 figures;
    // Report subtracts them again to show what happened under load.
    if (outcome.end == want) ++(kind == StuckFlag::kAtLookup ? stuck_at_lookup_ : stuck_at_write_back_);
    Record(0, plan, outcome, &caller, &stuck);
    if (!CheckModel("after a call that met a flag file that stays")) break;
  }
  // Their ten seconds are not waits under load.
  stuck.seconds.clear();
  stats_.Add(stuck);
  return !Faulty();
}

// A call meets the flag file of a door that died (its line, nobody's lock):
// it removes it, logs that, and goes on as any call.
bool LoadTest::DeadDoorCall() {
  std::mt19937 rng(o_.seed * 37u + 11u);
  CallerModel& caller = callers_[std::uniform_int_distribution<size_t>(0, callers_.size() - 1)(rng)];
  CallPlan plan;
  // The call has to write something back, so that the check afterwards shows that the door not
  // only removed the flag file but also finished its work.
  do {
    plan = PlanCall(caller, kMinutesLeft, kDailyLimit, rng);
  } while (plan.accepted == 0 || plan.hang_up || plan.deposited + plan.withdrawn == 0);
  Stats dead;
  const CallOutcome outcome = RunCall(site_, 0, caller, plan, StuckFlag::kDeadDoor);
  if (outcome.end != CallEnd::kExit) Fault("a dead door's flag file: the call of " + caller.name + " did not go on");
  Record(0, plan, outcome, &caller, &dead);
  // CheckLogs compares this count with the number of flag files the node logs show as removed.
  if (outcome.end == CallEnd::kExit) ++healed_;
  dead.seconds.clear();
  stats_.Add(dead);
  return CheckModel("after the call that met a dead door's flag file");
}

// Alongside the doors of a round, until they are done: readers in a loop,
// and once each the round's purge and two editor sessions on accounts
// planted for them. Every program takes the flag file; none may find the
// files damaged or change an account of a caller.
void LoadTest::Alongside(int round, const bool* doors_done, std::mutex* mu) {
  const std::string r = std::to_string(round + 1);
  int step = 0;
  bool purged = false, deleted = false, set = false;
  // The flag is shared with the main thread, so it is read under the same mutex that Run holds
  // when setting it.
  auto done = [&] {
    std::lock_guard<std::mutex> lock(*mu);
    return *doors_done;
  };
  // Goes on after the doors have finished until the purge and both editor sessions have had their
  // turn, so even a very short round includes them and CheckAlongside can rely on their results.
  while (!done() || !purged || !deleted || !set) {
    std::string why;
    std::vector<AccountRow> rows;
    // Six turns in a fixed order: three readers, then the purge and the two editor sessions. Once
    // one of those has run, its turn passes without doing anything.
    switch (step++ % 6) {
      case 0:
        ++readers_;
        if (!ListAccounts(site_, &rows, &why)) Fault("round " + r + ", alongside: " + why);
        break;
      case 1: {
        ++readers_;
        ProgramRun run = RunProgram(site_, "qmtool", {"export", site_.dir + "/export.csv"});
        if (run.code != 0) Fault("round " + r + ", alongside: qmtool export ended with " + std::to_string(run.code) +
                                 ": " + run.err);
        break;
      }
      case 2:
        ++readers_;
        if (!CheckAccounts(site_, &why)) Fault("round " + r + ", alongside: qmtool check found: " + why);
        break;
      case 3:
        if (purged) break;
        {
          ProgramRun purge = RunProgram(site_, "qmpurge", {"-D30"});
          ++purges_alongside_;
          if (purge.code != 0 || purge.out.find("Erased 2 accounts") == std::string::npos) {
            // Shows just the last 600 characters of the purge's output, where a longer text would
            // swamp the fault line.
            Fault("round " + r + ", alongside: qmpurge -D30 ended with " + std::to_string(purge.code) + ": " +
                  purge.out.substr(purge.out.size() > 600 ? purge.out.size() - 600 : 0) + purge.err);
          }
          purged = true;
        }
        break;
      case 4:
        if (deleted) break;
        ++editor_alongside_;
        if (!EditorDelete(site_, "Parked " + r + " D", &why)) Fault("round " + r + ", alongside: editor: " + why);
        deleted = true;
        break;
      case 5:
        if (set) break;
        ++editor_alongside_;
        if (!EditorSetBalance(site_, "Parked " + r + " T", 777, &why)) {
          Fault("round " + r + ", alongside: editor: " + why);
        }
        set = true;
        break;
    }
    // Any fault ends this thread, including one recorded by a node. The jobs may then be undone,
    // which does no harm to the verdict: Run sees the fault before it gets to CheckAlongside.
    if (Faulty()) return;
  }
}

// The planted accounts of a round, before it: two stale for the purge, two
// for the editor (recently used, so no purge takes them).
bool LoadTest::PlantAlongside(int round) {
  const std::string r = std::to_string(round + 1);
  // The names carry the round number, so a leftover of an earlier round cannot pass for this
  // round's account. The order of the values is name, last use, deposited, withdrawn, balance; T
  // starts at 9, so finding 777 later proves the editor's change.
  return Import({{"Alongside " + r + " A", UtcDate(-900), 1, 2, 5},
                 {"Alongside " + r + " B", UtcDate(-900), 1, 2, 6},
                 {"Parked " + r + " D", UtcDate(-3), 0, 0, 8},
                 {"Parked " + r + " T", UtcDate(-3), 0, 0, 9}});
}

// After the round: the purge took the two stale ones, the editor deleted
// one parked account and set the other to 777; the parked one then goes,
// so the model of the callers stays the whole content.
bool LoadTest::CheckAlongside(int round) {
  const std::string r = std::to_string(round + 1);
  std::vector<AccountRow> rows;
  if (!Snapshot(&rows, "after round " + r)) return false;
  std::map<std::string, AccountRow> by_name;
  for (const AccountRow& row : rows) by_name[row.name] = row;
  bool ok = true;
  for (const std::string& gone : {"Alongside " + r + " A", "Alongside " + r + " B", "Parked " + r + " D"}) {
    if (by_name.count(gone) != 0) Fault("round " + r + ": " + gone + " is still there"), ok = false;
  }
  auto t = by_name.find("Parked " + r + " T");
  if (t == by_name.end() || t->second.balance != 777) {
    Fault("round " + r + ": the editor's balance of Parked " + r + " T is not 777"), ok = false;
  }
  std::string why;
  // T is removed only when the checks before it held, so a failed round leaves it in the files as
  // evidence. The deletion is needed because CheckModel, run next, reports any account that
  // belongs to no caller.
  if (ok && !EditorDelete(site_, "Parked " + r + " T", &why)) Fault("round " + r + ": editor: " + why), ok = false;
  return ok;
}

// The account files hold exactly the model's accounts and balances; on the
// day the run started the daily counters must match as well.
bool LoadTest::CheckModel(const std::string& when) {
  std::vector<AccountRow> rows;
  if (!Snapshot(&rows, when)) return false;
  std::map<std::string, AccountRow> stored;
  for (const AccountRow& r : rows) stored[r.name] = r;
  // Past midnight UTC the stored counters may belong to another day than the model's, so from then
  // on balances alone are compared.
  const bool same_day = UtcDate(0) == start_date_;
  bool ok = true;
  for (const CallerModel& c : callers_) {
    auto it = stored.find(c.name);
    // No stored account is right for a caller who has never moved minutes; it is a fault only when
    // the model says there is one.
    if (it == stored.end()) {
      if (c.has_account) Fault(when + ": the account of " + c.name + " is missing"), ok = false;
      continue;
    }
    const AccountRow& r = it->second;
    if (!c.has_account) {
      Fault(when + ": " + c.name + " has an account but never moved minutes"), ok = false;
    } else if (r.balance != c.balance) {
      Fault(when + ": " + c.name + " has " + std::to_string(r.balance) + " minutes; expected " +
            std::to_string(c.balance)), ok = false;
    } else if (same_day && (r.deposited_today != c.deposited_today || r.withdrawn_today != c.withdrawn_today)) {
      Fault(when + ": " + c.name + " counters " + std::to_string(r.deposited_today) + "/" +
            std::to_string(r.withdrawn_today) + "; expected " + std::to_string(c.deposited_today) + "/" +
            std::to_string(c.withdrawn_today)), ok = false;
    }
    // Matched accounts are taken out of the map, so what remains after the loop belongs to no
    // caller. That is how a planted account left behind, or a name stored in the wrong form, is
    // found.
    stored.erase(it);
  }
  for (const auto& [name, row] : stored) {
    (void)row;
    Fault(when + ": an account nobody made: " + name), ok = false;
  }
  return ok;
}

// Copies all rows but the named one, in their order, and returns whether the name was there.
// Comparing two such lists shows whether an edit touched any other account.
bool AllBut(const std::vector<AccountRow>& rows, const std::string& name, std::vector<AccountRow>* out) {
  out->clear();
  bool found = false;
  for (const AccountRow& r : rows) {
    if (r.name == name) found = true;
    else out->push_back(r);
  }
  return found;
}

// The purge erases the stale accounts planted for it and nothing else; the
// editor sets one live caller's balance and deletes the recently used
// account planted beside them.
bool LoadTest::Maintenance(int round) {
  const std::string r = std::to_string(round + 1);
  const std::vector<std::string> stale = {"Stale " + r + " A", "Stale " + r + " B"};
  const std::string dormant = "Dormant " + r;
  std::vector<AccountRow> planted;
  // The balance of 17 is what PurgeErasesOnly looks for in the purge log, so the two must change
  // together. At 800 days these accounts are stale for -D30, while the dormant one, used 10 days
  // ago, must outlive the purge and be there for the editor.
  for (const std::string& name : stale) planted.push_back({name, UtcDate(-800), 3, 4, 17});
  planted.push_back({dormant, UtcDate(-10), 0, 0, 42});
  if (!Import(planted)) return false;

  std::vector<AccountRow> accounts;
  // The steps run in this order and stop at the first failure. Each one leaves in accounts the
  // listing the next compares against: the purge fills it, and the balance change replaces it with
  // its own result.
  return PurgeErasesOnly(r, stale, &accounts) && EditorSetsABalance(r, &accounts) &&
         EditorDeletesOnly(r, dormant, accounts) && CheckFiles("after the editor") && CheckModel("after the editor");
}

// qmpurge -D30 erases the two stale accounts, shows them in its log, and
// leaves every other account as it was; *after: the accounts then.
bool LoadTest::PurgeErasesOnly(const std::string& r, const std::vector<std::string>& stale,
                               std::vector<AccountRow>* after) {
  std::vector<AccountRow> before;
  if (!Snapshot(&before, "before the purge")) return false;
  ProgramRun purge = RunProgram(site_, "qmpurge", {"-D30"});
  ++purges_;
  if (purge.code != 0 || purge.out.find("Erased 2 accounts") == std::string::npos) {
    Fault("round " + r + ": qmpurge -D30 ended with " + std::to_string(purge.code) + ": " + purge.out + purge.err);
    return false;
  }
  const std::string purge_log = testing::ReadFileBytes(site_.dir + "/" + kPurgeLogName);
  for (const std::string& name : stale) {
    // A missing log line is recorded without returning, so the comparison of the accounts below
    // still runs and adds its own finding.
    if (purge_log.find("User < " + name + " > purged - 17 mins") == std::string::npos) {
      Fault("round " + r + ": the purge log does not show " + name);
    }
  }
  std::vector<AccountRow> expected;
  for (const AccountRow& row : before) {
    if (row.name != stale[0] && row.name != stale[1]) expected.push_back(row);
  }
  if (!Snapshot(after, "after the purge")) return false;
  // Compares whole rows in listed order, so a changed date, counter or balance of a surviving
  // account counts as much as a missing one.
  if (*after != expected) {
    Fault("round " + r + ": the purge erased " + std::to_string(before.size() - after->size()) +
          " accounts or changed one; expected exactly " + stale[0] + " and " + stale[1]);
    return false;
  }
  purged_ += 2;
  return CheckFiles("after the purge");
}

// The editor sets the balance of a live caller it can find (one drawn at
// random) and changes no other account; *accounts: before, then after.
bool LoadTest::EditorSetsABalance(const std::string& r, std::vector<AccountRow>* accounts) {
  std::vector<int> targets;
  std::vector<std::string> names;
  for (const CallerModel& c : callers_) names.push_back(c.name);
  for (size_t i = 0; i < callers_.size(); ++i) {
    if (callers_[i].has_account && EditorCanFind(names, callers_[i].name)) targets.push_back(static_cast<int>(i));
  }
  // With no caller the editor could find by name, the step is skipped and the listing from the
  // purge stays valid for the deletion that follows.
  if (targets.empty()) return true;
  const int t = targets[std::uniform_int_distribution<size_t>(0, targets.size() - 1)(rng_)];
  CallerModel& c = callers_[t];
  // Shifts the balance by -10 to 50 minutes but not below zero: from 4 a draw of -10 gives 0, not
  // -6. The draw can also be 0, which asks for the balance already stored.
  const int64_t balance = std::max<int64_t>(0, c.balance + std::uniform_int_distribution<int>(-10, 50)(rng_));
  std::string why;
  ++editor_sessions_;
  if (!EditorSetBalance(site_, c.name, balance, &why)) {
    Fault("round " + r + ": editor, balance of " + c.name + ": " + why);
    return false;
  }
  std::vector<AccountRow> after;
  if (!Snapshot(&after, "after the editor")) return false;
  std::vector<AccountRow> rest_before, rest_after;
  AllBut(*accounts, c.name, &rest_before);
  const bool found = AllBut(after, c.name, &rest_after);
  AccountRow changed{};
  for (const AccountRow& row : after) {
    if (row.name == c.name) changed = row;
  }
  // Three things must hold: the account is still listed, it has the balance asked for, and the
  // rows of everybody else are equal before and after.
  if (!found || changed.balance != balance || rest_after != rest_before) {
    Fault("round " + r + ": the editor set " + c.name + " to " + std::to_string(changed.balance) + ", asked " +
          std::to_string(balance) + ", or changed another account");
    return false;
  }
  // The difference must be taken before the model's balance is overwritten. It adds up over the
  // rounds, since node logs are read for calls alone and CheckLogs needs the editor's share from
  // here.
  editor_delta_[t] += balance - c.balance;
  c.balance = balance;
  ++balances_set_;
  *accounts = after;
  return true;
}

// The editor deletes the dormant account and no other.
bool LoadTest::EditorDeletesOnly(const std::string& r, const std::string& dormant,
                                 const std::vector<AccountRow>& before) {
  std::string why;
  ++editor_sessions_;
  if (!EditorDelete(site_, dormant, &why)) {
    Fault("round " + r + ": editor, deleting " + dormant + ": " + why);
    return false;
  }
  std::vector<AccountRow> after, expected;
  if (!Snapshot(&after, "after the editor's deletion")) return false;
  // AllBut fills expected as it searches, so it has to stand first in the condition; the
  // comparison would otherwise run against an empty list.
  if (!AllBut(before, dormant, &expected) || after != expected) {
    Fault("round " + r + ": the editor's deletion of " + dormant + " changed the wrong accounts");
    return false;
  }
  ++deleted_;
  return true;
}

// Every account against the logs: its seed balance, plus what the calls
// that reached their end line moved, plus the editor's changes.
void LoadTest::CheckLogs() {
  testing::Ledger ledger;
  for (int node = 0; node < 2 * o_.nodes; ++node) {
    testing::ReadNodeLog(testing::ReadFileBytes(site_.dir + "/" + NodeLogName(node)), node, &ledger);
    if (ledger.nodes[node].entered != entered_[node]) {
      Fault("node " + std::to_string(node + 1) + ": its log shows " +
            std::to_string(ledger.nodes[node].entered.size()) + " callers entering; the driver ran " +
            std::to_string(entered_[node].size()) + " calls past the lookup, or in another order");
    }
  }
  for (const std::string& p : ledger.problems) Fault(p);
  int removed = 0;
  for (const auto& [node, log] : ledger.nodes) {
    (void)node;
    for (const std::string& line : log.removed_flag_files) {
      if (line != "quelm 99 1") Fault("a node removed a flag file it should not have: " + line);
      ++removed;
    }
  }
  // Every planned hang-up came after an accepted transaction: the log says
  // each one's changes are not saved, and no other call's.
  int lost = 0;
  for (const auto& [node, log] : ledger.nodes) lost += log.lost_carrier_lines;
  if (lost != stats_.hang_ups) {
    Fault("the logs show " + std::to_string(lost) + " calls whose changes a lost carrier discarded; " +
          std::to_string(stats_.hang_ups) + " callers hung up after moving minutes");
  }
  if (removed != healed_) {
    Fault("the logs show " + std::to_string(removed) + " flag files removed; " + std::to_string(healed_) +
          " were left by a dead door");
  }
  std::vector<AccountRow> rows;
  if (!Snapshot(&rows, "at the end")) return;
  std::map<std::string, int64_t> stored;
  for (const AccountRow& r : rows) stored[r.name] = r.balance;
  for (size_t i = 0; i < callers_.size(); ++i) {
    const CallerModel& c = callers_[i];
    const testing::LedgerEntry& e = ledger.callers[c.name];
    const int64_t from_logs =
        seed_balance_[i] + e.deposited - e.withdrawn + e.transferred_in - e.transferred_out + editor_delta_[i];
    auto it = stored.find(c.name);
    if (it == stored.end()) {
      if (from_logs != 0) Fault(c.name + ": the logs give " + std::to_string(from_logs) + " minutes, no account");
      continue;
    }
    if (it->second != from_logs) {
      Fault(c.name + ": " + std::to_string(it->second) + " minutes stored, the logs give " +
            std::to_string(from_logs));
    } else {
      ++ledger_callers_;
    }
  }
}

void LoadTest::Report(double seconds, bool ok) {
  const Stats& s = stats_;
  std::printf("load: %d nodes x %d rounds x %d calls, %d callers, seed %u\n", o_.nodes, o_.rounds, o_.calls,
              o_.callers, o_.seed);
  std::printf("load: calls run %d: %d ended through Exit, %d planned hang-ups (nothing written back), "
              "%d failed\n", s.calls, s.exits, s.hang_ups, s.failed);
  std::printf("load: exit code 10 under load (the flag file taken for 10 s by other doors): %d at the lookup, "
              "%d at the write-back; each left the account and the last-user record unchanged\n",
              s.lock_at_lookup - stuck_at_lookup_, s.lock_at_write_back - stuck_at_write_back_);
  if (o_.stuck_flag) {
    std::printf("load: a flag file held by a program that hangs: %d of 1 calls ended with exit code 10 at the lookup, "
                "%d of 1 at the write-back, each changing nothing\n", stuck_at_lookup_, stuck_at_write_back_);
  }
  std::printf("load: lock waits under load: %d of %zu calls waited (took 50 ms or more longer than the "
              "quickest call, %.3f s); longest wait %.2f s\n",
              s.Waited(), s.seconds.size(), s.Quickest(), s.LongestWait());
  std::printf("load: alongside the doors: %d qmtool readers (list, export, check), %d purges, %d editor "
              "sessions; a dead door's flag file healed by %d of 1 calls\n",
              readers_, purges_alongside_, editor_alongside_, healed_);
  std::printf("load: transactions %d accepted, %d refused; minutes deposited %lld, withdrawn %lld, "
              "moved %lld\n", s.accepted, s.refused, static_cast<long long>(s.deposited),
              static_cast<long long>(s.withdrawn), static_cast<long long>(s.deposited + s.withdrawn));
  std::printf("load: caller moves between nodes: %d\n", s.moves);
  std::printf("load: a caller on two tasks at once: %d times; qmtool set during a call: %d times; "
              "transfers %d (%lld minutes)\n",
              s.twin_calls, s.sets_in_calls, s.transfers, static_cast<long long>(s.transferred));
  std::printf("load: purges %d (%d stale accounts erased, as planted; no other), editor sessions %d "
              "(%d balances set, %d accounts deleted)\n", purges_, purged_, editor_sessions_, balances_set_,
              deleted_);
  std::printf("load: qmtool check: %s\n", check_summary_.c_str());
  std::printf("load: balances equal to the logs and to the model: %d of %zu callers\n", ledger_callers_,
              callers_.size());
  std::printf("load: %.0f s\n", seconds);
  for (const std::string& f : faults_) std::printf("load: FAULT %s\n", f.c_str());
  if (fault_count_ > static_cast<int>(faults_.size())) {
    std::printf("load: ... %d faults in all\n", fault_count_);
  }
  std::printf("load: %s\n", ok ? "PASS" : "FAIL");
}

// qmpurge -D30 on the site, which must erase the planted accounts: without a
// terminal it writes only its summary line, and nothing when it erased none.
bool LoadTest::TimedPurge(const Site& site, const std::string& what, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  ProgramRun run = RunProgram(site, "qmpurge", {"-D30"}, "", 3600000);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool told = o_.purge_erasures == 0
                        ? run.out.empty()
                        : run.out.rfind("Erased " + std::to_string(o_.purge_erasures) + " accounts (", 0) == 0;
  if (run.code != 0 || !told) {
    Fault("qmpurge " + what + " ended with " + std::to_string(run.code) + ": " + run.out + run.err);
    return false;
  }
  return true;
}

// Calls on every node while a purge runs: how long the doors wait for the
// flag file, and how much longer the purge takes than the same purge alone
// (on a site of its own beside, first). The calls' quickest time before the
// purge is the base of the waits.
bool LoadTest::MeasurePurge() {
  start_date_ = UtcDate(0);
  std::vector<AccountRow> rows;
  for (int i = 0; i < o_.purge_accounts; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Member %05d", i);
    // The stale ones spread evenly over the name order.
    const bool stale = o_.purge_erasures > 0 && i % (o_.purge_accounts / o_.purge_erasures) == 0 &&
                       i / (o_.purge_accounts / o_.purge_erasures) < o_.purge_erasures;
    rows.push_back({name, UtcDate(stale ? -400 : -2), 0, 0, i % 50});
  }
  Site alone{site_.bin, site_.dir + "/alone", site_.dir + "/alone/quelm.ini"};
  std::error_code error;
  std::filesystem::create_directories(alone.dir, error);
  testing::WriteFileBytes(alone.config, LoadConfiguration());
  double alone_seconds = 0;
  if (!Import(alone, rows) || !TimedPurge(alone, "alone", &alone_seconds)) return false;
  if (!Import(rows)) return false;
  auto run_calls = [this](int node, std::mt19937* rng, Stats* stats) {
    CallerModel& caller = callers_[static_cast<size_t>(node)];
    const CallPlan plan = PlanCall(caller, kMinutesLeft, kDailyLimit, *rng);
    const CallOutcome outcome = RunCall(site_, node, caller, plan);
    Record(node, plan, outcome, &caller, stats);
  };
  Stats before;
  std::mt19937 rng(o_.seed);
  for (int i = 0; i < 20; ++i) run_calls(i % o_.nodes, &rng, &before);
  std::mutex mu;
  bool purge_done = false;
  double purge_seconds = 0;
  std::thread purge([&] {
    TimedPurge(site_, "beside the doors", &purge_seconds);
    std::lock_guard<std::mutex> lock(mu);
    purge_done = true;
  });
  std::vector<Stats> per_node(static_cast<size_t>(o_.nodes));
  std::vector<std::thread> nodes;
  for (int node = 0; node < o_.nodes; ++node) {
    nodes.emplace_back([&, node] {
      std::mt19937 node_rng(o_.seed + static_cast<uint32_t>(node));
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(mu);
          if (purge_done) return;
        }
        run_calls(node, &node_rng, &per_node[node]);
      }
    });
  }
  purge.join();
  for (std::thread& t : nodes) t.join();
  Stats during;
  for (const Stats& s : per_node) during.Add(s);
  const double base = before.Quickest();
  double longest = 0;
  int waited = 0;
  for (double s : during.seconds) {
    longest = std::max(longest, s - base);
    waited += s - base >= 0.05;
  }
  std::printf("purge: %d accounts, %d erased, %.1f s with %d nodes calling, %.1f s alone: %.2f times\n",
              o_.purge_accounts, o_.purge_erasures, purge_seconds, o_.nodes, alone_seconds,
              alone_seconds > 0 ? purge_seconds / alone_seconds : 0.0);
  std::printf("purge: %zu calls meanwhile (%d exit code 10), %d waited for the flag file; longest wait %.2f s "
              "(calls before the purge: quickest %.3f s)\n",
              during.seconds.size(), during.lock_at_lookup + during.lock_at_write_back, waited, longest, base);
  CheckFiles("after the purge");
  for (const std::string& f : faults_) std::printf("purge: FAULT %s\n", f.c_str());
  return !Faulty();
}

bool LoadTest::Run() {
  const auto start = std::chrono::steady_clock::now();
  start_date_ = UtcDate(0);
  bool ok = Seed();
  for (int round = 0; ok && round < o_.rounds; ++round) {
    // A failed import has already recorded a fault, so leaving the loop here still makes the run
    // end in FAIL.
    if (!PlantAlongside(round)) break;
    CallerPool pool(&callers_, o_.seed + static_cast<uint32_t>(round));
    std::vector<Stats> per_node(static_cast<size_t>(o_.nodes));
    std::vector<std::thread> nodes;
    for (int node = 0; node < o_.nodes; ++node) {
      nodes.emplace_back([this, node, round, &pool, &per_node] { RunNode(node, round, &pool, &per_node[node]); });
    }
    std::mutex done_mu;
    bool doors_done = false;
    std::thread alongside([this, round, &doors_done, &done_mu] { Alongside(round, &doors_done, &done_mu); });
    for (std::thread& t : nodes) t.join();
    {
      // Set once the node threads are joined; the thread alongside sees it at its next turn and
      // stops when its own jobs are done. Joining that thread first would wait for ever, as it
      // waits for this flag.
      std::lock_guard<std::mutex> lock(done_mu);
      doors_done = true;
    }
    alongside.join();
    Stats round_stats;
    for (const Stats& s : per_node) round_stats.Add(s);
    stats_.Add(round_stats);
    std::printf("load: round %d of %d: %d calls, %d waited for the flag file, %.0f s so far\n", round + 1,
                o_.rounds, round_stats.calls, round_stats.Waited(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fflush(stdout);
    const std::string when = "after round " + std::to_string(round + 1);
    // The order matters. The files are checked before their content is trusted, CheckAlongside
    // removes the last planted account before CheckModel insists on the callers' accounts alone,
    // and Maintenance starts from a state known to match the model.
    ok = !Faulty() && CheckFiles(when) && CheckAlongside(round) && CheckModel(when) && Maintenance(round);
  }
  if (ok) ok = DeadDoorCall();
  if (ok && o_.stuck_flag) ok = StuckFlagCalls();
  if (ok) {
    // CheckLogs comes last because the logs also hold the dead door's call and the two stuck ones,
    // which must be in the model and in entered_ by then.
    CheckFiles("at the end");
    CheckLogs();
  }
  ok = ok && !Faulty();
  Report(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), ok);
  return ok;
}

}  // namespace
}  // namespace quelm::load

int main(int argc, char** argv) {
  using namespace quelm::load;
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a door that has ended before its keys are all typed
  // The order is --bin, then QUELM_BIN, then the directory this program was started from.
  if (o.bin.empty()) {
    const char* env = std::getenv("QUELM_BIN");
    o.bin = env != nullptr ? env : std::filesystem::absolute(argv[0]).parent_path().string();
  }
  // Held until main returns, so the scratch directory is there for the whole test. It also tells
  // the check below that the directory is the driver's own.
  std::unique_ptr<quelm::testing::TempDir> scratch;
  if (o.work.empty()) {
    scratch = std::make_unique<quelm::testing::TempDir>();
    o.work = scratch->path();
  }
  std::error_code error;
  std::filesystem::create_directories(o.work, error);
  // A directory given with --work must be empty, since old account files or node logs would be
  // taken for this run's. With the error argument is_empty returns false on failure instead of
  // throwing, so a path that could not be created is refused here too.
  if (!std::filesystem::is_empty(o.work, error) && !scratch) {
    std::fprintf(stderr, "quelm_load: %s is not an empty directory\n", o.work.c_str());
    return 2;
  }
  // Absolute paths stay right whatever directory a program is started in.
  Site site{std::filesystem::absolute(o.bin).string(), std::filesystem::absolute(o.work).string(), ""};
  site.config = site.dir + "/quelm.ini";
  quelm::testing::WriteFileBytes(site.config, LoadConfiguration());
  LoadTest test(o, site);
  if (o.purge_accounts > 0) return test.MeasurePurge() ? 0 : 1;
  return test.Run() ? 0 : 1;
}
