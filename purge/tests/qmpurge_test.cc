// The built qmpurge, run as cron (pipes) and on a terminal: exit codes,
// console lines, log lines and the account files it leaves.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <set>

#include "purge/tests/purge_fixture.h"
#include "testing/program_runner.h"

namespace quelm::testing {
namespace {

// The date n days before today on this machine's clock.
void DaysAgo(int n, int* year, int* month, int* day) {
  // Taken from the real clock, because the program under test runs as a process of its own and
  // reads that one. Steps of 86400 seconds can miss by a day where the clocks change, so the tests
  // keep their ages well away from the limits: 40 and 100 days against 30 and 90.
  time_t t = time(nullptr) - static_cast<time_t>(n) * 86400;
  struct tm local;
  localtime_r(&t, &local);
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
}

TestAccount UsedDaysAgo(const std::string& key, int days, int32_t balance) {
  int y, m, d;
  DaysAgo(days, &y, &m, &d);
  // The empty name makes AddAccounts use the key as the account's name.
  return TestAccount(key, "", y, m, d, balance);
}

// Six lines when split: two empty, the title, the version, two empty. Counts further down rely on
// that.
const std::string kBanner =
    "\n\n                                -=( QMPurge )=-\n"
    "                          Quelm User Purger 2.00\n\n\n";

// The members are public because the setup functions in the table of failures reach them through a
// QmpurgeTest pointer. The fake platform and the store here only make and read account files; the
// purge itself runs in another process and shares nothing with them but the directory.
class QmpurgeTest : public ::testing::Test {
 public:
  QmpurgeTest() {
    InitStore(st, os);
    WriteConfig("90");
  }
  std::string prefix() const { return dir.path() + "/"; }
  std::string config() const { return dir / "quelm.ini"; }
  // With with_days false the DaysInactive line is left out altogether, which is a different
  // failure from a value that cannot be read.
  void WriteConfig(const std::string& days, bool with_days = true) {
    WriteFileBytes(config(), "[Paths]\r\nQuelmData=" + prefix() + "\r\n[QMPurge]\r\nLogFile=" +
                                 (dir / "ACTIVITY.LOG") + "\r\n" +
                                 (with_days ? "DaysInactive=" + days + "\r\n" : ""));
  }
  // The ages are 0, 40 and 100 days, so the configured limit of 90 erases BOB alone and -D30
  // erases AMY too. CAL is stored first, so the order of the records differs from the order of the
  // keys.
  void MakeAmyBobCal() {
    MakeAccountFiles(st, prefix(),
                     {UsedDaysAgo("CAL", 0, 3), UsedDaysAgo("AMY", 40, 12),
                      UsedDaysAgo("BOB", 100, 7)});
  }
  // Runs qmpurge; stdout, stderr and the exit code come back.
  int Run(const std::vector<std::string>& args, bool terminal = false) {
    ProgramOptions o;
    o.path = BuiltProgram("qmpurge");
    o.args = args;
    o.env["QUELM"] = config();
    o.env["TERM"] = "xterm";
    o.env["LANG"] = "C";
    o.env["LC_ALL"] = "C";
    o.cwd = dir.path();
    o.terminal = terminal;
    o.guard_ms = 20000;
    // Goes last, so that a test's own variables win over the defaults above.
    for (auto& [k, v] : env) {
      // A marker rather than an empty value, since unset and empty are separate cases. The default
      // QUELM set above has to be taken out again as well.
      if (v == "<unset>") {
        o.unset_env.push_back(k);
        o.env.erase(k);
      } else {
        o.env[k] = v;
      }
    }
    // A member, so that a test can still ask about the terminal after Run has returned.
    program = std::make_unique<ProgramUnderTest>();
    // EXPECT, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(program->Start(o)) << program->error();
    int code = program->WaitExit();
    out = program->screen();
    err = program->stderr_output();
    return code;
  }
  // The log's texts, without time stamps and program id.
  std::vector<std::string> LogTexts() {
    // In each line "E " comes first, 16 characters of time stamp follow, then "QMPG " from
    // position 18 and the text from 23. A line too short for these positions makes substr throw.
    std::vector<std::string> texts;
    for (const std::string& line : Lines(ReadFileBytes(dir / "ACTIVITY.LOG"), "\r\n")) {
      EXPECT_EQ(line.substr(0, 2), "E ");
      EXPECT_EQ(line.substr(18, 5), "QMPG ") << line;
      texts.push_back(line.substr(23));
    }
    return texts;
  }

