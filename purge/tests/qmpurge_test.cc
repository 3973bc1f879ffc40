// The built qmpurge, run as cron (pipes) and on a terminal: exit codes,
// console lines, log lines and the account files it leaves.
#include <dirent.h>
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

// A line of the dry run: the name padded to 36, last use, balance.
std::string PreviewLine(const std::string& name, int days_ago, int32_t balance) {
  int y, m, d;
  DaysAgo(days_ago, &y, &m, &d);
  char right[48];
  snprintf(right, sizeof right, "  %04d-%02d-%02d  %11d\n", y, m, d, balance);
  return name + std::string(name.size() < 36 ? 36 - name.size() : 0, ' ') + right;
}

// A name that sets a terminal's title and clears its screen.
const std::string kEscapeName = "\x1b]0;owned\x07" "EVIL\x1b[2J";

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

  // The names in the directory and the bytes of the account files.
  std::string Snapshot() {
    std::set<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    for (struct dirent* e; d != nullptr && (e = readdir(d)) != nullptr;) names.insert(e->d_name);
    if (d != nullptr) closedir(d);
    std::string all;
    for (const std::string& name : names) all += name + "\n";
    for (const char* name : {"QUELM.DAT", "QUELM.NDX"}) all += ReadFileBytes(dir / name);
    return all;
  }

  TempDir dir;
  FakePlatform os;
  Store st;
  std::unique_ptr<ProgramUnderTest> program;
  std::map<std::string, std::string> env;
  std::string out, err;
};

// Cron mails what the purge prints: on a night that erased, one line; the
// log names each account.
TEST_F(QmpurgeTest, UnattendedPurgeNightIsOneLine) {
  MakeAmyBobCal();
  EXPECT_EQ(Run({}), 0) << err;
  EXPECT_EQ(out, "Erased 1 accounts (7 minutes) not used for 90 days, 2 kept\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                            "begin, QMPurge 2.00", "Purging accounts older than 90 days",
                            "User < BOB > purged - 7 mins", "Erased 1 accounts",
                            "Re-Indexing ...", "end, QMPurge 2.00"}));
  std::vector<ReadAccount> accounts = ReadAccountFiles(st, prefix());
  ASSERT_EQ(KeysOf(accounts), (std::vector<std::string>{"AMY", "CAL"}));
  EXPECT_EQ(accounts[1].record_no, 2);
  EXPECT_EQ(FreeCountOf(ReadFileBytes(dir / "QUELM.DAT")), 0);
  EXPECT_EQ(FreeCountOf(ReadFileBytes(dir / "QUELM.ODT")), 1);
}

// A night that erased nothing gives cron nothing to mail; the purge still
// logs and rebuilds.
TEST_F(QmpurgeTest, UnattendedQuietNightWritesNothing) {
  MakeAccountFiles(st, prefix(), {UsedDaysAgo("CAL", 0, 3), UsedDaysAgo("AMY", 40, 12)}, {"AMY"});
  ASSERT_EQ(FreeCountOf(ReadFileBytes(dir / "QUELM.DAT")), 1);
  EXPECT_EQ(Run({}), 0) << err;
  EXPECT_EQ(out.size(), 0u) << out;
  EXPECT_EQ(err.size(), 0u) << err;
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"begin, QMPurge 2.00", "Purging accounts older than 90 days",
                                                  "Erased 0 accounts", "Re-Indexing ...", "end, QMPurge 2.00"}));
  EXPECT_EQ(FreeCountOf(ReadFileBytes(dir / "QUELM.DAT")), 0);
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"CAL"});
}

