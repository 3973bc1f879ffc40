// The purge utility: erases every account not used for AgeLimit days or
// more, logs each one, then rebuilds the account files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/flag_file.h"
#include "common/inactivity.h"
#include "common/usage.h"
#include "kit/console.h"
#include "kit/screen.h"
#include "platform/platform.h"
#include "store/bank_files.h"
#include "store/store.h"

namespace quelm {

inline constexpr const char* kPurgeVersion = kQuelmVersion;

struct PurgeState {
  std::string ConfigFile;
  std::string DataPath;  // a plain prefix of the account file names
  std::string LogFile;
  uint16_t AgeLimit = 0;
  bool OptionFound = false;
  // -n or --dry-run: the accounts are listed, and nothing is changed.
  bool DryRun = false;
  // 32 bits, not 16: a purge of more than 32,767 accounts still counts right.
  int32_t ErasedCount = 0;
  // 64 bits: the sum of many balances does not wrap.
  int64_t ErasedMinutes = 0;
  int32_t KeptCount = 0;
  // The wait for the lock is told once, however many passes wait.
  bool WaitTold = false;
  // Today, as days since 1970, read from the clock once a second (see
  // IsInactive), and when (the monotonic clock).
  bool DateRead = false;
  int64_t Today = 0;
  int64_t DateReadMs = 0;
  int AccountsSinceClockLook = 0;
  int ProgressLines = 0;  // 0..10 lines of the progress box in use
  // On a terminal the box's lines are kept here and drawn now and then, so
  // the walk is not paced by redrawing the box for every account: the ten
  // most recent, the oldest at ProgressFirst, and how many are not drawn yet.
  std::array<std::string, 10> ProgressRing;
  int ProgressFirst = 0;
  int ProgressUndrawn = 0;
  BankFiles Walk;
  // Held while the walk has the files open; given back after each erasure.
  FlagLock Lock;
  AccountRec Current;
  std::string CurrentKey;
};

// One run: the store, the platform (its console is the screen's, see
// kit/console.h) and the screen, with the run's state.
struct PurgeRun {
  Store& st;
  Platform& os;
  kit::Screen& screen;
  PurgeState state;
  // The program's console, whose held output shows before a wait; none in a
  // test.
  kit::ConsoleSeam* console = nullptr;
};

// What an argument is to the purge. The help forms are answered before any
// other look at the arguments.
enum class PurgeArgument {
  kAgeLimit,  // its second character is D or d: -D30, /d30
  kHelp,      // --help, -h, -?
  kVersion,   // --version
  kDryRun,    // -n, --dry-run
  kRefused,   // any other: the run is refused before a file is read
};
PurgeArgument KindOfArgument(const std::string& arg);

// The first argument that is refused; false when there is none.
bool RefusedArgument(const std::vector<std::string>& args, std::string* refused);

// -n or --dry-run is among the arguments.
bool AsksForDryRun(const std::vector<std::string>& args);

// Banner and the empty progress box; without a terminal only the box's model
// (cron hears only news).
void ShowBanner(PurgeRun& run);

// The next message of the progress box; the box keeps the ten most recent.
// Without a terminal nothing: what the purge did is in its log.
void ShowProgress(PurgeRun& run, const std::string& text);

// A message of a failure: in the progress box on a terminal, else a plain
// line on standard output.
void ShowFailure(PurgeRun& run, const std::string& text);

// A line of the purge's own on standard output, for a run without a
// terminal: control characters as "?" (as the log writes them), in UTF-8
// where the locale is UTF-8. 0 or the error of the write.
int WritePlainLine(PurgeRun& run, const std::string& text);

// Draws the messages the box holds back on a terminal. Called before anything
// else is shown, waited for or ended.
void DrawProgress(PurgeRun& run);

// Every argument whose second character is D or d is a -D option: its value
// is the rest of the argument. A value that does not convert, or lies out of
// range, ends the run with exit code 10 before anything else is read.
void ReadPurgeOption(PurgeRun& run, const std::vector<std::string>& args);

// QUELM, then "QuelmData", "LogFile" and "DaysInactive". Failures end the run
// (exit codes 15, 3, 10).
void ReadPurgeSettings(PurgeRun& run);

// The account was last used AgeLimit days ago or earlier (today's date from
// the clock, read again once a second has passed; the time of day plays no
// part).
bool IsInactive(PurgeRun& run, const AccountRec& account);

// The walk: every inactive account erased and logged; the walk starts over
// from the first account after each erasure. Exit code 4 when the account
// files cannot be opened. The walk holds the flag file while it has the
// files open; after each erasure it commits, closes and gives the lock back;
// when a program waited for the lock meanwhile, it waits until a waiting
// door has had its turn (100 ms at most; it sees the door let go at once),
// and takes the lock again for the walk that starts over.
// Without a terminal its one line, when it erased any, is the summary
// "Erased N accounts (M minutes) not used for D days, K kept".
void PurgeAccounts(PurgeRun& run);

// The dry run: under the lock, the pair opened only to read, one line for
// each account the purge would erase (name, last use, balance) and a last
// line with their count and minutes, on standard output after the lock is
// given back. Nothing is changed or logged. Exit code 4 when the account
// files cannot be opened.
void PreviewPurge(PurgeRun& run);

// A line the sysop should read (a flag file removed, a journal set aside, a
// door waited for): in the progress box on a terminal, else on standard
// error; into the log too when log is set.
void PurgeNotice(PurgeRun& run, const std::string& text, bool log);

// Every step from the banner to the end, or the dry run; returns the exit
// code of a normal end (0). Failures end the program on the way.
int RunPurge(PurgeRun& run, const std::vector<std::string>& args);

// Ends the screen (so its last lines stay readable) and the program.
[[noreturn]] void EndPurge(PurgeRun& run, int code);

}  // namespace quelm
