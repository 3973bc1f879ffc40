// The built door in local mode, keys on standard input: the transactions,
// the menu, the account files and the host record afterwards.
#include <gtest/gtest.h>

#include "common/coding.h"
#include "door/tests/door_fixture.h"

// Cases leave trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quelm {
namespace {

using testing::Count;
using testing::DoorNode;
using testing::HostSpec;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::UtcDay;

// Drives the door from prepared key scripts and judges a run by its exit code, its screen text,
// its log and the files left on disk. A test first sets up a DoorNode: settings, a host record
// and, where needed, stored accounts. It then hands the whole script to RunLocal and searches the
// returned screen for exact byte strings, colour codes included. Setup must come before the run,
// and a byte snapshot used for comparison must be taken between the two. The helpers build the
// expected status lines and read numbers out of the host record at fixed offsets.
const std::string kCyan = "\x1b[0;40;36m";
const std::string kWhiteOnBlack = "\x1b[0;1;40;37m";
const std::string kWhiteOnRed = "\x1b[0;1;41;37m";
// Deposits and withdrawals share this wording. Only the colours added by the helpers tell the two
// refusals apart, so a search for the bare text would accept either one.
const std::string kNoTime = "You do not have that many minutes.";
const std::string kBadNumber = "That is not a number of minutes.";
const std::string kExceedLimit = "That is more than today's limit allows.";
const std::string kBalanceFull = "Your account is full.";

// The status line as the local screen shows it under the last status screen.
std::string StatusLine(const std::string& text) { return "\r\n\r\n" + text + "\r\n"; }
// A refused deposit is white on black with no colour change after the text. The line end must
// follow the text directly, so a trailing colour code would fail the match.
std::string DepositNoTime() { return StatusLine(kWhiteOnBlack + kNoTime); }
std::string DepositFull() { return StatusLine(kWhiteOnBlack + kBalanceFull); }
// A refused withdrawal is white on red and returns to cyan before the line end, unlike the same
// words after a refused deposit.
std::string WithdrawNoTime() { return StatusLine(kWhiteOnRed + kNoTime + kCyan); }
std::string BadNumber() { return StatusLine(kWhiteOnRed + kBadNumber + kCyan); }
// The extra escape switches on blinking between the colour and the text, so it has to stay in
// exactly this place for the search to match.
std::string ExceedLimit() { return StatusLine(kWhiteOnBlack + "\x1b[5m" + kExceedLimit); }
// The colour code stands right before the number, which keeps a search for 8 minutes from matching
// inside 28 minutes.
std::string Deposited(const std::string& n) { return StatusLine(kCyan + n + " minutes deposited. Thank you!"); }
std::string Withdrew(const std::string& n) { return StatusLine(kCyan + n + " minutes withdrawn. Enjoy your call!"); }

// Reads a 16-bit field in place. The caller must make sure that both bytes at the offset lie
// inside the string, as nothing here checks the length.
uint16_t At16(const std::string& b, size_t at) { return DecodeFixed16(reinterpret_cast<const uint8_t*>(&b[at])); }
uint32_t At32(const std::string& b, size_t at) { return DecodeFixed32(reinterpret_cast<const uint8_t*>(&b[at])); }

// Offsets of the host record a transaction may change.
bool MayChange(size_t i) {
  // Four half-open ranges: two bytes at 156, four at 200, two at 1030 and four at 1036. They match
  // the widths read by At16 and At32 in the transaction test, which checks the new values there
  // and demands equality everywhere else.
  return (i >= 156 && i < 158) || (i >= 200 && i < 204) || (i >= 1030 && i < 1032) || (i >= 1036 && i < 1040);
}

// Account state before or after a run. With present false no account is stored beforehand, and the
// zero balance still serves as the starting point for working out how many minutes moved.
struct Account {
  bool present = false;
  int16_t deposited = 0;
  int16_t withdrawn = 0;
  int32_t balance = 0;
  int day = 0;  // LastUse: today (0) or yesterday (-1)
};

// One row of the transaction table. Rows are filled by position, so a new field belongs at the
// end; put in the middle, it would shift the values of the rows below. A row that stops after the
// status means 60 minutes left, limits of 30, no account and nothing written.
struct TransactionCase {
  const char* name;
  std::string keys;
  std::string prompt;  // expected on the screen
  std::string status;  // the status line afterwards
  int minutes = 60;
  int max_deposit = 30;
  int max_withdraw = 30;
  Account before;
  // False means that the host record and the account file must be byte for byte as before, and
  // that after is ignored.
  bool written = false;
  Account after;       // when written
  std::string log;     // a line the log must hold ("" none)
  // A single blank stands for a setting that is present but empty, because "" already means that
  // the setting is left alone.
  std::string max_balance = "";  // MaxBalance of the class; "" as the sample has it
};

// The deposit prompt offers two minutes less than the smaller of the time left and what remains of
// the day's limit: 60 minutes and a limit of 30 give 28, 2 minutes give 0. A balance cap can lower
// that further. Withdrawals offer the smaller of the balance and the limit less today's
// withdrawals, which may be negative: 10 - 12 = -2.
TEST(DoorLocalTest, DepositsAndWithdrawals) {
  const Account none;
  const Account today50{true, 0, 0, 50, 0};
  // The order of the refusals shows in the rows. With 40 in the account and a cap of 50 the prompt
  // says 0-10: 11 and 28 are refused as a full account, but 29 exceeds the plain allowance of 28
  // and gets the time message. For a withdrawal with -2 allowed, 50 meets the limit message, while
  // 51 exceeds the balance of 50 and gets the time message first.
  const TransactionCase kCases[] = {
      {"deposit the whole allowance", "d\r28\re\r", "(0-28)? ", Deposited("28"), 60, 30, 30, none, true,
       {true, 28, 0, 28, 0}, "Deposited 28 mins into account"},
      {"one over the allowance", "d\r29\re\r", "(0-28)? ", DepositNoTime()},
      {"2 minutes left: nothing to deposit", "d\r1\re\r", "(0-0)? ", DepositNoTime(), 2},
      {"2 minutes left: 0 is accepted", "d\r0\re\r", "(0-0)? ", Deposited("0"), 2, 30, 30, none, true,
       {true, 0, 0, 0, 0}, "Deposited 0 mins into account"},
      {"over the day's limit leaves nothing", "d\r1\re\r", "(0-0)? ", DepositNoTime(), 60, 30, 30,
       {true, 35, 0, 100, 0}},
      {"a new day resets the counters", "d\r28\re\r", "(0-28)? ", Deposited("28"), 60, 30, 30,
       {true, 35, 9, 100, -1}, true, {true, 28, 0, 128, 0}, "Deposited 28 mins into account"},
      {"words after the number", "d\r15 mins\re\r", "(0-28)? ", Deposited("15"), 60, 30, 30, none, true,
       {true, 15, 0, 15, 0}, "Deposited 15 mins into account"},
      {"leading blank", "d\r 5\re\r", "(0-28)? ", BadNumber()},
      {"leading plus", "d\r+5\re\r", "(0-28)? ", BadNumber()},
      {"leading minus", "w\r-5\re\r", "(up to 30)? ", BadNumber(), 60, 30, 30, today50},
      {"dollar sign", "d\r$5\re\r", "(0-28)? ", BadNumber()},
      {"digit, letter, digit", "d\r1x5\re\r", "(0-28)? ", BadNumber()},
      {"empty answer", "d\r\re\r", "(0-28)? ", BadNumber()},
      {"65536 deposits nothing", "d\r65536\re\r", "(0-28)? ", Deposited("0"), 60, 30, 30, none, true,
       {true, 0, 0, 0, 0}, "Deposited 0 mins into account"},
      {"65537 at the deposit", "d\r65537\re\r", "(0-28)? ", DepositNoTime()},
      {"65536 at the withdrawal", "w\r65536\re\r", "(up to 30)? ", WithdrawNoTime(), 60, 30, 30, today50},
      {"65537 at the withdrawal", "w\r65537\re\r", "(up to 30)? ", WithdrawNoTime(), 60, 30, 30, today50},
      {"withdraw within the limits", "w\r20\re\r", "(up to 30)? ", Withdrew("20"), 60, 30, 30, today50, true,
       {true, 0, 20, 30, 0}, "Withdrew 20 mins from account"},
      {"negative allowance refuses 0", "w\r0\re\r", "(up to -2)? ", ExceedLimit(), 60, 30, 10, {true, 0, 12, 50, 0}},
      {"negative allowance refuses the balance", "w\r50\re\r", "(up to -2)? ", ExceedLimit(), 60, 30, 10,
       {true, 0, 12, 50, 0}},
      {"balance beats the limit in the message", "w\r51\re\r", "(up to -2)? ", WithdrawNoTime(), 60, 30, 10,
       {true, 0, 12, 50, 0}},
      {"more than the balance", "w\r8\re\r", "(up to 5)? ", WithdrawNoTime(), 60, 30, 60, {true, 0, 0, 5, 0}},
      {"withdraw with no account", "w\r1\re\r", "(up to 0)? ", WithdrawNoTime()},
      {"a cap of 50 with 40 in the account allows 10", "d\r10\re\r", "(0-10)? ", Deposited("10"), 60, 30, 30,
       {true, 0, 0, 40, 0}, true, {true, 10, 0, 50, 0}, "Deposited 10 mins into account", "50"},
      {"one over the cap: the account is full", "d\r11\re\r", "(0-10)? ", DepositFull(), 60, 30, 30,
       {true, 0, 0, 40, 0}, false, {}, "", "50"},
      {"at the cap the account is full", "d\r1\re\r", "(0-0)? ", DepositFull(), 60, 30, 30, {true, 0, 0, 50, 0},
       false, {}, "", "50"},
      {"the whole plain allowance under a cap", "d\r28\re\r", "(0-10)? ", DepositFull(), 60, 30, 30,
       {true, 0, 0, 40, 0}, false, {}, "", "50"},
      {"one over the plain allowance under a cap", "d\r29\re\r", "(0-10)? ", DepositNoTime(), 60, 30, 30,
       {true, 0, 0, 40, 0}, false, {}, "", "50"},
      {"the balance limit is a full account", "d\r8\re\r", "(0-7)? ", DepositFull(), 60, 30, 30,
       {true, 0, 0, 2147483640, 0}, false, {}, "", " "},
      {"up to the balance limit", "d\r7\re\r", "(0-7)? ", Deposited("7"), 60, 30, 30, {true, 0, 0, 2147483640, 0},
       true, {true, 7, 0, 2147483647, 0}, "Deposited 7 mins into account", " "},
      {"over a lowered cap nothing", "d\r0\re\r", "(0-0)? ", Deposited("0"), 60, 30, 30, {true, 0, 0, 80, 0}, true,
       {true, 0, 0, 80, 0}, "Deposited 0 mins into account", "50"},
      {"the cap never limits a withdrawal", "w\r5\re\r", "(up to 30)? ", Withdrew("5"), 60, 30, 30,
       {true, 0, 0, 80, 0}, true, {true, 0, 5, 75, 0}, "Withdrew 5 mins from account", "50"},
      {"a cap above the limit changes nothing", "d\r28\re\r", "(0-28)? ", Deposited("28"), 60, 30, 30,
       {true, 0, 0, 40, 0}, true, {true, 28, 0, 68, 0}, "Deposited 28 mins into account", "100"},
      {"an empty value is no cap", "d\r28\re\r", "(0-28)? ", Deposited("28"), 60, 30, 30, {true, 0, 0, 1000, 0},
       true, {true, 28, 0, 1028, 0}, "Deposited 28 mins into account", " "},
  };
  // Each row gets a node of its own, so no balance, counter or log line carries over from the row
  // before.
  for (const TransactionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    node.SetValue("MaxDeposit", "Normal", std::to_string(c.max_deposit));
    node.SetValue("MaxWithdraw", "Normal", std::to_string(c.max_withdraw));
    // Turns the blank marker into a truly empty value. The row with 1000 in the account then
    // deposits 28 freely, and only the largest 32-bit balance still limits: 2147483640 leaves room
    // for 7.
    if (!c.max_balance.empty()) node.SetValue("MaxBalance", "Normal", c.max_balance == " " ? "" : c.max_balance);
    HostSpec h;
    h.minutes = c.minutes;
    node.WriteHost(h);
    if (c.before.present) {
      AccountRec a;
      // The account must carry the caller's name from the host record, since that is the name
      // under which the result is read back.
      a.Name = h.name;
      a.DepositedToday = c.before.deposited;
      a.WithdrawnToday = c.before.withdrawn;
      a.Balance = c.before.balance;
      a.LastUse = UtcDay(c.before.day);
      node.StoreAccounts({a});
    }
    // Taken after all setup and before the run, so that any difference found later comes from the
    // door itself.
    const std::string host_before = node.HostBytes();
    const std::string data_before = ReadFileBytes(node.Path("QUELM.DAT"));

    RunResult r = node.RunLocal({"-K"}, c.keys);
    // The scripts end with the exit key, so a refused transaction also has to finish with code 0;
    // a refusal is no error of the run.
    EXPECT_EQ(r.code, 0) << r.screen << r.err;
    EXPECT_NE(r.screen.find(c.prompt), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find(c.status), std::string::npos) << r.screen;
    const std::string log = node.Log();
    if (!c.log.empty()) {
      // The leading tag and the closing line end pin the whole message, so extra words after it
      // would fail.
      EXPECT_NE(log.find(" QLMK " + c.log + "\r\n"), std::string::npos) << log;
    }
    EXPECT_NE(log.find(" QLMK END Quelm 2.00\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Carrier lost"), std::string::npos) << log;

    const std::string host_after = node.HostBytes();
    // A refused transaction must leave no trace in either file or in the log.
    if (!c.written) {
      EXPECT_EQ(host_after, host_before);
      EXPECT_EQ(ReadFileBytes(node.Path("QUELM.DAT")), data_before);
      // Comparing contents is not enough where no account was stored: the file must still be
      // absent, not merely empty.
      EXPECT_EQ(PathExists(node.Path("QUELM.DAT")), c.before.present);
      // Both transaction messages contain this word between blanks, so a count of zero covers
      // deposits and withdrawals alike.
      EXPECT_EQ(Count(log, " mins "), 0u) << log;
      continue;
    }
    AccountRec a;
    // A failed ASSERT leaves the whole test, not just this row, so the rows after it do not run.
    // Going on would compare a record that was never read.
    ASSERT_TRUE(node.ReadAccount(h.name, &a));
    EXPECT_EQ(a.Name, h.name);
    EXPECT_EQ(a.DepositedToday, c.after.deposited);
    EXPECT_EQ(a.WithdrawnToday, c.after.withdrawn);
    EXPECT_EQ(a.Balance, c.after.balance);
    const StoreDateTime today = UtcDay(0);
    // Only the date is compared, as the time of day depends on when the run took place. The row
    // that starts with yesterday's date shows that the date is brought forward.
    EXPECT_EQ(a.LastUse.Year, today.Year);
    EXPECT_EQ(a.LastUse.Month, today.Month);
    EXPECT_EQ(a.LastUse.Day, today.Day);
    EXPECT_FALSE(PathExists(node.Path("Quelm.Flg")));

    // Minutes into the account come out of the call, and back.
    const int32_t moved = (c.after.balance - c.before.balance);
    // Equal sizes are required first, because the loop indexes both strings by the length of one.
    ASSERT_EQ(host_after.size(), host_before.size());
    for (size_t i = 0; i < host_after.size(); ++i) {
      if (!MayChange(i)) {
        ASSERT_EQ(host_after[i], host_before[i]) << "offset " << i;
      }
    }
    // The fields are unsigned, so the difference is cast to a signed type to compare with a
    // negative move. A deposit of 28 must lower this field by 28 and the one at 1036, which counts
    // in seconds, by 1680.
    EXPECT_EQ(static_cast<int16_t>(At16(host_after, 1030) - At16(host_before, 1030)), -moved);
    EXPECT_EQ(static_cast<int32_t>(At32(host_after, 1036) - At32(host_before, 1036)), -moved * 60);
    // The two tallies count deposits only. A withdrawal adds 0 here, so they must stay as they
    // were.
    const int32_t deposited = moved > 0 ? moved : 0;
    EXPECT_EQ(At16(host_after, 156), At16(host_before, 156) + deposited);
    EXPECT_EQ(At32(host_after, 200), At32(host_before, 200) + static_cast<uint32_t>(deposited));
  }
}

// The time left counts on the UTC clock, so every zone the C library takes
// gives the same minutes, today's named zones included.
TEST(DoorLocalTest, TimeLeftIsTheSameInEveryZone) {
  // The list mixes rule strings, named zones and a file path after a colon. St. John's lies off
  // the whole hour, so an error that happens to cancel for whole-hour zones still shows.
  for (const char* tz : {"CET-1CEST", "Europe/Berlin", "UTC", ":/etc/localtime", "EST5EDT", "GMT", "America/St_Johns"}) {
    SCOPED_TRACE(tz);
    DoorNode node;
    HostSpec h;
    h.minutes = 45;
    node.WriteHost(h);
    RunResult r = node.RunLocal({"-K"}, "d\r20\re\r", {{"TZ", tz}});
    EXPECT_EQ(r.code, 0) << r.screen;
    // The blank after the number ends it, so 45 cannot match the start of a longer number. After
    // the deposit of 20 the same line must read 25.
    EXPECT_NE(r.screen.find("Time left in this call\x1b[0;40;36m: \x1b[0;1;40;37m45 "), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("(0-28)? "), std::string::npos);
    EXPECT_NE(r.screen.find(Deposited("20")), std::string::npos);
    EXPECT_NE(r.screen.find("Time left in this call\x1b[0;40;36m: \x1b[0;1;40;37m25 "), std::string::npos);
  }
}

// The amount is chosen for its size: 1200 minutes are 72000 seconds, more than 16 bits can hold,
// so a narrow product would move the end of the call by the wrong amount.
TEST(DoorLocalTest, LongWithdrawalMovesTheEndOfTheCall) {
  DoorNode node;
  // Raised above 1200 so that the day's limit does not refuse the withdrawal. The balance of 2000
  // covers it as well and leaves 800.
  node.SetValue("MaxWithdraw", "Normal", "1500");
  HostSpec h;
  node.WriteHost(h);
  AccountRec a;
  a.Name = h.name;
  a.Balance = 2000;
  a.LastUse = UtcDay(0);
  node.StoreAccounts({a});
  const std::string before = node.HostBytes();
  RunResult r = node.RunLocal({"-K"}, "w\r1200\re\r");
  EXPECT_EQ(r.code, 0) << r.screen;
  const std::string after = node.HostBytes();
  EXPECT_EQ(static_cast<int32_t>(At32(after, 1036) - At32(before, 1036)), 72000);
  EXPECT_EQ(At16(after, 1030), At16(before, 1030) + 1200);
  EXPECT_EQ(At16(after, 156), At16(before, 156)) << "a withdrawal leaves the deposit tallies";
  ASSERT_TRUE(node.ReadAccount(h.name, &a));
  EXPECT_EQ(a.Balance, 800);
  EXPECT_EQ(a.WithdrawnToday, 1200);
}

TEST(DoorLocalTest, SeveralTransactionsInOneRunAccumulate) {
  DoorNode node;
  HostSpec h;
  node.WriteHost(h);
  // Deposits 10, gives an empty answer, deposits 10 again and withdraws 5. The empty answer moves
  // nothing, so the balance ends at 10 + 10 - 5 = 15, while the day's deposits stay at 20: a
  // withdrawal does not give back deposit allowance.
  RunResult r = node.RunLocal({"-K"}, "d\r10\rd\r\rd\r10\rw\r5\re\r");
  EXPECT_EQ(r.code, 0);
  // The second prompt knows of the first deposit and the time it took.
  EXPECT_NE(r.screen.find("(0-18)? "), std::string::npos);
  AccountRec a;
  ASSERT_TRUE(node.ReadAccount(h.name, &a));
  EXPECT_EQ(a.Balance, 15);
  EXPECT_EQ(a.DepositedToday, 20);
  EXPECT_EQ(a.WithdrawnToday, 5);
}

TEST(DoorLocalTest, MenuLettersSelectTheirEntries) {
  DoorNode node;
  node.WriteHost(HostSpec());
  for (const char* exit_key : {"e", "E"}) {
    // The bare return after h leaves the help page; after w and d it is an empty amount, which is
    // refused. Nothing is moved, so the second exit key can run on the same node. The menu gets
    // eight answers in all: seven letters and the exit key.
    RunResult r = node.RunLocal({"-K"}, std::string("h\r\rH\r\rw\r\rW\r\rd\r\rD\r\rq\r") + exit_key + "\r");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Count(r.screen, "Quelm 2.00 Help"), 2u);
    EXPECT_EQ(Count(r.screen, "Withdraw how many minutes"), 2u);
    EXPECT_EQ(Count(r.screen, "Deposit how many minutes"), 2u);
    // Title, menu, and the turns after every answer.
    EXPECT_EQ(Count(r.screen, "Quelm Time Bank:"), 8u);
  }
}