  TempDir dir;
  FakePlatform os;
  Store st;
  std::unique_ptr<ProgramUnderTest> program;
  std::map<std::string, std::string> env;
  std::string out, err;
};

TEST_F(QmpurgeTest, UnattendedRunPrintsPlainLinesAndRebuilds) {
  MakeAmyBobCal();
  EXPECT_EQ(Run({}), 0) << err;
  // Exact to the byte: the accounts that stay are not listed, and the rebuild prints only its
  // final count, the 2 of AMY and CAL.
  EXPECT_EQ(out, kBanner +
                     "Purge parameter not found, Using default from config file.\n"
                     "Processing User: BOB\n"
                     "PURGED 7 mins\n"
                     "All Done!\n"
                     "Erased 1 accounts\n"
                     "Re-Indexing. Please be patient...\n"
                     "User :         2 = CAL\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "begin, QMPurge 2.00", "Purging accounts older than 90 days",
                            "User < BOB > purged - 7 mins", "Erased 1 accounts",
                            "Re-Indexing ...", "end, QMPurge 2.00"}));
  std::vector<ReadAccount> accounts = ReadAccountFiles(st, prefix());
  ASSERT_EQ(KeysOf(accounts), (std::vector<std::string>{"AMY", "CAL"}));
  // CAL was stored first but comes second now: the rebuild writes the records in key order.
  EXPECT_EQ(accounts[1].record_no, 2);
  // The new data file has no free records. The previous one, kept as QUELM.ODT, still has the one
  // BOB left.
  EXPECT_EQ(FreeCountOf(ReadFileBytes(dir / "QUELM.DAT")), 0);
  EXPECT_EQ(FreeCountOf(ReadFileBytes(dir / "QUELM.ODT")), 1);
}

// Cron mails what the purge prints: a line for each erased account and the
// totals, never one for each account the restarted walk keeps.
TEST_F(QmpurgeTest, UnattendedOutputOfAFewThousandAccountsIsASummary) {
  std::vector<TestAccount> accounts;
  std::set<std::string> old;
  for (int i = 0; i < 3000; ++i) {
    char key[16];
    // The leading zeros make key order the same as number order.
    snprintf(key, sizeof key, "USER%04d", i);
    // Numbers ending in 3 are old: 300 of the 3000, spread over the whole index, so the walk
    // starts over 300 times.
    const bool is_old = i % 10 == 3;
    accounts.push_back(UsedDaysAgo(key, is_old ? 200 : 5, i));
    if (is_old) old.insert(key);
  }
  MakeAccountFiles(st, prefix(), accounts);
  EXPECT_EQ(Run({}), 0) << err;
  std::vector<std::string> lines = Lines(out);
  // Banner (6), the option's line, two lines per erased account, "All Done!",
  // "Erased ", and the rebuild's two.
  EXPECT_EQ(lines.size(), 6u + 1 + 2 * old.size() + 2 + 2);
  std::set<std::string> shown;
  // Index 7 is the first line after the banner and the option's line. The bound leaves off the
  // last four lines, so with 611 lines the final pair starts at 605.
  for (size_t i = 7; i + 4 < lines.size(); i += 2) {
    ASSERT_EQ(lines[i].substr(0, 17), "Processing User: ") << lines[i];
    shown.insert(lines[i].substr(17));
    EXPECT_EQ(lines[i + 1].substr(0, 7), "PURGED ") << lines[i + 1];
  }
  // A set would hide an account shown twice, but the line count above has ruled that out.
  EXPECT_EQ(shown, old);
  EXPECT_EQ(lines[lines.size() - 4], "All Done!");
  EXPECT_EQ(lines[lines.size() - 3], "Erased 300 accounts");
  EXPECT_EQ(lines[lines.size() - 2], "Re-Indexing. Please be patient...");
  // USER2999 ends in 9 and so stays, the last of the 2700 in key order.
  EXPECT_EQ(lines.back(), "User :      2700 = USER2999");
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())).size(), 2700u);
}

TEST_F(QmpurgeTest, QuelmDataNamingTheDirectoryWithoutASlashIsThatDirectory) {
  MakeAmyBobCal();
  WriteFileBytes(config(), "[Paths]\r\nQuelmData=" + dir.path() + "\r\n[QMPurge]\r\nLogFile=" +
                               (dir / "ACTIVITY.LOG") + "\r\nDaysInactive=90\r\n");
  EXPECT_EQ(Run({}), 0) << out << err;
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), (std::vector<std::string>{"AMY", "CAL"}));
  // The name that comes from putting the file name straight behind the path without a slash: a
  // file beside the directory instead of in it.
  EXPECT_FALSE(PathExists(dir.path() + "QUELM.ODT"));
}

