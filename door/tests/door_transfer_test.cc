// Transfers between callers ([Options] Transfers=Yes): each answer, the
// menus and help with the entry, a lost carrier after a transfer, and four
// doors giving in a ring while the sysop sets balances.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "door/tests/door_fixture.h"

// Cases leave trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quelm {
namespace {

using testing::Account;
using testing::BuiltProgram;
using testing::Count;
using testing::DoorNode;
using testing::HostSpec;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::RunPlan;
using testing::RunResult;
using testing::WriteFileBytes;

// A missing account gives -1, so a lost record fails a balance check just as a wrong sum does.
int32_t BalanceOf(const DoorNode& node, const std::string& name) {
  AccountRec a;
  return node.ReadAccount(name, &a) ? a.Balance : -1;
}

void EnableTransfers(DoorNode& node) { node.SetValue("Options", "Transfers", "yes"); }

// The default balances are the ones EveryAnswer stores, so a case that is refused leaves them out
// and thereby claims that nobody's minutes moved. An accepted one lists all three: 30 minutes to
// Bob make 70, 80 and 10.
struct TransferCase {
  const char* name;
  std::string keys;      // after the menu's "t"
  std::string expected;  // on the screen afterwards
  int32_t ann = 100;     // balances afterwards
  int32_t bob = 50;
  int32_t carl = 10;
  std::string log;       // a line the log holds ("" none)
};

TEST(DoorTransferTest, EveryAnswer) {
  const TransferCase kCases[] = {
      {"no account of that name", "Nobody Here\r", "No caller of that name has an account."},
      {"names that differ only in case are several", "dana\r", "No caller of that name has an account."},
      {"an empty name", "\r", "No caller of that name has an account."},
      {"the caller's own name", "Ann Example\r", "You cannot transfer to yourself."},
      {"the caller's own name in other letters", "ANN EXAMPLE\r", "You cannot transfer to yourself."},
      {"a bad number", "Bob Example\rx\r", "That is not a number of minutes."},
      {"more than the day's limit", "Bob Example\r31\r", "That is more than today's limit allows."},
      {"exactly the allowance", "Bob Example\r30\r", "30 minutes transferred.", 70, 80, 10,
       "Transferred 30 mins to Bob Example"},
      {"the name in other letters", "CARL SMITH\r5\r", "5 minutes transferred.", 95, 50, 15,
       "Transferred 5 mins to Carl Smith"},
      {"the recipient's room below MaxBalance", "Full Fran\r11\r", "That is more than today's limit allows."},
      {"0 minutes", "Bob Example\r0\r", "0 minutes transferred.", 100, 50, 10, "Transferred 0 mins to Bob Example"},
  };
  for (const TransferCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    EnableTransfers(node);
    node.WriteHost(HostSpec{});
    // Dana and DANA are both there so that "dana" fits two records and neither of them exactly.
    // Full Fran has room for 10 minutes, which makes 11 too many although it is within the day's
    // 30.
    node.StoreAccounts({Account("Ann Example", 100), Account("Bob Example", 50), Account("Carl Smith", 10),
                        Account("Dana", 1), Account("DANA", 2), Account("Full Fran", 590)});
    // The last "e" must reach the menu after a refusal too. If the door asked for the name or
    // number again, it would take the "e" as the answer, run out of keys and not end with 0.
    const RunResult r = node.RunLocal({"-K", "-T0"}, "t\r" + c.keys + "e\r");
    ASSERT_EQ(r.code, 0) << r.screen;
    EXPECT_NE(r.screen.find("Transfer to which caller? "), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find(c.expected), std::string::npos) << r.screen;
    EXPECT_EQ(BalanceOf(node, "Ann Example"), c.ann);
    EXPECT_EQ(BalanceOf(node, "Bob Example"), c.bob);
    EXPECT_EQ(BalanceOf(node, "Carl Smith"), c.carl);
    EXPECT_EQ(BalanceOf(node, "Full Fran"), 590);
    // With no log line named, any "Transferred" counts as a hit, and the next check demands that
    // there is none.
    const size_t logged = node.Log().find(c.log.empty() ? "Transferred" : c.log);
    EXPECT_EQ(logged != std::string::npos, !c.log.empty()) << node.Log();
  }
}

TEST(DoorTransferTest, TheAllowanceAndWhatItCounts) {
  DoorNode node;
  EnableTransfers(node);
  node.WriteHost(HostSpec{});
  node.StoreAccounts({Account("Ann Example", 100), Account("Full Fran", 590)});
  // The room below the cap, then the day's limit less what was withdrawn
  // and transferred; the call's own deposit is not the account's yet.
  const RunResult r = node.RunLocal({"-K", "-T0"}, "t\rFull Fran\r10\rw\r5\rd\r20\rt\rFull Fran\r0\re\r");
  ASSERT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("(0-10)? "), std::string::npos) << r.screen;
  // The first gift has brought Fran from 590 to 600, her cap, so the second prompt offers nothing,
  // whatever Ann may still give. 0 is accepted as an answer even then.
  EXPECT_NE(r.screen.find("(0-0)? "), std::string::npos) << r.screen;
  AccountRec ann, fran;
  ASSERT_TRUE(node.ReadAccount("Ann Example", &ann));
  ASSERT_TRUE(node.ReadAccount("Full Fran", &fran));
  EXPECT_EQ(ann.Balance, 100 - 10 - 5 + 20);
  // The 10 minutes given and the 5 withdrawn share one counter, so a gift uses up the giver's
  // withdrawals for the day.
  EXPECT_EQ(ann.WithdrawnToday, 15);
  EXPECT_EQ(ann.DepositedToday, 20);
  EXPECT_EQ(fran.Balance, 600);
  // Minutes received are not a deposit of Fran's and leave her own day's limit alone.
  EXPECT_EQ(fran.DepositedToday, 0);
}

