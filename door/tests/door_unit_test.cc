// The door's rules on a fake platform: settings, allowances, answers, the
// menu selection, and the ways out that a real run cannot easily reach.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/coding.h"
#include "common/helpers.h"
#include "door/account_files.h"
#include "door/menu.h"
#include "door/settings.h"
#include "door/tests/door_fixture.h"
#include "door/transactions.h"
#include "testing/fake_platform.h"
#include "testing/sync_counting_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The results fit a task number written with at least two digits, where "##" takes the first two
// characters and a single "#" the second. Task 7 is "07", so "###" gives "07" and then "7"; task
// 123 gives "12" for a pair and "2" for a single mark. Pairs are taken from the left.
TEST(DoorSettingsTest, TaskMarks) {
  struct Case {
    const char* text;
    uint8_t task;
    const char* expanded;
  };
  const Case kCases[] = {
      {"C:\\LOG\\NODE##.LOG", 3, "C:\\LOG\\NODE03.LOG"}, {"C:\\LOG\\NODE#.LOG", 3, "C:\\LOG\\NODE3.LOG"},
      {"N##", 123, "N12"},  {"N#", 123, "N2"},   {"###", 7, "077"},  {"#", 12, "2"},
      {"####", 45, "4545"}, {"none", 9, "none"}, {"", 1, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(ExpandTaskMarks(c.text, c.task), c.expanded) << c.text;
}

// The results fit one rule: put 32 spaces before the value, cut that to 80 characters, and keep
// the last 36. "Name" makes exactly 36 and stays whole, and "Bal" with 35 is not padded further.
// The 40 letters make 72, of which the last 36 begin at the fifth letter.
TEST(DoorSettingsTest, LabelRule) {
  const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  const std::string sixty = forty + "EFGHIJKLMNOPQRSTUVWX";
  EXPECT_EQ(LabelText("Name"), std::string(32, ' ') + "Name");
  EXPECT_EQ(LabelText("Bal"), std::string(32, ' ') + "Bal");
  EXPECT_EQ(LabelText(""), std::string(32, ' '));
  EXPECT_EQ(LabelText(forty), forty.substr(4));
  // Cut to 80 first: characters 13 to 48 of the value remain.
  EXPECT_EQ(LabelText(sixty), sixty.substr(12, 36));
}

// A key covers a step of 16 levels: 127 lies in the step from 112, 239 in the one from 224. The
// steps that hold 0, 47, 192 and 240 have no key and give an empty string, which callers must be
// ready for.
TEST(DoorSettingsTest, PrivilegeKeys) {
  const std::pair<int, const char*> kCases[] = {
      {0, ""},        {15, ""},        {16, "Twit"},   {47, ""},       {48, "Disgrace"}, {80, "Normal"},
      {127, "Privel"}, {176, "AsstSysop"}, {192, ""}, {208, "Sysop"}, {239, "Hidden"},  {240, ""}, {255, ""},
  };
  for (const auto& [level, key] : kCases) EXPECT_EQ(PrivilegeKey(static_cast<uint8_t>(level)), key) << level;
}

// A door wired to a fake platform and a store, with its configuration in a temporary directory.
// door_ keeps the addresses of os_ and st_, so it is declared after them and destroyed before
// them. A test has to write quelm.ini itself, through WriteIni, before it calls ReadDoorSettings.
class DoorUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_.env["QUELM"] = dir_ / "quelm.ini";
    // A fixed zone keeps local times the same on every machine.
    os_.env["TZ"] = "GMT0";
    door_.os = &os_;
    door_.st = &st_;
    door_.term.os = &os_;
    InitStore(st_, os_);
    source_ = testing::SampleConfig();
  }
  // Puts the given lines in place of the sample's [Paths] section, up to the blank line that ends
  // it; that blank line stays. The paths come without a final newline. source_ is not changed, so
  // each call starts from the sample again. Without a [Paths] section, replace throws
  // out_of_range.
  void WriteIni(const std::string& paths) {
    std::string ini = source_;
    size_t at = ini.find("[Paths]\n");
    size_t end = ini.find("\n\n", at);
    ini.replace(at, end - at, "[Paths]\n" + paths);
    WriteFileBytes(dir_ / "quelm.ini", ini);
  }

  TempDir dir_;
  FakePlatform os_{Output::kOnStderr};
  Store st_;
  DoorState door_;
  std::string source_;
};

