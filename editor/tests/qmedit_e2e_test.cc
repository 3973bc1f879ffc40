// End to end: the built qmedit on a pseudo-terminal, with account files made
// and checked through the store.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/fake_platform.h"
#include "store/bank_files.h"
#include "store/file_reader.h"
#include "testing/program_runner.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;

using testing::BuiltProgram;
using testing::ProgramOptions;
using testing::ProgramUnderTest;

struct Account {
  std::string name;
  int32_t balance;
  bool operator==(const Account& o) const { return name == o.name && balance == o.balance; }
};

std::ostream& operator<<(std::ostream& out, const Account& a) {
  return out << a.name << "=" << a.balance;
}

class QmeditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir.path() + "/data/";
    ASSERT_EQ(system(("mkdir -p '" + data + "'").c_str()), 0);
    config = dir / "quelm.ini";
    WriteConfig("[Paths]\r\nLogFile=" + dir / "quelm.log" + "\r\nQuelmData=" + data + "\r\n");
  }

  void WriteConfig(const std::string& text) { testing::WriteFileBytes(config, text); }

  void MakeAccounts(const std::vector<Account>& accounts) {
    FakePlatform os;
    Store st;
    InitStore(st, os);
    BankFiles files;
    ASSERT_TRUE(MakeBankFiles(st, files, data + kBankDataName, kBankRecordLength,
                              data + kBankIndexName, kBankKeyLength));
    for (const Account& a : accounts) {
      AccountRec rec;
      rec.Name = a.name;
      rec.Balance = a.balance;
      rec.LastUse.Year = 1991;
      rec.LastUse.Month = 1;
      rec.LastUse.Day = 5;
      std::string key = a.name;
      StoreByKey(st, files, rec, key);
    }
    CloseBankFiles(st, files);
  }

  // The accounts of a pair in key order, read with the store.
  std::vector<Account> Accounts(const std::string& data_name, const std::string& index_name) {
    FakePlatform os;
    Store st;
    InitStore(st, os);
    BankFiles files;
    std::vector<Account> out;
    if (!OpenBankFiles(st, files, data + data_name, kBankRecordLength, data + index_name,
                       kBankKeyLength)) {
      CloseBankFiles(st, files);
      return {{"<cannot open>", 0}};
    }
    AccountRec rec;
    std::string key;
    while (NextRecord(st, files, rec, key)) out.push_back({key, rec.Balance});
    CloseBankFiles(st, files);
    return out;
  }

  ProgramOptions Options(bool terminal = true) {
    ProgramOptions options;
    options.path = BuiltProgram("qmedit");
    options.terminal = terminal;
    options.cwd = dir.path();
    options.env = {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"QUELM", config}};
    return options;
  }

  bool Exists(const std::string& name) { return FakePlatform().EntryExists(data + name); }

  // Every file under the test's directory with its bytes.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file()) files[entry.path().string()] = testing::ReadFileBytes(entry.path().string());
    }
    return files;
  }

  ProgramOptions SmallTerminal() {
    ProgramOptions options = Options();
    options.columns = 60;
    options.rows = 20;
    return options;
  }

  testing::TempDir dir;
  std::string data, config;
};

TEST_F(QmeditTest, ASessionChangesABalanceAndDeletesAnAccount) {
  MakeAccounts({{"Adams", 10}, {"Baker", 20}, {"Clark", 300}, {"Davis", 40}});
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Select ? ")) << editor.screen();
  EXPECT_FALSE(editor.ScreenIsCooked());
  EXPECT_NE(editor.screen().find("05 Jan 1991"), std::string::npos);
  // Baker gets 75, then Clark goes; curses redraws only what changed, so
  // the screen is checked by the questions it asked.
  editor.TypeKeys("nT\b\b75\r");
  ASSERT_TRUE(editor.WaitForScreen("Enter new balance :  20")) << editor.screen();
  editor.TypeKeys("NDy\r");
  ASSERT_TRUE(editor.WaitForScreen("Delete this record! ? N")) << editor.screen();
  editor.TypeKeys("q");
  EXPECT_EQ(editor.WaitExit(), 0) << editor.screen();
  EXPECT_TRUE(editor.ScreenIsCooked());

  const std::vector<Account> expected = {{"Adams", 10}, {"Baker", 75}, {"Davis", 40}};
  EXPECT_EQ(Accounts(kBankDataName, kBankIndexName), expected);
  // The previous generation is the pair the browser worked on: the same
  // accounts, with Clark's record freed rather than compacted away.
  EXPECT_EQ(Accounts(kBankOldDataName, kBankOldIndexName), expected);
  FakePlatform os;
  StoreFileReader old_data;
  ASSERT_EQ(old_data.Open(os, data + kBankOldDataName), 0);
  EXPECT_EQ(old_data.Header().FreeCount, 1);
  EXPECT_EQ(old_data.RecordCount(), 5);
  StoreFileReader current;
  ASSERT_EQ(current.Open(os, data + kBankDataName), 0);
  EXPECT_EQ(current.Header().FreeCount, 0);
  EXPECT_EQ(current.RecordCount(), 4);
  EXPECT_FALSE(Exists(kBankTempDataName));
  EXPECT_FALSE(Exists(kBankTempIndexName));
}

