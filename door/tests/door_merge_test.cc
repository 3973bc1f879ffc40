// The write-back adds the call's own deposits and withdrawals to the account
// as the files hold it then: what the sysop or another call of the same
// caller wrote meanwhile stays. And what a call may change at all: a record
// of a call long over, a balance at its limit.
#include <gtest/gtest.h>

#include <memory>

#include "common/coding.h"
#include "door/tests/door_fixture.h"

namespace quelm {
namespace {

using testing::Account;
using testing::BuiltProgram;
using testing::DoorNode;
using testing::HostSpec;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::ReadFileBytes;
using testing::RunPlan;
using testing::RunResult;
using testing::WriteFileBytes;

// A door at its menu on the task, the keyboard still open.
std::unique_ptr<ProgramUnderTest> DoorAtMenu(const DoorNode& node, int task) {
  ProgramOptions o = node.Options({"-K", "-T" + std::to_string(task)});
  o.terminal = false;
  auto door = std::make_unique<ProgramUnderTest>();
  if (!door->Start(o) || !door->WaitForScreen("Select:")) return nullptr;
  return door;
}

int EndDoor(ProgramUnderTest& door, const std::string& keys) {
  door.TypeKeys(keys + "e\r");
  door.CloseKeyboard();
  return door.WaitExit();
}

// qmtool on the node's configuration, run to its end.
int RunTool(const DoorNode& node, const std::vector<std::string>& args) {
  ProgramOptions o = node.Options(args);
  o.path = BuiltProgram("qmtool");
  o.terminal = false;
  return testing::RunToEnd(o, RunPlan{}).exit_code;
}

struct SysopCase {
  const char* name;
  std::vector<std::string> tool;  // what the sysop runs while the caller is at the menu
  std::string keys;               // the caller's transaction
  bool present;                   // the account afterwards
  int32_t balance;
  int16_t deposited, withdrawn;
};

TEST(DoorMergeTest, WhatTheSysopChangesDuringACallStays) {
  const SysopCase kCases[] = {
      {"set, then a deposit", {"set", "Ann Example", "500"}, "d\r5\r", true, 505, 5, 0},
      {"set, then a withdrawal", {"set", "Ann Example", "200"}, "w\r30\r", true, 170, 0, 30},
      {"lowered below the withdrawal: 0, never negative", {"set", "Ann Example", "10"}, "w\r30\r", true, 0, 0, 30},
      {"deleted, then a deposit: the door's copy", {"delete", "Ann Example"}, "d\r5\r", true, 105, 5, 0},
      {"set, and the call changes nothing", {"set", "Ann Example", "500"}, "", true, 500, 0, 0},
  };
  for (const SysopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    WriteFileBytes(node.Path("quelm.ini"), node.ini());
    node.WriteHost(HostSpec{});
    node.StoreAccounts({Account("Ann Example", 100)});
    auto door = DoorAtMenu(node, 0);
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(RunTool(node, c.tool), 0);
    ASSERT_EQ(EndDoor(*door, c.keys), 0) << door->screen();
    AccountRec after;
    ASSERT_EQ(node.ReadAccount("Ann Example", &after), c.present);
    EXPECT_EQ(after.Balance, c.balance);
    EXPECT_EQ(after.DepositedToday, c.deposited);
    EXPECT_EQ(after.WithdrawnToday, c.withdrawn);
  }
}

TEST(DoorMergeTest, TwoCallsOfOneCallerBothCount) {
  struct Case {
    const char* name;
    std::vector<AccountRec> before;
    int32_t balance;
    size_t accounts;
  };
  const Case kCases[] = {
      {"a caller with an account", {Account("Ann Example", 100)}, 112, 1},
      {"a new caller: one account with both deposits", {Account("Someone Else", 1)}, 12, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    WriteFileBytes(node.Path("quelm.ini"), node.ini());
    node.WriteHost(HostSpec{}, 1);
    node.WriteHost(HostSpec{}, 2);
    node.StoreAccounts(c.before);
    auto first = DoorAtMenu(node, 1);
    auto second = DoorAtMenu(node, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(EndDoor(*first, "d\r5\r"), 0) << first->screen();
    ASSERT_EQ(EndDoor(*second, "d\r7\r"), 0) << second->screen();
    AccountRec after;
    ASSERT_TRUE(node.ReadAccount("Ann Example", &after));
    EXPECT_EQ(after.Balance, c.balance);
    EXPECT_EQ(after.DepositedToday, 12);
    EXPECT_EQ(node.AllAccounts().size(), c.accounts);
  }
}

TEST(DoorMergeTest, ARecordOfACallLongOverIsRefused) {
  struct Case {
    const char* name;
    int minutes;  // the call's end, from now
    int code;
  };
  const Case kCases[] = {
      {"ended two days ago", -2 * 24 * 60, 2},
      {"ended 12 hours and 2 minutes ago", -(12 * 60 + 2), 2},
      {"ended an hour ago: comes in with no time left", -60, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    HostSpec h;
    h.minutes = c.minutes;
    node.WriteHost(h);
    node.StoreAccounts({Account("Ann Example", 100)});
    const std::string host_before = node.HostBytes();
    const RunResult r = node.RunLocal({"-K", "-T0"}, "w\r20\re\r");
    ASSERT_EQ(r.code, c.code) << r.screen << r.err;
    AccountRec after;
    ASSERT_TRUE(node.ReadAccount("Ann Example", &after));
    if (c.code == 2) {
      EXPECT_NE(r.screen.find("Lastus00.Dat is of a call that has ended - exiting [2]\n"), std::string::npos)
          << r.screen;
      EXPECT_NE(r.screen.find(node.Path("Lastus00.Dat") + ": the call ended "), std::string::npos) << r.screen;
      EXPECT_NE(r.screen.find(" UTC\n"), std::string::npos) << r.screen;
      EXPECT_NE(node.Log().find("./Lastus00.Dat is of a call that has ended"), std::string::npos) << node.Log();
      EXPECT_NE(node.Log().find("Exiting [2]"), std::string::npos);
      EXPECT_EQ(after.Balance, 100);
      EXPECT_EQ(node.HostBytes(), host_before);
    } else {
      // The 20 minutes went into the call.
      EXPECT_EQ(after.Balance, 80);
      const std::string host_after = node.HostBytes();
      auto at16 = [](const std::string& b) {
        return DecodeFixed16(reinterpret_cast<const uint8_t*>(&b[HostUserRec::kCallMinutesAt]));
      };
      auto at32 = [](const std::string& b) {
        return DecodeFixed32(reinterpret_cast<const uint8_t*>(&b[HostUserRec::kCallEndTimeAt]));
      };
      EXPECT_EQ(static_cast<uint16_t>(at16(host_after) - at16(host_before)), 20);
      EXPECT_EQ(at32(host_after) - at32(host_before), 20u * 60u);
    }
  }
}

TEST(DoorMergeTest, ARecordWithoutACallersNameIsRefused) {
  DoorNode node;
  HostSpec h;
  h.name = "";
  node.WriteHost(h);
  node.StoreAccounts({Account("Ann Example", 100)});
  const RunResult r = node.RunLocal({"-K", "-T0"}, "d\r5\re\r");
  EXPECT_EQ(r.code, 2) << r.screen;
  EXPECT_NE(r.screen.find("Lastus00.Dat names no caller - exiting [2]\n"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find(": the caller's name is empty\n"), std::string::npos) << r.screen;
  EXPECT_EQ(node.AllAccounts().size(), 1u);
}

TEST(DoorMergeTest, ABalanceNeverPassesTheLargestNumber) {
  DoorNode node;
  node.SetValue("MaxBalance", "Normal", "2147483647");
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  node.WriteHost(HostSpec{});
  node.StoreAccounts({Account("Ann Example", 2147483640)});
  RunResult r = node.RunLocal({"-K", "-T0"}, "d\r8\rd\r7\re\r");
  ASSERT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("(0-7)? "), std::string::npos) << r.screen;
  AccountRec after;
  ASSERT_TRUE(node.ReadAccount("Ann Example", &after));
  EXPECT_EQ(after.Balance, 2147483647);
  EXPECT_EQ(after.DepositedToday, 7);

  // Raised to the limit during the call: the deposit still stores the limit.
  node.StoreAccounts({Account("Ann Example", 2147483000)});
  auto door = DoorAtMenu(node, 0);
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(RunTool(node, {"set", "Ann Example", "2147483647"}), 0);
  ASSERT_EQ(EndDoor(*door, "d\r20\r"), 0) << door->screen();
  ASSERT_TRUE(node.ReadAccount("Ann Example", &after));
  EXPECT_EQ(after.Balance, 2147483647);
}

}  // namespace
}  // namespace quelm