TEST_F(DoorUnitTest, ReadsEverySettingAndText) {
  mkdir((dir_ / "OPUS3").c_str(), 0755);
  // The task's file is taken there.
  mkdir((dir_ / "BANK#").c_str(), 0755);
  WriteIni("LogFile=" + (dir_ / "NODE##.LOG") + "\nLastUserPath=" + (dir_ / "OPUS#/") +
           "\nQuelmData=" + (dir_ / "BANK#/"));
  testing::HostSpec h;
  // The privilege chooses the limits and the language chooses the texts, so the values expected
  // below depend on these two fields.
  h.privilege = 96;  // Worthy
  h.language = 1;
  // The file's name carries the task in two digits, while the directory above has the single digit
  // that "#" gives.
  WriteFileBytes(dir_ / "OPUS3/Lastus03.Dat", testing::HostRecordBytes(h));
  door_.task = 3;
  ReadDoorSettings(door_);
  const DoorSettings& s = door_.settings;
  EXPECT_EQ(s.LogFile, dir_ / "NODE03.LOG");
  EXPECT_EQ(s.LastUserPath, dir_ / "OPUS3/");
  EXPECT_EQ(s.QuelmData, dir_ / "BANK#/") << "no task marks in the data path";
  EXPECT_EQ(s.MaxDeposit, 45);
  EXPECT_EQ(s.MaxWithdraw, 45);
  EXPECT_EQ(s.Language, "Deutsch");
  EXPECT_EQ(door_.host.caller_name, "Ann Example");
  EXPECT_EQ(door_.term.port, 255);
  EXPECT_EQ(s.Menu.count, 4);
  EXPECT_EQ(s.Menu.title, "Quelm Zeitbank");
  EXPECT_EQ(s.Menu.prompt, "Auswahl:");
  ASSERT_EQ(s.Menu.entries.size(), 4u);
  EXPECT_EQ(s.Menu.entries[0], "Abheben");
  EXPECT_EQ(s.Menu.entries[3], "Hilfe");
  EXPECT_EQ(s.FieldName, std::string(32, ' ') + "Name");
  // The label rule again: 32 spaces and 24 letters make 56 characters, and the last 36 are 12
  // spaces and the text. FieldMinutes below is not a label of this kind and gets no padding.
  EXPECT_EQ(s.FieldBalance, std::string(12, ' ') + "Guthaben auf Ihrem Konto");
  EXPECT_EQ(s.FieldMinutes, "Minuten");
  EXPECT_EQ(s.StatusWithdraw, "%m Minuten abgehoben. Viel Spass!");
  EXPECT_EQ(s.ErrorNoTime, "So viele Minuten haben Sie nicht.");
  EXPECT_EQ(s.HelpHelp, "Zeigt diese Seite.");
}

TEST_F(DoorUnitTest, TextsCutToTheirFields) {
  WriteIni("LogFile=" + (dir_ / "q.log") + "\nLastUserPath=" + dir_.path() + "/\nQuelmData=" + dir_.path() + "/");
  std::string ini = ReadFileBytes(dir_ / "quelm.ini");
  // The counts 21 and 27 are the lengths of the strings searched for, so the whole line is
  // replaced. Change the text in the sample and both the string and its count must follow.
  ini.replace(ini.find("MenuWithdraw=Withdraw"), 21, "MenuWithdraw=" + std::string(30, 'W'));
  ini.replace(ini.find("HelpHelp=Shows this screen."), 27, "HelpHelp=" + std::string(100, 'h'));
  WriteFileBytes(dir_ / "quelm.ini", ini);
  WriteFileBytes(dir_ / "Lastus00.Dat", testing::HostRecordBytes(testing::HostSpec()));
  ReadDoorSettings(door_);
  // A menu entry holds 18 characters and a help text 80; the rest is dropped without an error.
  EXPECT_EQ(door_.settings.Menu.entries[0], std::string(18, 'W'));
  EXPECT_EQ(door_.settings.HelpHelp, std::string(80, 'h'));
}