// Typed all at once: deleting every account and then asking for Time or
// Delete must not bring an account back.
TEST_F(QmeditTest, FastKeysAfterTheLastDeletionStoreNothing) {
  MakeAccounts({{"Adams", 10}, {"Baker", 20}});
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Select ? ")) << editor.screen();
  editor.TypeKeys("Dy\rDy\rT5D5xN q");
  EXPECT_EQ(editor.WaitExit(), 0) << editor.screen();
  EXPECT_TRUE(editor.ScreenIsCooked());
  EXPECT_EQ(Accounts(kBankDataName, kBankIndexName), std::vector<Account>{});
}

TEST_F(QmeditTest, AStopSignalMidSessionKeepsTheChangesAndRestoresTheTerminal) {
  MakeAccounts({{"Adams", 10}, {"Baker", 20}});
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Select ? ")) << editor.screen();
  editor.TypeKeys("T\b\b33\rS");
  ASSERT_TRUE(editor.WaitForScreen("User Name to search for ?")) << editor.screen();
  editor.Signal(SIGTERM);
  EXPECT_EQ(editor.WaitExit(), 0) << editor.screen();
  EXPECT_TRUE(editor.ScreenIsCooked());
  EXPECT_EQ(Accounts(kBankDataName, kBankIndexName),
            (std::vector<Account>{{"Adams", 33}, {"Baker", 20}}));
}

// The sysop's terminal goes away without a hang-up signal (it was not the
// editor's controlling terminal): the editor ends as Quit does, keeping the
// change it stored, instead of waiting for keys that never come.
TEST_F(QmeditTest, ALostTerminalWithoutASignalEndsAsQuitDoes) {
  MakeAccounts({{"Adams", 10}, {"Baker", 20}});
  ProgramOptions options = Options();
  options.controlling_terminal = false;
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(options)) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Select ? ")) << editor.screen();
  editor.TypeKeys("T\b\b44\r");
  ASSERT_TRUE(editor.WaitForScreen("64")) << editor.screen();  // the new total
  editor.CloseKeyboard();
  EXPECT_EQ(editor.WaitExit(), 0) << editor.screen();
  EXPECT_EQ(Accounts(kBankDataName, kBankIndexName),
            (std::vector<Account>{{"Adams", 44}, {"Baker", 20}}));
  // The final rebuild ran: the browsed pair is the previous generation.
  EXPECT_TRUE(Exists(kBankOldDataName));
}