TEST_F(QmpurgeTest, OptionOverridesTheSetting) {
  MakeAmyBobCal();
  EXPECT_EQ(Run({"-D30"}), 0) << err;
  // Only the beginning is compared; the lines for each account are the business of other tests.
  const std::string start = kBanner + "      Purging user accounts more than 30 days old.\n";
  EXPECT_EQ(out.substr(0, start.size()), start);
  EXPECT_EQ(LogTexts()[1], "Purging accounts older than 30 days");
  // AMY, 40 days old, would have stayed under the configured 90, so her absence shows which limit
  // was used.
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"CAL"});
}

TEST_F(QmpurgeTest, CompletesAHalfFinishedMoveBeforeTheWalk) {
  MakeAccountFiles(st, prefix(), {UsedDaysAgo("OLD", 0, 1)});
  // A complete second pair under the names a rebuild works with. OLD and NEW tell which generation
  // is in use afterwards, and as both were used today the purge erases neither.
  MakeAccountFiles(st, prefix(), {UsedDaysAgo("NEW", 0, 1)}, {}, "QMtemp.DAT", "QMtemp.NDX");
  // Stopped between the renames: the previous generation linked, the new
  // data file in place, the old index still current.
  ASSERT_EQ(link((dir / "QUELM.DAT").c_str(), (dir / "QUELM.ODT").c_str()), 0);
  ASSERT_EQ(link((dir / "QUELM.NDX").c_str(), (dir / "QUELM.ONX").c_str()), 0);
  // rename replaces QUELM.DAT, but its old contents live on under the link QUELM.ODT. QMtemp.NDX
  // stays behind as the only sign that the move was not finished.
  ASSERT_EQ(rename((dir / "QMtemp.DAT").c_str(), (dir / "QUELM.DAT").c_str()), 0);
  EXPECT_EQ(Run({}), 0) << err;
  EXPECT_NE(out.find("User :         1 = NEW\n"), std::string::npos) << out;
  // Walking first would have paired the new data file with the old index, which knows only the key
  // OLD.
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"NEW"});
}

TEST_F(QmpurgeTest, EveryFailureEndsWithItsCodeAndMessages) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // Changes one thing in an otherwise working setup; may be empty.
    std::function<void(QmpurgeTest*)> setup;
    int code;
    std::string tail;  // the end of standard output
    // Whether the run got far enough to write to the log.
    bool logs;
  };
  const std::string cfg = config();
  // A bad DaysInactive ends the run even when -D30 is given, so the setting is always read.
  // Positions count from 1 within the value: in "3x" the x is at 2.
  const Case kCases[] = {
      {"QUELM unset", {}, [](QmpurgeTest* t) { t->env["QUELM"] = "<unset>"; }, 15,
       "\a\a\aERROR - Environment variable not set.  Check documentation\n  QUELM: not set\nExiting - [15]\n",
       false},
      {"QUELM empty", {}, [](QmpurgeTest* t) { t->env["QUELM"] = ""; }, 15,
       "Check documentation\n  QUELM: set, but empty\nExiting - [15]\n", false},
      {"no config file", {}, [](QmpurgeTest* t) { t->env["QUELM"] = t->dir / "none.ini"; }, 3,
       "Error opening " + (dir / "none.ini") + "\n  " + (dir / "none.ini") +
           ": No such file or directory\nExiting - [3]\n",
       false},
      {"no DaysInactive", {}, [](QmpurgeTest* t) { t->WriteConfig("", false); }, 10,
       "Error - Could not find DaysInactive in [QMPurge] of " + cfg + "\n  " + cfg +
           ": no line DaysInactive= after [QMPurge]\nExiting - [10]\n",
       false},
      {"DaysInactive ninety", {"-D30"}, [](QmpurgeTest* t) { t->WriteConfig("ninety"); }, 10,
       "Error parseing daysInactive at position 1\n  [QMPurge] DaysInactive=ninety of " + cfg +
           ": not a number (position 1)\nExiting [10]\n",
       false},
      {"DaysInactive 70000", {}, [](QmpurgeTest* t) { t->WriteConfig("70000"); }, 10,
       "Age limit out of range: 70000\n  [QMPurge] DaysInactive=70000 of " + cfg +
           ": not 0 to 65535, nor -1\nExiting [10]\n",
       false},
      {"-D that does not convert", {"-D3x"}, nullptr, 10,
       "      Purging user accounts more than 3x days old.\n"
       "Error parsing -D parameter at position 2\n", false},
      {"-D out of range", {"-D65536"}, nullptr, 10,
       "      Purging user accounts more than 65536 days old.\nAge limit out of range: 65536\n",
       false},
      {"no account files", {},
       [](QmpurgeTest* t) {
         // The index stays, so the data file alone is missing.
         unlink((t->dir / "QUELM.DAT").c_str());
       },
       4, "ERROR - Cannot open Quelm.Dat\n  " + (dir / "QUELM.DAT") + ": No such file or directory\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The log would otherwise remain from an earlier case and spoil the check of c.logs.
    unlink((dir / "ACTIVITY.LOG").c_str());
    WriteConfig("90");
    env.clear();
    MakeAmyBobCal();
    // After the defaults are back in place, or they would undo the change it makes.
    if (c.setup) c.setup(this);
    // Read after the setup, which may have removed the file, and compared with what is there after
    // the run.
    const std::string data = ReadFileBytes(dir / "QUELM.DAT");
    EXPECT_EQ(Run(c.args), c.code) << err;
    // Must hold before the subtraction below, which would wrap round if the output were shorter
    // than the tail.
    ASSERT_GE(out.size(), c.tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
    EXPECT_EQ(PathExists(dir / "ACTIVITY.LOG"), c.logs);
    // BOB is old enough to be erased, so equal bytes mean that the purge stopped before its walk
    // changed anything.
    EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), data);
    EXPECT_FALSE(PathExists(dir / "QMtemp.DAT"));
  }
}