// The results fit the smaller of the day's remainder and the time left, less 2 minutes, and not
// below 0. With a limit of 30 and 60 minutes left that is 30 - 2 = 28; with 3 minutes left it is
// 1. The widest case, 32767 - (-32768) = 65535, gives 65533, so the difference must not be worked
// out in 16 signed bits.
TEST(DoorRulesTest, DepositAllowance) {
  struct Case {
    int16_t max, deposited;
    int32_t left;
    uint16_t allowance;
  };
  const Case kCases[] = {
      {30, 0, 60, 28}, {30, 0, 2, 0},   {30, 0, 3, 1},    {30, 28, 60, 0}, {30, 27, 60, 1},
      {30, 35, 60, 0},  // over the day's limit: nothing, not 65531 cut to the time left
      {30, 0, 0, 0},   {-5, 0, 60, 0},  {32767, -32768, 70000, 65533}, {1000, 0, 100, 98},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DepositAllowance(c.max, c.deposited, c.left), c.allowance)
        << c.max << " " << c.deposited << " " << c.left;
  }
}

// The room under the cap is a third bound, and the 2 minutes are not taken off it: cap 50 and
// balance 40 give 10, while 11 minutes left give 9. The last rows put the cap and the balance at
// opposite ends of int32_t, where their difference needs more than 32 bits.
TEST(DoorRulesTest, DepositAllowanceUnderABalanceCap) {
  struct Case {
    int16_t max, deposited;
    int32_t left;
    std::optional<int32_t> cap;
    int32_t balance;
    uint16_t allowance;
  };
  const Case kCases[] = {
      {30, 0, 60, 50, 40, 10},           // the cap minus the balance
      {30, 0, 60, 50, 50, 0},            {30, 0, 60, 50, 80, 0},  // at or over the cap: nothing, never below 0
      {30, 0, 60, 100, 40, 28},          // the day's limit and the last 2 minutes come first
      {30, 0, 11, 50, 40, 9},            // so does the time left
      {30, 0, 60, 41, 40, 1},            {30, 0, 60, 0, 0, 0},     {30, 0, 60, -5, 0, 0},
      {30, 0, 60, std::nullopt, 2000000000, 28},  // no cap for the class
      {32767, -32768, 70000, INT32_MAX, INT32_MIN, 65533},
      {30, 0, 60, INT32_MIN, INT32_MAX, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DepositAllowance(c.max, c.deposited, c.left, c.cap, c.balance), c.allowance)
        << (c.cap ? *c.cap : -1) << " " << c.balance;
  }
}

// Unlike the deposit's, this result may be negative and the caller has to cope with that: a limit
// of 10 with 12 already withdrawn gives -2, and an overdrawn balance of -7 comes back as it is. In
// the last row 32767 + 1 wraps to -32768, which is then less than the balance of 5.
TEST(DoorRulesTest, WithdrawAllowance) {
  struct Case {
    int16_t max, withdrawn;
    int32_t balance, allowance;
  };
  const Case kCases[] = {
      {60, 0, 5, 5},      {10, 12, 50, -2},    {30, 0, 100, 30},        {30, 30, 100, 0},
      {30, 0, -7, -7},    {32767, -1, 5, -32768},  // the difference wraps in 16 bits
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(WithdrawAllowance(c.max, c.withdrawn, c.balance), c.allowance)
        << c.max << " " << c.withdrawn << " " << c.balance;
  }
}

TEST(DoorRulesTest, PlaceholderAndAnswers) {
  EXPECT_EQ(PutPlaceholder("Up to %m minutes", "28"), "Up to 28 minutes");
  // One mark is replaced, the first.
  EXPECT_EQ(PutPlaceholder("%m and %m", "1"), "1 and %m");
  EXPECT_EQ(PutPlaceholder("no mark", "28"), "no mark");
  // 254 letters and 3 digits would make 257; the text is cut to 255.
  EXPECT_EQ(PutPlaceholder(std::string(254, 'x') + "%m", "123").size(), 255u);

  struct Case {
    const char* answer;
    bool deposit;
    bool ok;
    const char* text;
    int32_t amount;
  };
  // An answer must begin with a digit, so a space, a sign or a "$" in front is refused. A space
  // after the digits ends the number, as in "15 mins", but a letter or a backspace among them
  // spoils it. 9999999999 does not fit the int32_t amount and is refused too.
  const Case kCases[] = {
      {"15\r", true, true, "15", 15},          {"15 mins\r", true, true, "15", 15},
      {"1x5\r", true, false, "", 0},           {" 5\r", true, false, "", 0},
      {"+5\r", true, false, "", 0},            {"-5\r", false, false, "", 0},
      {"$5\r", true, false, "", 0},            {"\r", true, false, "", 0},
      {"", true, false, "", 0},                {"65536\r", true, true, "0", 0},
      {"65536\r", false, true, "65536", 65536}, {"65537\r", true, true, "65537", 65537},
      {"9999999999\r", true, false, "", 0},    {"0\b5\r", true, false, "", 0},
  };
  for (const Case& c : kCases) {
    std::string text;
    // No case expects -1, so an accepted answer that left the amount unset would fail.
    int32_t amount = -1;
    bool ok = AnswerAmount(c.answer, c.deposit, &text, &amount);
    EXPECT_EQ(ok, c.ok) << c.answer;
    if (ok) {
      EXPECT_EQ(text, c.text) << c.answer;
      EXPECT_EQ(amount, c.amount) << c.answer;
    }
  }
}