TEST(DoorLocalTest, LastMatchingEntryWins) {
  DoorNode node;
  // Exit now starts with the same letter as the deposit entry. The script holds nothing after d,
  // so the run ends properly only if that letter means exit.
  node.SetValue("English", "MenuExit", "Done");
  node.WriteHost(HostSpec());
  RunResult r = node.RunLocal({"-K"}, "d\r");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Count(r.screen, "Deposit how many minutes"), 0u);
  EXPECT_NE(node.Log().find("END Quelm 2.00"), std::string::npos);
}

TEST(DoorLocalTest, TwoUnrecognisedAnswersBringTheFullMenuOnce) {
  DoorNode node;
  HostSpec h;
  h.menu_style_bits = 2;  // title prompt
  node.WriteHost(h);
  // x (1), help (a recognised answer does not reset the count), y (2), then
  // one full menu, then the title prompt again.
  RunResult r = node.RunLocal({"-K"}, "x\rh\r\ry\rz\re\r");
  EXPECT_EQ(r.code, 0);
  const std::string full_menu_entry = "\x1b[0;1;40;33mW\x1b[0;40;37mithdraw";
  // The five menu prompts are title, title, title, full menu, title: x, h and y are answered at
  // the first three, z at the full menu and e at the last.
  EXPECT_EQ(Count(r.screen, full_menu_entry), 1u);
  EXPECT_EQ(Count(r.screen, "Quelm Time Bank:" + kCyan + " "), 4u);
  const size_t full = r.screen.find(full_menu_entry);
  const size_t help = r.screen.find("Quelm 2.00 Help");
  // Help is requested before the second unknown answer, so a full menu shown ahead of it would
  // have come one answer too early. The count above already rules out a missing menu, whose
  // position would also compare as greater.
  EXPECT_GT(full, help);
}