// Thousands of accounts, hundreds erased in as many passes: still one line.
TEST_F(QmpurgeTest, UnattendedOutputOfAFewThousandAccountsIsASummary) {
  std::vector<TestAccount> accounts;
  for (int i = 0; i < 3000; ++i) {
    char key[16];
    snprintf(key, sizeof key, "USER%04d", i);
    accounts.push_back(UsedDaysAgo(key, i % 10 == 3 ? 200 : 5, i));
  }
  MakeAccountFiles(st, prefix(), accounts);
  EXPECT_EQ(Run({}), 0) << err;
  // 3 + 13 + ... + 2993.
  EXPECT_EQ(out, "Erased 300 accounts (449400 minutes) not used for 90 days, 2700 kept\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())).size(), 2700u);
}

// An argument the purge does not know would otherwise erase with the
// default age: it is refused before any file is read. A -D with junk stops
// as the -D rule says.
TEST_F(QmpurgeTest, UnknownArgumentsAreRefusedBeforeAnyFileIsRead) {
  struct Case {
    std::vector<std::string> args;
    bool usage;  // refused: the usage on standard error; else the -D rule's message
  };
  const Case kCases[] = {
      {{"--days=400"}, true},      {{"-x"}, true},           {{"-D30", "extra"}, true},
      {{"now"}, true},             {{"-N"}, true},           {{"--dry-run=yes"}, true},
      {{"--version", "-x"}, true}, {{"-n", "--days=1"}, true}, {{""}, true},
      {{"-D400x"}, false},         {{"-n", "-Dninety"}, false}, {{"-D"}, false},
  };
  MakeAmyBobCal();
  const std::string before = Snapshot();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(Run(c.args), 10) << out << err;
    if (c.usage) {
      EXPECT_EQ(out, "");
      EXPECT_NE(err.find("qmpurge: unknown argument \""), std::string::npos) << err;
      EXPECT_NE(err.find("Usage: qmpurge [-Ddays] [-n | --dry-run]\n"), std::string::npos) << err;
    } else {
      EXPECT_NE(out.find("Error parsing -D parameter at position"), std::string::npos) << out;
    }
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(QmpurgeTest, VersionTouchesNoFile) {
  MakeAmyBobCal();
  const std::string before = Snapshot();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"-D30", "--version"}}) {
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(out, "qmpurge 2.00\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(Snapshot(), before);
  }
  env["QUELM"] = "<unset>";
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out, "qmpurge 2.00\n");
}

// The dry run lists exactly what the purge then erases, with names as the
// log writes them, and leaves every file as it was: no journal, no rebuild,
// no log line.
TEST_F(QmpurgeTest, DryRunListsWhatThePurgeThenErasesAndChangesNothing) {
  MakeAccountFiles(st, prefix(),
                   {UsedDaysAgo("CAL", 0, 3), UsedDaysAgo("AMY", 40, 12), UsedDaysAgo("BOB", 100, 7),
                    UsedDaysAgo(kEscapeName, 200, 9), UsedDaysAgo("DAN", 365, -4)});
  const std::string before = Snapshot();
  const std::string shown_escape = "?]0;owned?EVIL?[2J";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case kCases[] = {
      {{"-n"}, PreviewLine(shown_escape, 200, 9) + PreviewLine("BOB", 100, 7) + PreviewLine("DAN", 365, -4) +
                   "Would erase 3 accounts (12 minutes) not used for 90 days, 2 kept\n"},
      {{"--dry-run", "-D30"}, PreviewLine(shown_escape, 200, 9) + PreviewLine("AMY", 40, 12) +
                                  PreviewLine("BOB", 100, 7) + PreviewLine("DAN", 365, -4) +
                                  "Would erase 4 accounts (24 minutes) not used for 30 days, 1 kept\n"},
      {{"-n", "-D1000"}, "Would erase 0 accounts (0 minutes) not used for 1000 days, 5 kept\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(Run(c.args), 0) << err;
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Snapshot(), before);
  }
  // On a terminal the list is the same plain lines.
  EXPECT_EQ(Run({"-n"}, true), 0);
  EXPECT_NE(out.find("Would erase 3 accounts (12 minutes) not used for 90 days, 2 kept"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);

  EXPECT_EQ(Run({"-D30"}), 0) << err;
  std::vector<std::string> erased;
  for (const std::string& text : LogTexts()) {
    if (text.substr(0, 7) == "User < ") erased.push_back(text.substr(7, text.find(" > ") - 7));
  }
  EXPECT_EQ(erased, (std::vector<std::string>{shown_escape, "AMY", "BOB", "DAN"}));
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"CAL"});
}