// Entries count from 1, and 0 means that none was chosen. The first character decides, in either
// case and with or without an Enter; a leading space is not skipped, so " w" selects nothing.
TEST(DoorRulesTest, MenuSelection) {
  MenuDescriptor m;
  m.count = 4;
  m.entries = {"Withdraw", "Deposit", "Exit", "Help"};
  const std::pair<const char*, int> kCases[] = {
      {"w\r", 1}, {"W", 1}, {"d\r", 2}, {"D", 2}, {"e", 3}, {"E", 3}, {"h", 4},
      {"H", 4},   {"x", 0}, {"", 0},    {"\r", 0}, {" w", 0},
  };
  for (const auto& [answer, entry] : kCases) EXPECT_EQ(SelectEntry(m, answer), entry) << answer;
  // "Deposit" and "Done" share a letter, as translated menus may, and the empty entry after them
  // must not count as a match.
  m.entries = {"Withdraw", "Deposit", "Done", ""};
  EXPECT_EQ(SelectEntry(m, "d"), 3) << "the last match wins";
}

TEST_F(DoorUnitTest, CarrierGoneAsATransactionStarts) {
  door_.settings.LogFile = dir_ / "q.log";
  door_.term.port = 1;  // a serial call whose line is gone
  // EXPECT_EXIT runs the call in a child process. door_ is therefore unchanged here and the second
  // call starts from the same state, but both children append to the one log on disk, hence the
  // count of 2.
  EXPECT_EXIT(Deposit(door_), ::testing::ExitedWithCode(20), "");
  EXPECT_EXIT(Withdraw(door_), ::testing::ExitedWithCode(20), "");
  const std::string log = ReadFileBytes(dir_ / "q.log");
  EXPECT_EQ(testing::Count(log, " QLMK Carrier Lost! Exiting [20]\r\n"), 2u) << log;
}