// The menu prompts on the screen in order: T for the title prompt, F for
// the full menu.
std::string PromptKinds(const std::string& screen) {
  const std::string title = "Quelm Time Bank:" + kCyan + " ";
  const std::string full = "\x1b[0;1;40;33mW\x1b[0;40;37mithdraw";
  std::string kinds;
  for (size_t at = 0;;) {
    const size_t t = screen.find(title, at), f = screen.find(full, at);
    if (t == std::string::npos && f == std::string::npos) return kinds;
    // A marker that is not found has the largest possible position, so the comparison and the
    // minimum pick the other one without a special case.
    kinds += t < f ? 'T' : 'F';
    // One past the start of the match is enough to keep the search from finding the same marker
    // again.
    at = std::min(t, f) + 1;
  }
}

// The full menu comes at the prompt after the second unrecognised answer,
// and the count starts again after it: one answer more or less moves it.
TEST(DoorLocalTest, FullMenuAfterEverySecondUnrecognisedAnswer) {
  // The second field has one letter for each menu prompt, the last being the one where e is typed.
  // For x, y, z, q, e the result is TTFTF: z and q are a new pair, so the full menu returns for e.
  struct Case {
    const char* keys;
    const char* prompts;
  };
  const Case kCases[] = {
      {"x\re\r", "TT"},
      {"x\ry\re\r", "TTF"},
      {"x\ry\rz\re\r", "TTFT"},
      {"x\ry\rz\rq\re\r", "TTFTF"},
      {"x\rh\r\ry\re\r", "TTTF"},  // help between them neither counts nor resets
  };
  for (const Case& c : kCases) {
    DoorNode node;
    HostSpec h;
    h.menu_style_bits = 2;  // title prompt
    node.WriteHost(h);
    RunResult r = node.RunLocal({"-K"}, c.keys);
    EXPECT_EQ(r.code, 0) << c.keys;
    EXPECT_EQ(PromptKinds(r.screen), c.prompts) << c.keys;
  }
}