TEST_F(QmpurgeTest, RebuildThatCannotCreateItsFilesNamesTheFileAndWhy) {
  MakeAmyBobCal();
  // A directory at that name cannot be opened for writing, which stops the rebuild at its first
  // file.
  ASSERT_EQ(mkdir((dir / "QMtemp.DAT").c_str(), 0755), 0);
  EXPECT_EQ(Run({}), 4) << out << err;
  const std::string tail = "ERROR - Cannot Create QMtemp.Dat\n  " + (dir / "QMtemp.DAT") + ": Is a directory\n";
  ASSERT_GE(out.size(), tail.size()) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // The walk comes before the rebuild, so BOB is gone although the run failed; the old pair
  // remains in use.
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), (std::vector<std::string>{"AMY", "CAL"}));
}

TEST_F(QmpurgeTest, MissingAccountFilesAreLoggedWithCode4) {
  EXPECT_EQ(Run({}), 4);
  // No count of erased accounts and no rebuild: the run goes from the failed open straight to its
  // closing line, which carries the exit code.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "begin, QMPurge 2.00", "Purging accounts older than 90 days",
                            "ERROR - Cannot open Quelm.Dat", "end, QMPurge 2.00 [4]"}));
}

TEST_F(QmpurgeTest, FailedRebuildStopsWithTheErrorNumberAndKeepsTheAccounts) {
  MakeAmyBobCal();
  ASSERT_EQ(mkdir((dir / "QUELM.ODT").c_str(), 0755), 0);
  // A file inside keeps the directory from being removed or replaced to make room for the old data
  // file.
  WriteFileBytes(dir / "QUELM.ODT" + "/keep", "x");
  // Here the exit code is the system's error number itself, not one of the program's own codes.
  EXPECT_EQ(Run({}), EISDIR);
  EXPECT_NE(err.find("QUELM.ODT"), std::string::npos) << err;
  // The log stops there: this failure writes no closing line.
  EXPECT_EQ(LogTexts().back(), "Re-Indexing ...");
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), (std::vector<std::string>{"AMY", "CAL"}));
}