// What the purge writes without a terminal is read on one (cron's mail, a
// tee): a name's control characters come out as "?", as in the log; in a
// UTF-8 locale the code page 437 letters as their characters.
TEST_F(QmpurgeTest, NamesWithEscapesComeOutWithQuestionMarks) {
  const std::string name = kEscapeName + "\x81" "ber";
  MakeAccountFiles(st, prefix(), {UsedDaysAgo(name, 200, 9), UsedDaysAgo("CAL", 0, 3)});
  struct Case {
    const char* locale;
    std::string shown;
  };
  const Case kCases[] = {{"C", "?]0;owned?EVIL?[2J\x81" "ber"}, {"C.UTF-8", "?]0;owned?EVIL?[2J\xc3\xbc" "ber"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale);
    env["LANG"] = env["LC_ALL"] = c.locale;
    EXPECT_EQ(Run({"-n"}), 0) << err;
    EXPECT_EQ(out, c.shown + std::string(36 - name.size(), ' ') + PreviewLine("", 200, 9).substr(36) +
                       "Would erase 1 accounts (9 minutes) not used for 90 days, 1 kept\n");
  }
  EXPECT_EQ(Run({}), 0) << err;
  EXPECT_EQ(out, "Erased 1 accounts (9 minutes) not used for 90 days, 1 kept\n");
  EXPECT_EQ(ReadFileBytes(dir / "ACTIVITY.LOG").find('\x1b'), std::string::npos);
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
  EXPECT_EQ(out, "Erased 2 accounts (19 minutes) not used for 30 days, 1 kept\n");
  EXPECT_EQ(LogTexts()[1], "Purging accounts older than 30 days");
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())), std::vector<std::string>{"CAL"});
}

TEST_F(QmpurgeTest, CompletesAHalfFinishedMoveBeforeTheWalk) {
  MakeAccountFiles(st, prefix(), {UsedDaysAgo("OLD", 0, 1)});
  MakeAccountFiles(st, prefix(), {UsedDaysAgo("NEW", 0, 1)}, {}, "QMtemp.DAT", "QMtemp.NDX");
  // Stopped between the renames: the previous generation linked, the new
  // data file in place, the old index still current.
  ASSERT_EQ(link((dir / "QUELM.DAT").c_str(), (dir / "QUELM.ODT").c_str()), 0);
  ASSERT_EQ(link((dir / "QUELM.NDX").c_str(), (dir / "QUELM.ONX").c_str()), 0);
  ASSERT_EQ(rename((dir / "QMtemp.DAT").c_str(), (dir / "QUELM.DAT").c_str()), 0);
  EXPECT_EQ(Run({}), 0) << err;
  EXPECT_EQ(out, "");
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
// pages on: the dry run's long list never waits for it while the purge holds
// the flag file.
TEST_F(QmpurgeTest, OutputToAPipeNobodyReadsNeverKeepsTheFlagFile) {
  std::vector<TestAccount> accounts;
  for (int i = 0; i < 2000; ++i) {
    char key[40];
    snprintf(key, sizeof key, "A CALLER OF LONG AGO NUMBER %04d", i);
    accounts.push_back(UsedDaysAgo(key, 200, i));
  }
  MakeAccountFiles(st, prefix(), accounts);
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const std::string program_path = BuiltProgram("qmpurge");
  const std::string quelm = "QUELM=" + config();
  char* argv[] = {const_cast<char*>(program_path.c_str()), const_cast<char*>("--dry-run"), nullptr};
  char* envp[] = {const_cast<char*>(quelm.c_str()), const_cast<char*>("TZ=UTC0"), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program_path.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);

  // Until the purge sleeps in a write to the full pipe.
  const int capacity = fcntl(out_pipe[0], F_GETPIPE_SZ);
  bool blocked = false;
  for (int i = 0; i < 200000 && !blocked; ++i) {
    int waiting = 0;
    ioctl(out_pipe[0], FIONREAD, &waiting);
    blocked = waiting >= capacity &&
              ReadFileBytes("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
    if (!blocked) usleep(100);
  }
  EXPECT_TRUE(blocked) << "the purge never filled the pipe";
  EXPECT_FALSE(PathExists(dir / "Quelm.Flg")) << ReadFileBytes(dir / "Quelm.Flg");

  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(output.find(PreviewLine("A CALLER OF LONG AGO NUMBER 1999", 200, 1999) +
                        "Would erase 2000 accounts (1999000 minutes) not used for 90 days, 0 kept\n"),
            std::string::npos);
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix())).size(), 2000u);
}

}  // namespace
}  // namespace quelm::testing