// A caller who deposits and then walks away: after IdleMinutes the door
// shows StatusIdle, logs it, and ends as Exit does, keeping the deposit.
TEST(DoorIdleTest, ACallerWhoWalksAwayLeavesAsWithExit) {
  testing::DoorNode node;
  node.SetValue("Paths", "LogFile", node.Path("Quelm00.Log"));
  node.SetValue("Paths", "LastUserPath", node.dir().path() + "/");
  node.SetValue("Paths", "QuelmData", node.dir().path() + "/");
  // SetValue changes the text held in node, so the file is written after the last of these calls.
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  node.WriteHost(testing::HostSpec());
  // The local keyboard on the fake clock: its keys come at once; after them
  // the caller types nothing, and a wait with a limit runs the clock to its end.
  FakePlatform os(Output::kOnStderr);
  os.scripted_keys = true;
  os.env["QUELM"] = node.Path("quelm.ini");
  os.env["TZ"] = "Europe/Berlin";
  os.utc_seconds = time(nullptr);
  // Deposit, 10 minutes, and then silence: no Exit is typed.
  os.keyboard = "d\r10\r";
  Store st;
  InitStore(st, os);
  DoorState door;
  door.os = &os;
  door.st = &st;
  door.term.os = &os;
  ReadDoorSettings(door);
  ASSERT_EQ(door.settings.IdleMinutes, 5);
  door.term.port = kLocalModePort;
  // ReadDoorSettings does not run the menu's set-up, so the test copies into the terminal what the
  // menu needs. These lines come after it because they read the host record and the settings it
  // has filled in.
  door.term.display_flags = door.host.DisplayFlags();
  door.term.menu_style_bits = door.host.MenuStyleBits();
  door.term.idle_minutes = door.settings.IdleMinutes;
  // Both callbacks hold door by reference, so door must live as long as its terminal is used.
  door.term.on_idle = [&door] { LeaveIdleCaller(door); };
  door.term.minutes_left = [&door] { return TimeLeft(door); };
  // The door runs in a child process and its screen goes to stderr, which is what the pattern is
  // matched against. The deposit must be shown before the idle text. Changes to door in memory are
  // lost with the child, so the checks that follow read the files.
  EXPECT_EXIT(
      {
        LookUpAccount(door);
        RunMenu(door);
      },
      ::testing::ExitedWithCode(0), "10 minutes deposited(.|\n)*No key for a while - leaving Quelm\\.");
  const std::string log = node.Log();
  size_t deposited = log.find(" QLMK Deposited 10 mins into account\r\n");
  size_t idle = log.find(" QLMK Caller idle, leaving\r\n");
  size_t end = log.find(" QLMK END Quelm 2.00\r\n");
  EXPECT_NE(deposited, std::string::npos) << log;
  EXPECT_NE(idle, std::string::npos) << log;
  EXPECT_NE(end, std::string::npos) << log;
  // The order matters: the idle line comes after the deposit and before the normal closing line.
  EXPECT_LT(deposited, idle);
  EXPECT_LT(idle, end);
  AccountRec a;
  ASSERT_TRUE(node.ReadAccount("Ann Example", &a));
  // No account was stored beforehand, so these 10 minutes can only come from the write-back at the
  // end of this call.
  EXPECT_EQ(a.Balance, 10);
  EXPECT_EQ(DecodeFixed16(reinterpret_cast<const uint8_t*>(node.HostBytes().data()) + 1030), 80);
}

// However many settings and texts it reads, with or without transfers, the
// door opens its configuration file once.
TEST(DoorSettingsTest, TheConfigurationFileIsOpenedOnce) {
  for (const char* transfers : {"No", "Yes"}) {
    SCOPED_TRACE(transfers);
    testing::DoorNode node;
    node.SetValue("Paths", "LogFile", node.Path("Quelm00.Log"));
    node.SetValue("Paths", "LastUserPath", node.dir().path() + "/");
    node.SetValue("Paths", "QuelmData", node.dir().path() + "/");
    node.SetValue("Options", "Transfers", transfers);
    WriteFileBytes(node.Path("quelm.ini"), node.ini());
    node.WriteHost(testing::HostSpec());
    testing::SyncCountingPlatform<FakePlatform> os(Output::kOnStderr);
    os.env["QUELM"] = node.Path("quelm.ini");
    os.env["TZ"] = "GMT0";
    Store st;
    InitStore(st, os);
    DoorState door;
    door.os = &os;
    door.st = &st;
    door.term.os = &os;
    ReadDoorSettings(door);
    EXPECT_EQ(door.settings.Transfers, std::string(transfers) == "Yes");
    // Reading a text as well makes sure that the count below covers more than the settings.
    EXPECT_EQ(door.settings.StatusWithdraw, "%m minutes withdrawn. Enjoy your call!");
    int opens = 0;
    // The ledger has the name in capitals although the file is quelm.ini. The comparison adds 1
    // for each matching step and 0 for the others, and other files the door opens do not count.
    for (const testing::DiskEntry& e : *os.ledger) opens += e.step == testing::DiskStep::kOpen && e.name == "QUELM.INI";
    EXPECT_EQ(opens, 1);
  }
}