TEST(DoorLocalTest, StatusLineStaysThroughHelpAndUnknownAnswers) {
  DoorNode node;
  node.WriteHost(HostSpec());
  // 99 is over the allowance and sets the refusal. It must then appear at the prompts for h, q and
  // e, which makes three; the return after h only leaves the help page.
  RunResult r = node.RunLocal({"-K"}, "d\r99\rh\r\rq\re\r");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Count(r.screen, DepositNoTime()), 3u);
}

TEST(DoorLocalTest, LargeNumbersOnTheStatusScreen) {
  DoorNode node;
  HostSpec h;
  h.minutes = 123456;
  node.WriteHost(h);
  AccountRec a;
  a.Name = h.name;
  a.Balance = 1234567;
  a.LastUse = UtcDay(0);
  node.StoreAccounts({a});
  RunResult r = node.RunLocal({"-K"}, "e\r");
  EXPECT_EQ(r.code, 0);
  // The time left is cut to its first five digits: 123456 shows as 12345. The blank after it makes
  // the full number fail the match, while the balance below must keep all seven digits.
  EXPECT_NE(r.screen.find(": " + kWhiteOnBlack + "12345 "), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find(": " + kWhiteOnBlack + "1234567 "), std::string::npos);
}

TEST(DoorLocalTest, NoAccountFilesAndNoTransactionCreatesNothing) {
  DoorNode node;
  node.WriteHost(HostSpec());
  const std::string host = node.HostBytes();
  RunResult r = node.RunLocal({"-K"}, "h\r\re\r");
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(PathExists(node.Path("QUELM.DAT")));
  EXPECT_FALSE(PathExists(node.Path("QUELM.NDX")));
  EXPECT_FALSE(PathExists(node.Path("Quelm.Flg")));
  EXPECT_EQ(node.HostBytes(), host);
  const std::string log = node.Log();
  EXPECT_NE(log.find(" QLMK Ann Example entering Quelm\r\n"), std::string::npos);
  EXPECT_NE(log.find(" QLMK END Quelm 2.00\r\n"), std::string::npos);
  // Entering and ending are the only two log lines; opening the help page adds none.
  EXPECT_EQ(Count(log, "\r\n"), 2u) << log;
}

