// Account files damaged on purpose, and the built programs run over them the
// way a BBS machine runs them: the door for a caller who deposits, the purge
// from cron, the editor quit at once, `qmtool list`. What each run did is
// judged against the sound pair the damage was made from.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/account_rec.h"
#include "store/index_page.h"
#include "stress/load/programs.h"

namespace quelm::damage {

// The sound pair: accounts "Caller 000" to "Caller 199" added in key order,
// so the index is a root over leaves of 26 items. Odd accounts were last used
// in 2001 (a purge with -D365 erases them), even ones today. Balance of
// account i: 10 * i + 7.
inline constexpr int kAccounts = 200;
std::string AccountName(int i);
bool IsOld(int i);
int32_t BalanceOf(int i);

struct Pair {
  std::string dat, ndx;
  bool operator==(const Pair& o) const { return dat == o.dat && ndx == o.ndx; }
};
const Pair& SoundPair();

// Where pages and items of the sound index lie, for damage at known places.
struct IndexShape {
  size_t root = 0;        // byte offsets of pages in QUELM.NDX
  size_t left_leaf = 0;   // the root's first child
  size_t right_leaf = 0;  // the child right of the root's first item
  int left_count = 0;
  int right_count = 0;
};
IndexShape ShapeOf(const std::string& ndx);
inline constexpr size_t kPage = PageSize(AccountNameLength);
inline constexpr size_t kItemSize = ItemSizeFor(AccountNameLength);
inline size_t ItemAt(size_t page, int item) {
  return page + kFirstItemAt + static_cast<size_t>(item - 1) * kItemSize;
}
std::string KeyAt(const std::string& ndx, size_t page, int item);

enum class Program { kDoor, kPurge, kEditor, kList };
inline constexpr Program kPrograms[] = {Program::kDoor, Program::kPurge, Program::kEditor, Program::kList};
const char* ProgramName(Program p);
// The exit code of each program after a fatal store error.
int FatalExitCode(Program p);

struct Outcome {
  int code = -1;        // -1: did not end within its bound (a hang)
  int store_error = 0;  // the code QMSTORE.ERR names, 0 when none was written
  std::string out, err, log;
};

// A scratch BBS directory with the load test's configuration and a
// last-user record for task 1.
class DamageSite {
 public:
  explicit DamageSite(const std::string& bin);
  ~DamageSite();
  DamageSite(const DamageSite&) = delete;
  DamageSite& operator=(const DamageSite&) = delete;

  const load::Site& site() const { return site_; }
  void WritePair(const Pair& pair);
  Pair ReadPair() const;
  // Runs the program over the pair now in the directory. The door's caller
  // deposits 5 minutes and exits; the purge erases with -D365 (or, with
  // erase false, -D65535: nothing); the editor quits at its first prompt.
  Outcome Run(Program p, const std::string& caller, bool erase = true);

 private:
  load::Site site_;
  std::string temp_;
};

// The sound account records in use of a data file, by name (the raw salvage:
// no store, no index).
std::map<std::string, AccountRec> RecordsOf(const std::string& dat, int* skipped = nullptr);

// One small damage of the sound pair at random: a byte changed, an item
// count, a child or free-chain link, two items swapped, a file cut. what
// names it.
Pair Mutate(const Pair& sound, std::mt19937& rng, std::string* what);

}  // namespace quelm::damage