// A damaged index: the store's report and box, a key, then exit code 0 with
// the account files as they were.
TEST_F(QmeditTest, AFatalStoreErrorReportsLogsAndEndsWithCode6) {
  MakeAccounts({{"Adams", 10}, {"Baker", 20}});
  std::string index = testing::ReadFileBytes(data + kBankIndexName);
  const size_t root_page = PageSize(kBankKeyLength);  // page 1, after the header
  ASSERT_GT(index.size(), root_page);
  index[root_page] = static_cast<char>(200);  // an item count no page can have
  testing::WriteFileBytes(data + kBankIndexName, index);
  const std::string data_before = testing::ReadFileBytes(data + kBankDataName);

  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Record Store Error")) << editor.screen();
  editor.TypeKeys(" ");
  EXPECT_EQ(editor.WaitExit(), 6) << editor.screen();
  EXPECT_TRUE(editor.ScreenIsCooked());
  EXPECT_NE(testing::ReadFileBytes(dir / "QMSTORE.ERR").find("Error 1006"), std::string::npos);
  const std::string log = testing::ReadFileBytes(dir / "quelm.log");
  EXPECT_NE(log.find(" QMED Record Store Error 1006: " + data + kBankIndexName + ", record 1\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(testing::ReadFileBytes(data + kBankDataName), data_before);
  EXPECT_EQ(testing::ReadFileBytes(data + kBankIndexName), index);
  EXPECT_FALSE(Exists(kBankOldDataName));
}

// The index goes bad under the browser: the report, the hook closes the
// browser's pair, and no rebuild runs afterwards.
TEST_F(QmeditTest, AFatalStoreErrorWhileBrowsingSkipsTheFinalRebuild) {
  std::vector<Account> many;
  for (int i = 0; i < 200; ++i) many.push_back({"User" + std::to_string(1000 + i), i});
  MakeAccounts(many);
  const std::string original_data = testing::ReadFileBytes(data + kBankDataName);

  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Select ? ")) << editor.screen();
  // Only the path to the first account is in the cache: every page on disk
  // is damaged, so Last meets one.
  std::string index = testing::ReadFileBytes(data + kBankIndexName);
  const size_t page = PageSize(kBankKeyLength);
  for (size_t at = page; at < index.size(); at += page) index[at] = static_cast<char>(200);
  testing::WriteFileBytes(data + kBankIndexName, index);
  editor.TypeKeys("L");
  ASSERT_TRUE(editor.WaitForScreen("Record Store Error")) << editor.screen();
  editor.TypeKeys(" ");
  EXPECT_EQ(editor.WaitExit(), 6) << editor.screen();
  EXPECT_TRUE(editor.ScreenIsCooked());
  EXPECT_NE(testing::ReadFileBytes(dir / "QMSTORE.ERR").find("Error 1006"), std::string::npos);
  // The first rebuild's previous generation is still the pair the test made.
  EXPECT_EQ(testing::ReadFileBytes(data + kBankOldDataName), original_data);
}

TEST_F(QmeditTest, SettingsAndFilesThatStopTheRun) {
  struct Case {
    const char* what;
    std::string config;  // empty: QUELM not set
    bool set_quelm;
    int code;
    std::vector<std::string> lines;
  };
  const std::string log = "LogFile=" + dir / "quelm.log" + "\r\n";
  const std::vector<Case> kCases = {
      {"no QUELM", "", false, 15,
       {"ERROR - Environment variable not set.  Check documentation", "Exiting - [15]"}},
      {"no config file", "", true, 3, {"Error opening " + dir / "missing.ini", "Exiting - [3]"}},
      {"no LogFile", "[Paths]\r\nQuelmData=" + data + "\r\n", true, 10,
       {"Error - Could not find LogFile in [Paths] of " + config, "Exiting - [10]"}},
      {"a prefix that is no directory", "[Paths]\r\n" + log + "QuelmData=" + dir.path() + "/dat\r\n", true, 4,
       {"ERROR - Cannot open Quelm.Dat"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeAccounts({{"Adams", 10}});
    const std::string before = testing::ReadFileBytes(data + kBankDataName);
    if (!c.config.empty()) WriteConfig(c.config);
    ProgramOptions options = Options();
    if (!c.set_quelm) {
      options.env.erase("QUELM");
      options.unset_env = {"QUELM"};
    } else if (c.config.empty()) {
      options.env["QUELM"] = dir / "missing.ini";
    }
    ProgramUnderTest editor;
    ASSERT_TRUE(editor.Start(options)) << editor.error();
    EXPECT_EQ(editor.WaitExit(), c.code) << editor.screen();
    EXPECT_TRUE(editor.ScreenIsCooked());
    for (const std::string& line : c.lines)
      EXPECT_NE(editor.screen().find(line), std::string::npos) << line << "\n" << editor.screen();
    EXPECT_EQ(testing::ReadFileBytes(data + kBankDataName), before);
    EXPECT_FALSE(Exists(kBankOldDataName));
  }
}

TEST_F(QmeditTest, QuelmDataNamingTheDirectoryWithoutASlashIsThatDirectory) {
  MakeAccounts({{"Adams", 10}});
  WriteConfig("[Paths]\r\nLogFile=" + dir / "quelm.log" + "\r\nQuelmData=" + dir.path() + "/data\r\n");
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Select ? ")) << editor.screen();
  EXPECT_NE(editor.screen().find("Adams"), std::string::npos);
  editor.TypeKeys("q");
  EXPECT_EQ(editor.WaitExit(), 0) << editor.screen();
  EXPECT_TRUE(Exists(kBankOldDataName));
  EXPECT_EQ(Accounts(kBankDataName, kBankIndexName), (std::vector<Account>{{"Adams", 10}}));
  EXPECT_FALSE(FakePlatform().EntryExists(dir / "dataQUELM.DAT"));
}

// On 60 by 20 the panel's right side and the command line would be cut off:
// the editor says what it needs and what it has, and Q or Esc ends it with
// every file as it was.
TEST_F(QmeditTest, ATerminalTooSmallIsToldAndQuitTouchesNothing) {
  for (const char* quit : {"q", "Q", "\x1b"}) {
    SCOPED_TRACE(quit);
    MakeAccounts({{"Adams", 10}});
    const std::map<std::string, std::string> before = Files();
    ProgramUnderTest editor;
    ASSERT_TRUE(editor.Start(SmallTerminal())) << editor.error();
    ASSERT_TRUE(editor.WaitForScreen("QMEdit needs a terminal of 80 columns and 25 rows")) << editor.screen();
    ASSERT_TRUE(editor.WaitForScreen("This one has 60 columns and 20 rows.")) << editor.screen();
    editor.TypeKeys("x");  // no way out
    editor.TypeKeys(quit);
    EXPECT_EQ(editor.WaitExit(), 0) << editor.screen();
    EXPECT_TRUE(editor.ScreenIsCooked());
    EXPECT_EQ(editor.screen().find("Select ? "), std::string::npos) << editor.screen();
    EXPECT_EQ(Files(), before);
  }
}

// Grown far enough, the terminal gets the browser as usual; a step that is
// still too small is told with its new size.
TEST_F(QmeditTest, ATerminalThatGrowsGetsTheBrowser) {
  MakeAccounts({{"Adams", 10}});
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(SmallTerminal())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("This one has 60 columns and 20 rows.")) << editor.screen();
  editor.ResizeScreen(80, 24);
  ASSERT_TRUE(editor.WaitForScreen("This one has 80 columns and 24 rows.")) << editor.screen();
  EXPECT_FALSE(Exists(kBankOldDataName));
  editor.ResizeScreen(80, 25);
  ASSERT_TRUE(editor.WaitForScreen("Select ? ")) << editor.screen();
  EXPECT_NE(editor.screen().find("Adams"), std::string::npos) << editor.screen();
  editor.TypeKeys("q");
  EXPECT_EQ(editor.WaitExit(), 0) << editor.screen();
  EXPECT_TRUE(Exists(kBankOldDataName));
  EXPECT_EQ(Accounts(kBankDataName, kBankIndexName), (std::vector<Account>{{"Adams", 10}}));
}

// "##" in LogFile is the task, as in the doors' name of the log: the
// editor's is 0.
TEST_F(QmeditTest, TaskMarksInTheLogNameAreTaskZero) {
  WriteConfig("[Paths]\r\nLogFile=" + dir / "node##.log" + "\r\nQuelmData=" + data + "\r\n");
  MakeAccounts({{"Adams", 10}, {"Baker", 20}});
  std::string index = testing::ReadFileBytes(data + kBankIndexName);
  index[PageSize(kBankKeyLength)] = static_cast<char>(200);  // the root page's item count
  testing::WriteFileBytes(data + kBankIndexName, index);
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options())) << editor.error();
  ASSERT_TRUE(editor.WaitForScreen("Record Store Error")) << editor.screen();
  editor.TypeKeys(" ");
  EXPECT_EQ(editor.WaitExit(), 6) << editor.screen();
  EXPECT_NE(testing::ReadFileBytes(dir / "node00.log").find(" QMED Record Store Error 1006: "), std::string::npos);
  EXPECT_FALSE(testing::PathExists(dir / "node##.log"));
}

TEST_F(QmeditTest, WithoutATerminalItSaysSoAndTouchesNothing) {
  MakeAccounts({{"Adams", 10}});
  ProgramUnderTest editor;
  ASSERT_TRUE(editor.Start(Options(false))) << editor.error();
  EXPECT_EQ(editor.WaitExit(), 1);
  EXPECT_NE(editor.stderr_output().find("qmedit needs a terminal"), std::string::npos)
      << editor.stderr_output();
  EXPECT_FALSE(Exists(kBankOldDataName));
  EXPECT_FALSE(Exists(kBankTempDataName));
}

}  // namespace
}  // namespace quelm