TEST(DoorLocalTest, FirstDepositCreatesTheAccountFiles) {
  DoorNode node;
  node.WriteHost(HostSpec());
  // No account is stored beforehand, so the file, the record and the day's counter all have to
  // come from this one deposit.
  RunResult r = node.RunLocal({"-K"}, "d\r10\re\r");
  EXPECT_EQ(r.code, 0);
  std::vector<AccountRec> all = node.AllAccounts();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Name, "Ann Example");
  EXPECT_EQ(all[0].Balance, 10);
  EXPECT_EQ(all[0].DepositedToday, 10);
}

TEST(DoorLocalTest, PathsNamingTheDirectoryWithoutASlashAreThatDirectory) {
  DoorNode node;
  node.WriteHost(HostSpec());
  AccountRec ann;
  ann.Name = "Ann Example";
  ann.Balance = 5;
  ann.LastUse = UtcDay(0);
  node.StoreAccounts({ann});
  // The path is passed without a slash at its end, so the door has to add one before the file
  // name. The screen line checked below shows the joined path.
  node.SetValue("Paths", "LastUserPath", node.dir().path());
  node.SetValue("Paths", "QuelmData", node.dir().path());
  RunResult r = node.RunLocal({"-K"}, "d\r10\re\r");
  EXPECT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("Finding database: " + node.dir().path() + "/Quelm.Dat\n"), std::string::npos)
      << r.screen;
  std::vector<AccountRec> all = node.AllAccounts();
  ASSERT_EQ(all.size(), 1u);
  // 5 + 10 = 15 shows that the stored account was found through these paths; a new account would
  // hold only 10.
  EXPECT_EQ(all[0].Balance, 15);
  // Joining without a slash would put the file beside the directory, under a name that begins with
  // the directory's own name.
  EXPECT_FALSE(testing::PathExists(node.dir().path() + "QUELM.DAT"));
}

