// The mutation run: many sound pairs, each with one small random damage,
// through the door, the purge, the editor and `qmtool list`. Counts, per
// program, the runs that hang, the silent losses (a run that ends as a
// success and afterwards lacks accounts the damage had not touched) and the
// wrong successes (a door that ends well but did not credit the caller's own
// account or made a second one of that name; a listing that lacks intact
// accounts).
//
//   quelm_damage [--pairs N] [--seed S] [--threads T] [--bin DIR]
//
// Exit code 1 when any run hung, lost accounts silently or succeeded wrongly.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stress/damage/damage_site.h"

namespace quelm::damage {
namespace {

struct Tally {
  int runs = 0, stopped = 0, failed = 0, succeeded = 0, hangs = 0;
  int silent_losses = 0, accounts_lost = 0, wrong_successes = 0;
  std::vector<std::string> examples;
};

struct Options {
  int pairs = 100;
  unsigned seed = 1;
  int threads = 4;
  std::string bin;
};

// Accounts whose record the damage left as it was.
std::vector<int> IntactAccounts(const Pair& sound, const Pair& damaged) {
  std::vector<int> intact;
  for (int i = 0; i < kAccounts; ++i) {
    const size_t at = static_cast<size_t>(i + 1) * AccountRecSize;
    if (damaged.dat.size() >= at + AccountRecSize &&
        damaged.dat.compare(at, AccountRecSize, sound.dat, at, AccountRecSize) == 0) {
      intact.push_back(i);
    }
  }
  return intact;
}

std::vector<std::string> ListedNames(const std::string& csv) {
  std::vector<std::string> names;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    if (first != std::string::npos && second != std::string::npos) {
      names.push_back(line.substr(first + 1, second - first - 1));
    }
  }
  return names;
}

// Judges one run; returns a description of what went wrong, or "".
std::string Judge(Program p, const Outcome& o, const Pair& damaged, const Pair& after,
                  const std::vector<int>& intact, const std::string& caller, Tally& t) {
  t.runs++;
  if (o.code == -1) {
    t.hangs++;
    return "hang";
  }
  const bool success = o.store_error == 0 && o.code == 0;
  if (!success) {
    (o.store_error != 0 ? t.stopped : t.failed)++;
    return "";
  }
  t.succeeded++;
  if (p == Program::kPurge || p == Program::kEditor) {
    const std::map<std::string, AccountRec> records = RecordsOf(after.dat);
    int lost = 0;
    for (int i : intact) {
      if (p == Program::kPurge && IsOld(i)) continue;
      if (records.count(AccountName(i)) == 0) lost++;
    }
    if (lost == 0) return "";
    t.silent_losses++;
    t.accounts_lost += lost;
    return "exit 0 and " + std::to_string(lost) + " intact accounts gone";
  }
  if (p == Program::kDoor) {
    int skipped_before = 0, skipped_after = 0;
    const std::map<std::string, AccountRec> before = RecordsOf(damaged.dat, &skipped_before);
    const std::map<std::string, AccountRec> now = RecordsOf(after.dat, &skipped_after);
    const auto was = before.find(caller);
    const auto is = now.find(caller);
    if (was != before.end() && is != now.end() && is->second.Balance == was->second.Balance + 5 &&
        skipped_after == skipped_before) {
      return "";
    }
    t.wrong_successes++;
    return "exit 0 but the caller's account was not the one credited";
  }
  const std::vector<std::string> names = ListedNames(o.out);
  std::map<std::string, int> listed;
  for (const std::string& n : names) listed[n]++;
  int missing = 0;
  for (int i : intact) missing += listed.count(AccountName(i)) == 0 ? 1 : 0;
  if (missing == 0) return "";
  t.wrong_successes++;
  return "exit 0 but " + std::to_string(missing) + " intact accounts not listed";
}

void RunPairs(const Options& o, int worker, std::map<Program, Tally>& tallies, std::mutex& mu) {
  DamageSite site(o.bin);
  for (int n = worker; n < o.pairs; n += o.threads) {
    std::mt19937 rng(o.seed * 7919u + static_cast<unsigned>(n));
    std::string what;
    Pair damaged = Mutate(SoundPair(), rng, &what);
    while (damaged == SoundPair()) damaged = Mutate(SoundPair(), rng, &what);
    const std::vector<int> intact = IntactAccounts(SoundPair(), damaged);
    const std::string caller =
        intact.empty() ? AccountName(0) : AccountName(intact[std::uniform_int_distribution<size_t>(0, intact.size() - 1)(rng)]);
    for (Program p : kPrograms) {
      site.WritePair(damaged);
      const Outcome outcome = site.Run(p, caller);
      const Pair after = site.ReadPair();
      std::lock_guard<std::mutex> lock(mu);
      Tally& t = tallies[p];
      const std::string wrong = Judge(p, outcome, damaged, after, intact, caller, t);
      if (!wrong.empty() && t.examples.size() < 4) {
        t.examples.push_back("pair " + std::to_string(n) + " (" + what + "): " + wrong);
      }
    }
  }
}

int Main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--pairs") o.pairs = atoi(value().c_str());
    else if (a == "--seed") o.seed = static_cast<unsigned>(strtoul(value().c_str(), nullptr, 10));
    else if (a == "--threads") o.threads = std::max(1, atoi(value().c_str()));
    else if (a == "--bin") o.bin = value();
    else {
      fprintf(stderr, "usage: quelm_damage [--pairs N] [--seed S] [--threads T] [--bin DIR]\n");
      return 2;
    }
  }
  if (o.bin.empty()) {
    const char* bin = getenv("QUELM_BIN");
    o.bin = bin != nullptr ? bin : "bin";
  }
  std::map<Program, Tally> tallies;
  std::mutex mu;
  std::vector<std::thread> workers;
  for (int w = 0; w < o.threads; ++w) workers.emplace_back([&, w] { RunPairs(o, w, tallies, mu); });
  for (std::thread& w : workers) w.join();

  printf("%d damaged pairs (seed %u), each through every program\n\n", o.pairs, o.seed);
  printf("| program | runs | stopped (store error) | failed otherwise | succeeded | hangs | silent losses (accounts) | wrong successes |\n");
  printf("|---|---|---|---|---|---|---|---|\n");
  Tally total;
  for (Program p : kPrograms) {
    const Tally& t = tallies[p];
    printf("| %s | %d | %d | %d | %d | %d | %d (%d) | %d |\n", ProgramName(p), t.runs, t.stopped, t.failed,
           t.succeeded, t.hangs, t.silent_losses, t.accounts_lost, t.wrong_successes);
    total.hangs += t.hangs;
    total.silent_losses += t.silent_losses;
    total.wrong_successes += t.wrong_successes;
  }
  for (Program p : kPrograms) {
    for (const std::string& e : tallies[p].examples) printf("%s: %s\n", ProgramName(p), e.c_str());
  }
  return total.hangs + total.silent_losses + total.wrong_successes == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quelm::damage

int main(int argc, char** argv) { return quelm::damage::Main(argc, argv); }
