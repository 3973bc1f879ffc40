// The built door and its task's file: a second door on a task that a running
// door holds ends with exit code 10 and changes nothing; a task file left by
// a door that is gone is taken at once.
#include <gtest/gtest.h>

#include "door/tests/door_fixture.h"

namespace quelm {
namespace {

using testing::DoorNode;
using testing::HostSpec;
using testing::ProgramOptions;
using testing::ProgramUnderTest;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::WriteFileBytes;

TEST(DoorTaskTest, ASecondDoorOnAHeldTaskEndsWithCode10AndTheFirstsDepositStands) {
  DoorNode node;
  node.WriteHost(HostSpec(), 1);
  WriteFileBytes(node.Path("quelm.ini"), node.ini());
  ProgramOptions first_options = node.Options({"-K", "-T1"});
  first_options.terminal = false;
  ProgramUnderTest first;
  ASSERT_TRUE(first.Start(first_options)) << first.error();
  ASSERT_TRUE(first.WaitForScreen("Select:"));
  first.TypeKeys("d\r5\r");
  ASSERT_TRUE(first.WaitForScreen("5 minutes deposited"));
  const std::string host_before = node.HostBytes(1);
  const std::string log_before = node.Log(1);

  // The same task again, as a BBS that started a node twice: it waits its
  // ten seconds for the task, then ends before it reads or writes anything.
  ProgramOptions second_options = node.Options({"-K", "-T1"});
  second_options.terminal = false;
  second_options.guard_ms = 30000;
  ProgramUnderTest second;
  ASSERT_TRUE(second.Start(second_options)) << second.error();
  second.TypeKeys("d\r7\re\r");
  second.CloseKeyboard();
  EXPECT_EQ(second.WaitExit(), 10) << second.screen() << second.stderr_output();
  EXPECT_NE(second.screen().find("Task 01 is in use by another door - Exiting [10]\n  " + node.Path("QUELM01.TSK") +
                                 ": held by quelm 1 " + std::to_string(first.pid()) + "\n"),
            std::string::npos)
      << second.screen();
  EXPECT_EQ(second.screen().find("Lastus01"), std::string::npos)
      << "the second door read no last-user record:\n" << second.screen();
  EXPECT_EQ(node.HostBytes(1), host_before);
  EXPECT_EQ(node.Log(1), log_before);

  first.TypeKeys("e\r");
  first.CloseKeyboard();
  EXPECT_EQ(first.WaitExit(), 0) << first.screen();
  AccountRec account;
  ASSERT_TRUE(node.ReadAccount("Ann Example", &account));
  EXPECT_EQ(account.Balance, 5);
  EXPECT_EQ(testing::Count(node.Log(1), "entering Quelm"), 1u);
  // The file stays, with the line of the door that held it last.
  EXPECT_EQ(ReadFileBytes(node.Path("QUELM01.TSK")), "quelm 1 " + std::to_string(first.pid()) + "\r\n");
}

TEST(DoorTaskTest, ATaskFileLeftByADoorThatIsGoneIsTakenAtOnce) {
  DoorNode node;
  node.WriteHost(HostSpec());
  WriteFileBytes(node.Path("QUELM00.TSK"), "quelm 0 999999\r\n");
  RunResult r = node.RunLocal({"-K"}, "d\r5\re\r");
  EXPECT_EQ(r.code, 0) << r.screen << r.err;
  const std::string line = ReadFileBytes(node.Path("QUELM00.TSK"));
  EXPECT_EQ(line.rfind("quelm 0 ", 0), 0u) << line;
  EXPECT_EQ(line.find("999999"), std::string::npos) << line;
  AccountRec account;
  ASSERT_TRUE(node.ReadAccount("Ann Example", &account));
  EXPECT_EQ(account.Balance, 5);
}

}  // namespace
}  // namespace quelm