TEST(DoorTransferTest, MenusAndHelpShowTheEntryAfterDeposit) {
  struct Case {
    const char* name;
    uint8_t style;
    std::string shows;
  };
  const Case kCases[] = {
      // The hot key is coloured apart from the rest of the entry.
      {"full menu", 6, "ransfer"},
      {"letters prompt", 4, "W D T E H"},
      {"hot-key bar", 0, "ransfer"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    EnableTransfers(node);
    HostSpec h;
    h.menu_style_bits = c.style;
    node.WriteHost(h);
    // Help, the Enter that leaves the help screen, then Exit.
    const RunResult r = node.RunLocal({"-K", "-T0"}, "h\r\re\r");
    ASSERT_EQ(r.code, 0) << r.screen << r.err;
    // The menu before the help, then the help's entries in their order.
    const size_t help = r.screen.find("Quelm 2.00 Help");
    ASSERT_NE(help, std::string::npos) << r.screen;
    // The search stops at the help's title, because the help names the entries too and would hide
    // a menu without them.
    EXPECT_NE(r.screen.substr(0, help).find(c.shows), std::string::npos) << r.screen;
    const size_t deposit_help = r.screen.find("Moves spare minutes of this call into your account.", help);
    const size_t transfer_help = r.screen.find("Gives minutes of your account to another caller.", help);
    const size_t exit_help = r.screen.find("Leaves the time bank and goes back to the BBS.", help);
    // This one check covers all three finds. A miss gives npos, the largest size_t, so once
    // exit_help is found, the comparisons below fail if either of the other two lines is missing.
    ASSERT_NE(exit_help, std::string::npos) << r.screen;
    EXPECT_LT(deposit_help, transfer_help);
    EXPECT_LT(transfer_help, exit_help);
  }
}

TEST(DoorTransferTest, ALostCarrierAfterATransferKeepsIt) {
  DoorNode node;
  EnableTransfers(node);
  node.WriteHost(HostSpec{});
  node.StoreAccounts({Account("Ann Example", 100), Account("Bob Example", 50)});
  const std::string host_before = node.HostBytes();
  // A deposit, a transfer, then the caller is gone: the deposit goes back to
  // the call, the transfer stays.
  const RunResult r = node.RunLocal({"-K", "-T0"}, "d\r5\rt\rBob Example\r10\r");
  // The keys end without an Exit, which the door takes as a lost carrier.
  EXPECT_EQ(r.code, 99) << r.screen;
  // 100 less the 10 given; 95 would mean that the deposit of 5 had stayed in the account.
  EXPECT_EQ(BalanceOf(node, "Ann Example"), 90);
  EXPECT_EQ(BalanceOf(node, "Bob Example"), 60);
  EXPECT_EQ(node.HostBytes(), host_before);
  EXPECT_NE(node.Log().find("Transferred 10 mins to Bob Example"), std::string::npos);
}

TEST(DoorTransferTest, FourDoorsGivingInARingWhileTheSysopSetsBalances) {
  constexpr int kDoors = 4;
  constexpr int kRounds = 5;
  const std::string names[kDoors] = {"Ring A", "Ring B", "Ring C", "Ring D"};
  DoorNode node;
  EnableTransfers(node);
  // Both limits are far above what the ring can reach, so no gift is refused: a door gives at most
  // 20 minutes a round, 100 in all.
  node.SetValue("MaxWithdraw", "Normal", "30000");
  node.SetValue("MaxBalance", "Normal", "30000");
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  // The sysop's account is outside the ring. Its updates compete for the same files but leave the
  // sums of the four callers predictable.
  std::vector<AccountRec> start = {Account("Sysop Target", 0)};
  for (const std::string& n : names) start.push_back(Account(n, 1000));
  node.StoreAccounts(start);
  int32_t expected[kDoors] = {1000, 1000, 1000, 1000};
  for (int round = 0; round < kRounds; ++round) {
    std::unique_ptr<ProgramUnderTest> doors[kDoors];
    for (int i = 0; i < kDoors; ++i) {
      HostSpec h;
      h.name = names[i];
      node.WriteHost(h, static_cast<uint8_t>(i + 1));
      ProgramOptions o = node.Options({"-K", "-T" + std::to_string(i + 1)});
      o.terminal = false;
      doors[i] = std::make_unique<ProgramUnderTest>();
      ASSERT_TRUE(doors[i]->Start(o));
      // Every door is at its menu before any of them gets a key, so the four calls of a round
      // overlap.
      ASSERT_TRUE(doors[i]->WaitForScreen("Select:"));
    }
    // The main thread leaves node alone from here to the join, so the two threads do not use it at
    // the same time.
    std::thread sysop([&node, round] {
      for (int k = 0; k < 6; ++k) {
        ProgramOptions o = node.Options({"set", "Sysop Target", std::to_string(round * 10 + k)});
        o.path = BuiltProgram("qmtool");
        o.terminal = false;
        testing::RunToEnd(o, RunPlan{});
      }
    });
    for (int i = 0; i < kDoors; ++i) {
      // Between 1 and 20 minutes, different from door to door: 1, 4, 7 and 10 in the first round.
      // A mixed-up gift therefore shows in the balances.
      const int amount = 1 + (round * 7 + i * 3) % 20;
      doors[i]->TypeKeys("t\r" + names[(i + 1) % kDoors] + "\r" + std::to_string(amount) + "\rd\r2\re\r");
      doors[i]->CloseKeyboard();
      // The order of the gifts does not matter to these sums. A door that wrote back a balance it
      // had read earlier would wipe out a neighbour's gift, and the check by name would show it.
      expected[i] += 2 - amount;
      expected[(i + 1) % kDoors] += amount;
    }
    for (int i = 0; i < kDoors; ++i) ASSERT_EQ(doors[i]->WaitExit(), 0) << doors[i]->screen();
    sysop.join();
  }
  int32_t total = 0;
  for (int i = 0; i < kDoors; ++i) {
    EXPECT_EQ(BalanceOf(node, names[i]), expected[i]) << names[i];
    total += BalanceOf(node, names[i]);
    EXPECT_EQ(Count(node.Log(static_cast<uint8_t>(i + 1)), "Transferred "), kRounds);
  }
  // Gifts only move minutes about; the deposits of 2 are all that is added: 4000 + 4 * 5 * 2 =
  // 4040.
  EXPECT_EQ(total, kDoors * 1000 + kDoors * kRounds * 2);
  // The last value set is 4 * 10 + 5 = 45, so the sysop's final update must have got through as
  // well.
  EXPECT_EQ(BalanceOf(node, "Sysop Target"), (kRounds - 1) * 10 + 5);
}

}  // namespace
}  // namespace quelm