TEST_F(QmpurgeTest, FatalStoreErrorIsReportedLoggedAndEndsWithCode6) {
  MakeAmyBobCal();
  // A record length of 60 in the data file's header: not an account file.
  std::string data = ReadFileBytes(dir / "QUELM.DAT");
  data[12] = 60;
  WriteFileBytes(dir / "QUELM.DAT", data);
  EXPECT_EQ(Run({}), 6);
  EXPECT_NE(out.find("1003: Check the disk"), std::string::npos) << out;
  EXPECT_NE(out.find("See QMSTORE.ERR for more information"), std::string::npos) << out;
  EXPECT_NE(ReadFileBytes(dir / "QMSTORE.ERR").find("Error 1003"), std::string::npos);
  const std::vector<std::string> log = LogTexts();
  // Keeps the indexes counted from the end from wrapping round.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "Purging accounts older than 90 days");
  EXPECT_EQ(log[log.size() - 2], "Record Store Error 1003: " + prefix() + "QUELM.DAT, record 0");
  EXPECT_EQ(log.back(), "end, QMPurge 2.00 [6]");
}

// A link at a name the purge creates is never written through: the file it
// points at keeps its bytes, and the purge ends with a failure. (A link at
// the journal's name is a platform test: an opener takes it for a broken
// journal and removes the link.)
TEST_F(QmpurgeTest, LinksAtTheNamesItCreatesAreRefused) {
  struct Case {
    const char* name;
    const char* stale;     // a regular file left beside it, or ""
    bool damaged;          // the pair is not an account pair: the fatal report
    int code;
    std::string message;   // on standard output
  };
  const std::string refused = ": Too many levels of symbolic links\n";
  // The first two links stop the rebuild and end with 4. The third needs a damaged pair, because
  // the error file is written only for a fatal store error, and there the code stays 6.
  const Case cases[] = {
      {"QMtemp.DAT", "", false, 4, "ERROR - Cannot Create QMtemp.Dat\n  " + (dir / "QMtemp.DAT") + refused},
      // With the new data file left by a cut-off rebuild, as a lone new index
      // would be taken for a half-finished move.
      {"QMtemp.NDX", "QMtemp.DAT", false, 4,
       "ERROR - Cannot Create QMtemp.Dat\n  " + (dir / "QMtemp.NDX") + refused},
      {"QMSTORE.ERR", "", true, 6, "Could not create error file QMSTORE.ERR"},
  };
  for (const Case& c : cases) {
    MakeAmyBobCal();
    if (c.damaged) {
      std::string data = ReadFileBytes(dir / "QUELM.DAT");
      data[12] = 60;
      WriteFileBytes(dir / "QUELM.DAT", data);
    }
    // Taken after the damage, so that it holds the bytes the purge is given.
    const std::string data = ReadFileBytes(dir / "QUELM.DAT");
    WriteFileBytes(dir / "precious", "keep me");
    if (*c.stale) WriteFileBytes(dir / c.stale, "stale");
    ASSERT_EQ(symlink((dir / "precious").c_str(), (dir / c.name).c_str()), 0);
    // With -D30 there are accounts to erase, so a sound pair goes through a real walk before the
    // rebuild meets the link.
    EXPECT_EQ(Run({"-D30"}), c.code) << c.name << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(ReadFileBytes(dir / "precious"), "keep me") << c.name;
    // Only the damaged pair must keep its bytes; in the other cases the walk has already erased
    // accounts from it.
    if (c.damaged) {
      EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), data) << c.name;
    }
    // The old pair is not put aside until the new one could be made.
    EXPECT_FALSE(PathExists(dir / "QUELM.ODT")) << c.name;
    // Clears the way for the next case. remove takes away the link itself, not the file it points
    // at.
    for (const char* name : {c.name, c.stale, "QMSTORE.ERR"}) remove((dir / name).c_str());
  }
}

// Run as root from cron, the rebuild gives each new file the owner, group and
// mode of the file it replaces, so the doors (another user) can still use it.
// The two files differ, so each is seen to take its own.
TEST_F(QmpurgeTest, NewPairKeepsTheOwnerGroupAndModeOfTheOldOne) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  struct Kept {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  // Numbers and modes unlike what a new file of root's would get, so that a match cannot come
  // about by chance.
  const Kept kKept[] = {{"QUELM.DAT", 4321, 8765, 0660}, {"QUELM.NDX", 4322, 8766, 0640}};
  MakeAmyBobCal();
  for (const Kept& k : kKept) {
    ASSERT_EQ(chown((dir / k.name).c_str(), k.uid, k.gid), 0);
    ASSERT_EQ(chmod((dir / k.name).c_str(), k.mode), 0);
  }
  ASSERT_EQ(Run({"-D30"}), 0) << out;
  for (const Kept& k : kKept) {
    // Looked up by name after the run, so this is the rebuilt file and not the one that was given
    // away above.
    struct stat info {};
    ASSERT_EQ(stat((dir / k.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, k.uid) << k.name;
    EXPECT_EQ(info.st_gid, k.gid) << k.name;
    // The mask drops the file type, which st_mode holds in its higher bits.
    EXPECT_EQ(info.st_mode & 07777, k.mode) << k.name;
  }
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"CAL"});
}