// The day's counters belong to the day of LastUse: year, month and day all
// count, the time of day none. A caller who reached the limit on 5 March
// deposits again on 5 April, and on 5 April of the next year.
TEST(DoorLookupTest, ANewDayIsAnotherYearMonthOrDay) {
  struct Case {
    const char* what;
    StoreDateTime last_use;
    bool counters_kept;
  };
  // The local clock: 5 April 2024, 10:00.
  LocalDateTime now;
  now.year = 2024, now.month = 4, now.day = 5, now.hour = 10, now.day_of_week = 5;
  // The fourth number is the day of the week, which the last case changes alone without effect.
  // The days are compared for being equal, not for being earlier: 23:59 tonight is still the same
  // day, and a date a month ahead is a new one.
  const Case kCases[] = {
      {"earlier the same day", {2024, 4, 5, 5, 8, 0, 0, 0}, true},
      {"later the same day", {2024, 4, 5, 5, 23, 59, 59, 99}, true},
      {"the day before", {2024, 4, 4, 4, 10, 0, 0, 0}, false},
      {"the same day of the month before", {2024, 3, 5, 2, 10, 0, 0, 0}, false},
      {"the same day of the month after", {2024, 5, 5, 0, 10, 0, 0, 0}, false},
      {"the same day of the year before", {2023, 4, 5, 3, 10, 0, 0, 0}, false},
      {"another day of week only", {2024, 4, 5, 1, 10, 0, 0, 0}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::DoorNode node;
    node.SetValue("Paths", "LogFile", node.Path("Quelm00.Log"));
    node.SetValue("Paths", "LastUserPath", node.dir().path() + "/");
    node.SetValue("Paths", "QuelmData", node.dir().path() + "/");
    WriteFileBytes(node.Path("quelm.ini"), node.ini());
    const testing::HostSpec host;
    node.WriteHost(host);
    AccountRec stored;
    // The lookup goes by the caller's name in the host record, so the stored account must have the
    // same one.
    stored.Name = host.name;
    stored.LastUse = c.last_use;
    stored.DepositedToday = 30;
    stored.WithdrawnToday = 7;
    stored.Balance = 100;
    node.StoreAccounts({stored});

    FakePlatform os(Output::kOnStderr);
    os.env["QUELM"] = node.Path("quelm.ini");
    os.env["TZ"] = "GMT0";
    os.utc_seconds = time(nullptr);
    // The day is judged by this fixed local clock, so the cases hold on whatever date the test is
    // run.
    os.clock = now;
    Store st;
    InitStore(st, os);
    DoorState door;
    door.os = &os;
    door.st = &st;
    door.term.os = &os;
    ReadDoorSettings(door);
    door.term.port = kLocalModePort;
    LookUpAccount(door);
    // A new day clears the two counters but leaves the balance alone.
    EXPECT_EQ(door.account.Balance, 100);
    EXPECT_EQ(door.account.DepositedToday, c.counters_kept ? 30 : 0);
    EXPECT_EQ(door.account.WithdrawnToday, c.counters_kept ? 7 : 0);
    // The stamp comes from the clock and not from the account, whose month is 3 or 5 in two of the
    // cases.
    EXPECT_EQ(door.lookup_stamp.Month, 4);
  }
}

TEST_F(DoorUnitTest, OptionalSettingsAndTheirDefaults) {
  WriteIni("LogFile=" + (dir_ / "q.log") + "\nLastUserPath=" + dir_.path() + "/\nQuelmData=" + dir_.path() + "/");
  testing::HostSpec h;
  h.privilege = 96;  // Worthy
  h.language = 1;
  WriteFileBytes(dir_ / "Lastus00.Dat", testing::HostRecordBytes(h));
  ReadDoorSettings(door_);
  EXPECT_EQ(door_.settings.IdleMinutes, 5);
  EXPECT_EQ(door_.settings.MaxBalance, std::optional<int32_t>(900));
  EXPECT_EQ(door_.settings.StatusIdle, "Eine Weile keine Taste - Quelm wird verlassen.");
  EXPECT_EQ(door_.settings.ErrorBalanceFull, "Ihr Konto ist voll.");

  // Without the lines: no time-out, no cap, the English default text.
  std::string ini = ReadFileBytes(dir_ / "quelm.ini");
  // Each replacement turns a line into a comment. Searching with the start of the German value
  // finds the German line and not one of the same key for another language; just the key is
  // overwritten, so the rest of the line ends up in the comment.
  ini.replace(ini.find("IdleMinutes=5"), 13, "; none");
  ini.replace(ini.find("Worthy=900"), 10, "; none");
  ini.replace(ini.find("StatusIdle=Eine"), 10, "; None");
  ini.replace(ini.find("ErrorBalanceFull=Ihr"), 16, "; None");
  WriteFileBytes(dir_ / "quelm.ini", ini);
  // The same door_ is read again, so a setting that is now absent must go back to its default and
  // not keep the value of the first reading.
  ReadDoorSettings(door_);
  EXPECT_EQ(door_.settings.IdleMinutes, 0);
  EXPECT_EQ(door_.settings.MaxBalance, std::nullopt);
  EXPECT_EQ(door_.settings.StatusIdle, "No key for a while - leaving Quelm.");
  EXPECT_EQ(door_.settings.ErrorBalanceFull, "Your account is full.");
}

// Account files that cannot be made where there are none.
class NoCreatePlatform : public FakePlatform {
 public:
  NoCreatePlatform() : FakePlatform(Output::kOnStderr) {}
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    // Just the fresh creation of the data file fails; every other open goes through to
    // FakePlatform, so the write-back gets as far as making its files.
    if (mode == OpenMode::kCreateFresh && path.find("QUELM.DAT") != std::string::npos) return EACCES;
    return FakePlatform::OpenFile(path, mode, file);
  }
};

