// Four doors on four tasks at once, round after round, against one pair of
// account files: no account loses or gains a minute the logs do not show.
//
// The doors are all inside their menus together, and each one's lookup and
// write-back fall between the others' lookups and write-backs, in an order
// that changes every round. Their visits to the account files are kept from
// meeting here; doors that meet at the flag file are the load test's part,
// and the lock's waits are tested on a fake clock with the flag file itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "door/tests/door_fixture.h"
#include "testing/ledger.h"

namespace quelm {
namespace {

using testing::DoorNode;
using testing::HostSpec;
using testing::PathExists;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::WriteFileBytes;

constexpr int kTasks = 4;
constexpr int kRounds = 25;

TEST(DoorTasksTest, FourDoorsAtOnceKeepEveryMinute) {
  DoorNode node;
  node.SetValue("MaxDeposit", "Normal", "30000");
  node.SetValue("MaxWithdraw", "Normal", "30000");
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  std::mt19937 random(20240601);
  int transactions = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::unique_ptr<ProgramUnderTest> doors[kTasks];
    for (int task = 0; task < kTasks; ++task) {
      HostSpec h;
      // Each task has callers of its own, so no caller is on two nodes at once.
      h.name = "Caller " + std::to_string(task) + (round % 2 == 0 ? "a" : "b");
      node.WriteHost(h, static_cast<uint8_t>(task));
    }
    int order[kTasks] = {0, 1, 2, 3};
    std::shuffle(order, order + kTasks, random);
    for (int task : order) {
      ProgramOptions o = node.Options({"-K", "-T" + std::to_string(task)});
      o.terminal = false;
      doors[task] = std::make_unique<ProgramUnderTest>();
      ASSERT_TRUE(doors[task]->Start(o)) << doors[task]->error();
      // The lookup is over once the menu is up.
      ASSERT_TRUE(doors[task]->WaitForScreen("Select:"));
    }
    for (int task = 0; task < kTasks; ++task) {
      std::string keys;
      const int count = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < count; ++i) {
        keys += (random() % 3 == 0 ? "w\r" : "d\r") + std::to_string(random() % 25) + "\r";
        ++transactions;
      }
      doors[task]->TypeKeys(keys);
    }
    std::shuffle(order, order + kTasks, random);
    for (int task : order) {
      doors[task]->TypeKeys("e\r");
      doors[task]->CloseKeyboard();
      ASSERT_EQ(doors[task]->WaitExit(), 0) << "round " << round << " task " << task << "\n"
                                            << doors[task]->screen();
    }
  }
  EXPECT_FALSE(PathExists(node.Path("Quelm.Flg")));

  // Balances by caller from the logs: the minutes of a call count once its
  // end line shows the write-back happened.
  testing::Ledger ledger;
  for (int task = 0; task < kTasks; ++task) {
    testing::ReadNodeLog(node.Log(static_cast<uint8_t>(task)), task, &ledger);
  }
  for (const std::string& problem : ledger.problems) {
    ASSERT_EQ(problem.find("not a door line"), std::string::npos) << problem;
  }
  std::map<std::string, int> expected;
  for (const auto& [caller, entry] : ledger.callers) {
    if (entry.committed_calls > 0) expected[caller] = static_cast<int>(entry.deposited - entry.withdrawn);
  }
  std::map<std::string, int> stored;
  for (const AccountRec& a : node.AllAccounts()) stored[a.Name] = a.Balance;
  // Callers whose every transaction was refused have no account and no minutes.
  for (auto it = expected.begin(); it != expected.end();) {
    it = (it->second == 0 && stored.count(it->first) == 0) ? expected.erase(it) : std::next(it);
  }
  EXPECT_EQ(stored, expected) << transactions << " transactions asked";
  EXPECT_GE(stored.size(), 6u);
}

}  // namespace
}  // namespace quelm