TEST_F(QmpurgeTest, OnATerminal) {
  MakeAmyBobCal();
  EXPECT_EQ(Run({"-D30"}, true), 0) << err;
  // The terminal must be back in its ordinary line mode once the program has ended.
  EXPECT_TRUE(program->ScreenIsCooked());
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"CAL"});
  // The opening line, the limit, one line each for AMY and BOB, the count, the rebuild and the
  // closing line.
  EXPECT_EQ(LogTexts().size(), 7u);
}

TEST_F(QmpurgeTest, MessageItEndsWithStaysOnTheTerminal) {
  MakeAmyBobCal();
  EXPECT_EQ(Run({"-Dx"}, true), 10) << err;
  // Looked for on the screen as the program left it, so leaving the screen mode must not wipe the
  // message away.
  EXPECT_NE(out.find("Error parsing -D parameter at position 1"), std::string::npos) << out;
  EXPECT_TRUE(program->ScreenIsCooked());
}

// A pager at the other end of a pipe takes the output only as the sysop
// pages on: the purge never waits for it while it holds the flag file.
TEST_F(QmpurgeTest, OutputToAPipeNobodyReadsNeverKeepsTheFlagFile) {
  // Each account gives at least 64 bytes of output, 50 for its name line and 14 or more for the
  // other. The 2000 make about 130,000, twice what a Linux pipe holds by default.
  std::vector<TestAccount> accounts;
  for (int i = 0; i < 2000; ++i) {
    char key[40];
    snprintf(key, sizeof key, "A CALLER OF LONG AGO NUMBER %04d", i);
    accounts.push_back(UsedDaysAgo(key, 200, i));
  }
  MakeAccountFiles(st, prefix(), accounts);
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  // Spawned directly, since Run returns only after the exit and this test has to look while the
  // purge is still stuck.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The purge gets no copy of the reading end, so the test holds the only one.
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const std::string program_path = BuiltProgram("qmpurge");
  const std::string quelm = "QUELM=" + config();
  char* argv[] = {const_cast<char*>(program_path.c_str()), nullptr};
  // The whole environment of the purge: nothing is passed on from the test's own.
  char* envp[] = {const_cast<char*>(quelm.c_str()), const_cast<char*>("TZ=UTC0"), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program_path.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  // As long as a writing end stayed open here, the read loop below would never see the end of the
  // output.
  close(out_pipe[1]);

  // Until the purge sleeps in a write to the full pipe.
  const int capacity = fcntl(out_pipe[0], F_GETPIPE_SZ);
  bool blocked = false;
  // At least 20 seconds in steps of 100 microseconds before giving up.
  for (int i = 0; i < 200000 && !blocked; ++i) {
    int waiting = 0;
    ioctl(out_pipe[0], FIONREAD, &waiting);
    // Both signs are needed: a full pipe alone does not show that the purge has come to the write,
    // and it may still be at work on the files. wchan names the kernel function a process sleeps
    // in.
    blocked = waiting >= capacity &&
              ReadFileBytes("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
    if (!blocked) usleep(100);
  }
  // EXPECT, so that after a failure the test still empties the pipe and waits for the process.
  EXPECT_TRUE(blocked) << "the purge never filled the pipe";
  // The check itself: with the purge stuck in its output, the flag file must be gone so that doors
  // can go on.
  EXPECT_FALSE(PathExists(dir / "Quelm.Flg")) << ReadFileBytes(dir / "Quelm.Flg");

  std::string output;
  char buffer[65536];
  // Emptying the pipe lets the purge continue. This has to come before waitpid, or each process
  // would wait for the other.
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The last account in key order, with its number as the balance, then the totals: nothing was
  // lost while the pipe stood full.
  EXPECT_NE(output.find("Processing User: A CALLER OF LONG AGO NUMBER 1999\nPURGED 1999 mins\nAll Done!\n"
                        "Erased 2000 accounts\n"),
            std::string::npos);
  EXPECT_TRUE(KeysOf(ReadAccountFiles(st, prefix())).empty());
}

}  // namespace
}  // namespace quelm::testing