TEST(DoorWriteBackTest, AccountFilesThatCannotBeMade) {
  TempDir dir;
  NoCreatePlatform os;
  Store st;
  InitStore(st, os);
  DoorState door;
  door.os = &os;
  door.st = &st;
  door.term.os = &os;
  door.settings.QuelmData = dir.path() + "/";
  door.settings.LogFile = dir / "q.log";
  door.settings.LastUserPath = dir.path() + "/";
  const std::string host = testing::HostRecordBytes(testing::HostSpec());
  WriteFileBytes(dir / "Lastus00.Dat", host);
  // The account is filled in by hand, with no lookup, and there are no account files yet, so
  // WriteBack has to create them.
  door.account.Name = "Ann Example";
  door.account.Balance = 10;
  EXPECT_EXIT(WriteBack(door), ::testing::ExitedWithCode(4), "");
  const std::string log = ReadFileBytes(dir / "q.log");
  EXPECT_NE(log.find(" QLMK ERROR - Could not Create QUELM.DAT, QUELM.NDX\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" QLMK end, Quelm 2.00 [4]\r\n"), std::string::npos);
  // A flag file left behind would keep the other doors waiting, so it must be gone even on this
  // way out.
  EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
  // An index without its data file must not remain.
  EXPECT_FALSE(PathExists(dir / "QUELM.NDX"));
  // The host's record is unchanged to the byte: when the account cannot be saved, the call's time
  // must not be altered either.
  EXPECT_EQ(ReadFileBytes(dir / "Lastus00.Dat"), host);
}

TEST(DoorStopTest, StopWhileHoldingTheFlagFileReleasesItFirst) {
  TempDir dir;
  FakePlatform os(Output::kOnStderr);
  // The stop is already requested when the flag file is taken below. The file is free, so there is
  // no wait and TakeFlagFile still succeeds.
  os.stop_requested = true;  // a stop signal has come
  DoorState door;
  door.os = &os;
  door.term.os = &os;
  door.settings.QuelmData = dir.path() + "/";
  // Taken in the test's own process; the child of EXPECT_EXIT starts with a copy of this state and
  // so holds the file too. Its removal happens on disk, where the last check can see it.
  TakeFlagFile(door);
  ASSERT_TRUE(PathExists(dir / "Quelm.Flg"));
  EXPECT_EXIT(EndOnStopSignal(door), ::testing::ExitedWithCode(99), "Carrier Lost - Exiting\\[99\\]");
  EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
}

// Another door holds the files; a stop signal during the wait ends the run
// after that wait, as a lost carrier, not after the door's 10 seconds.
TEST(DoorStopTest, StopWhileWaitingForTheFlagFileEndsAfterThatWait) {
  TempDir dir;
  testing::LiveFlagFile other(dir / "Quelm.Flg", "quelm 2 4242");
  // If the flag file were not really held, TakeFlagFile would get it at once and return, and the
  // stop would not be tested.
  ASSERT_TRUE(other.ok());
  FakePlatform os(Output::kOnStderr);
  // The signal comes during the first wait and not before it, so the door must look for a stop
  // again each time a sleep ends.
  os.on_sleep = [&os](int) { os.stop_requested = true; };
  DoorState door;
  door.os = &os;
  door.term.os = &os;
  door.settings.QuelmData = dir.path() + "/";
  // The pattern is anchored at both ends: the closing line has to be all that is printed, with no
  // message about a time-out before it.
  EXPECT_EXIT(TakeFlagFile(door), ::testing::ExitedWithCode(99), "^Carrier Lost - Exiting\\[99\\]\n$");
}

}  // namespace
}  // namespace quelm
