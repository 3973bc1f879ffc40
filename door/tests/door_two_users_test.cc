// A purge run as root on the account files of a BBS whose doors run as
// another user (nobody): the doors still get their turns between its
// erasures, though the flag file they wait for is root's and theirs is not
// root's to mark. No door may run out its ten seconds; the longest wait of a
// door is printed (a figure, not a limit).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "door/tests/door_fixture.h"
#include "testing/program_runner.h"

namespace quelm::testing {
namespace {

constexpr uid_t kServiceUser = 65534;  // nobody
constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr int kAccounts = 20000;
constexpr int kErased = 2000;
constexpr int kNodes = 4;

StoreDateTime DaysAgo(int days) {
  const time_t t = time(nullptr) - static_cast<time_t>(days) * 86400;
  struct tm local;
  localtime_r(&t, &local);
  StoreDateTime d;
  d.Year = static_cast<uint16_t>(local.tm_year + 1900);
  d.Month = static_cast<uint16_t>(local.tm_mon + 1);
  d.Day = static_cast<uint16_t>(local.tm_mday);
  d.Hour = 12;
  return d;
}

// One caller's call on a node as the service user: a minute deposited, then
// Exit. The exit code and the seconds from start to end.
struct Call {
  int code = -1;
  double seconds = 0;
};

Call DoorCall(DoorNode& node, const std::string& door, int task) {
  ProgramOptions o = node.Options({});
  o.path = kSetpriv;
  o.args = {"--reuid=" + std::to_string(kServiceUser), "--regid=" + std::to_string(kServiceUser), "--clear-groups",
            door, "-K", "-T" + std::to_string(task)};
  o.terminal = false;
  o.guard_ms = 60000;
  const auto start = std::chrono::steady_clock::now();
  ProgramUnderTest p;
  Call call;
  if (!p.Start(o)) return call;
  p.TypeKeys("d\r1\re\r");
  p.CloseKeyboard();
  call.code = p.WaitExit();
  call.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (call.code != 0) std::printf("task %d ended with %d:\n%s%s\n", task, call.code, p.screen().c_str(), p.stderr_output().c_str());
  return call;
}

TEST(DoorTwoUsersTest, ARootPurgeGivesTheServiceUsersDoorsTheirTurns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the purge as root and the doors as nobody";
  if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " is missing (util-linux)";
  DoorNode node;
  std::vector<AccountRec> accounts;
  for (int i = 0; i < kAccounts; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Member %05d", i);
    AccountRec a;
    a.Name = name;
    // The stale ones spread evenly over the name order.
    a.LastUse = DaysAgo(i % (kAccounts / kErased) == 0 ? 400 : 2);
    a.Balance = i % 50;
    accounts.push_back(a);
  }
  node.StoreAccounts(accounts);
  for (int task = 1; task <= kNodes; ++task) {
    HostSpec h;
    h.name = "Caller " + std::to_string(task);
    node.WriteHost(h, static_cast<uint8_t>(task));
  }
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  // The door where the service user may run it, and everything of the BBS
  // the service user's.
  const std::string door = node.Path("quelm");
  std::filesystem::copy_file(BuiltProgram("quelm"), door);
  ASSERT_EQ(chmod(door.c_str(), 0755), 0);
  for (const auto& entry : std::filesystem::directory_iterator(node.dir().path())) {
    ASSERT_EQ(chown(entry.path().c_str(), kServiceUser, kServiceUser), 0) << entry.path();
  }
  ASSERT_EQ(chown(node.dir().path().c_str(), kServiceUser, kServiceUser), 0);

  // The quickest call, with nobody else at the files.
  double quickest = 1e9;
  for (int i = 0; i < 5; ++i) {
    const Call call = DoorCall(node, door, 1 + i % kNodes);
    ASSERT_EQ(call.code, 0);
    quickest = std::min(quickest, call.seconds);
  }

  std::atomic<bool> purge_done{false};
  std::mutex mu;
  std::vector<Call> calls;
  std::vector<std::thread> nodes;
  for (int task = 1; task <= kNodes; ++task) {
    nodes.emplace_back([&, task] {
      while (!purge_done) {
        const Call call = DoorCall(node, door, task);
        std::lock_guard<std::mutex> lock(mu);
        calls.push_back(call);
      }
    });
  }
  ProgramOptions o = node.Options({});
  o.path = BuiltProgram("qmpurge");
  o.terminal = false;
  o.guard_ms = 3600000;
  const auto start = std::chrono::steady_clock::now();
  ProgramUnderTest purge;
  ASSERT_TRUE(purge.Start(o)) << purge.error();
  const int purge_code = purge.WaitExit();
  const double purge_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  purge_done = true;
  for (std::thread& t : nodes) t.join();

  EXPECT_EQ(purge_code, 0) << purge.screen() << purge.stderr_output();
  EXPECT_NE(purge.screen().find("Erased " + std::to_string(kErased) + " accounts"), std::string::npos)
      << purge.screen();
  double longest = 0;
  int waited = 0, timed_out = 0;
  for (const Call& call : calls) {
    longest = std::max(longest, call.seconds - quickest);
    waited += call.seconds - quickest >= 0.05;
    timed_out += call.code == 10;
    EXPECT_EQ(call.code, 0);
  }
  EXPECT_EQ(timed_out, 0);
  EXPECT_FALSE(calls.empty());
  std::printf("purge as root: %d accounts, %d erased, %.1f s; %zu calls of %d service-user nodes meanwhile, "
              "%d waited, none timed out; longest wait %.2f s (quickest call %.3f s)\n",
              kAccounts, kErased, purge_seconds, calls.size(), kNodes, waited, longest, quickest);
  RecordProperty("longest_wait_ms", static_cast<int>(longest * 1000));
}

}  // namespace
}  // namespace quelm::testing