TEST(DoorLocalTest, NamesDifferingInCaseAreTwoAccounts) {
  DoorNode node;
  node.WriteHost(HostSpec());
  AccountRec other;
  other.Name = "ann example";
  other.Balance = 99;
  other.LastUse = UtcDay(0);
  node.StoreAccounts({other});
  RunResult r = node.RunLocal({"-K"}, "d\r10\re\r");
  EXPECT_EQ(r.code, 0);
  std::vector<AccountRec> all = node.AllAccounts();
  ASSERT_EQ(all.size(), 2u);
  // The new account comes first although the other was stored earlier, in line with byte order,
  // where a capital A sorts before a small a. The other balance must stay at 99.
  EXPECT_EQ(all[0].Name, "Ann Example");
  EXPECT_EQ(all[0].Balance, 10);
  EXPECT_EQ(all[1].Balance, 99);
}

TEST(DoorLocalTest, LocalCallerGoneAfterADepositWritesNothing) {
  DoorNode node;
  node.WriteHost(HostSpec());
  const std::string host = node.HostBytes();
  // The script stops after the deposit without an exit key, so the input runs out at the menu and
  // counts as a lost carrier, with code 99.
  RunResult r = node.RunLocal({"-K"}, "d\r10\r");
  EXPECT_EQ(r.code, 99);
  EXPECT_NE(r.screen.find("Carrier Lost - Exiting[99]\n"), std::string::npos);
  EXPECT_FALSE(PathExists(node.Path("QUELM.DAT")));
  EXPECT_EQ(node.HostBytes(), host);
  const std::string log = node.Log();
  // The deposit is logged when it is accepted, but the account and the host record are written
  // only on a proper exit. A log line alone is therefore no proof that minutes were stored.
  EXPECT_NE(log.find("Deposited 10 mins into account"), std::string::npos);
  EXPECT_EQ(log.find("END Quelm"), std::string::npos);
}

TEST(DoorLocalTest, SecondLanguage) {
  DoorNode node;
  HostSpec h;
  h.language = 1;
  node.WriteHost(h);
  // The letters follow the language: e deposits here, though it exits in English, and z exits. A
  // run that read e as exit would end before the 3, and one that did not know z would run out of
  // input and return 99.
  RunResult r = node.RunLocal({"-K"}, "e\r3\rh\r\rz\r");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.screen.find("Language : Deutsch\n"), std::string::npos);
  EXPECT_NE(r.screen.find("Quelm Zeitbank:"), std::string::npos);
  EXPECT_NE(r.screen.find("Guthaben auf Ihrem Konto"), std::string::npos);
  EXPECT_NE(r.screen.find("Weiter mit"), std::string::npos);
  EXPECT_NE(r.screen.find("3 Minuten eingezahlt. Danke!"), std::string::npos);
}

}  // namespace
}  // namespace quelm
