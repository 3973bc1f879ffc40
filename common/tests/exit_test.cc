/*
 * Checks the ways a program ends: with lines of its own, with an input/output error on a named
 * file, or because the console cannot be written. Each ending runs in a child process, whose exit
 * code and error output are compared.
 */
#include "common/exit.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::Exactly;

TEST(ExitProgramTest, WritesLinesThenExits) {
  FakePlatform os(Output::kOnStderr);
  EXPECT_EXIT(ExitProgram(os, 10, {"Error - Could not find [Paths] in q.ini", "Exiting - [10]"}),
              ::testing::ExitedWithCode(10),
              Exactly("Error - Could not find [Paths] in q.ini\nExiting - [10]\n"));
  EXPECT_EXIT(ExitProgram(os, 0), ::testing::ExitedWithCode(0), Exactly(""));
}

TEST(FailInputOutputTest, NamesFileAndReason) {
  FakePlatform os(Output::kOnStderr);
  EXPECT_EXIT(FailInputOutput(os, "/bbs/Lastus01.Dat", ENOSPC), ::testing::ExitedWithCode(ENOSPC),
              Exactly("Input/output error on /bbs/Lastus01.Dat: No space left on device - Exiting [28]\n"));
  // A fourth argument replaces the error number as exit code and in the brackets, but the reason
  // still comes from ENOENT.
  EXPECT_EXIT(FailInputOutput(os, "/bbs/NODE1.LOG", ENOENT, 105), ::testing::ExitedWithCode(105),
              Exactly("Input/output error on /bbs/NODE1.LOG: No such file or directory - Exiting [105]\n"));
}

// Error number 0 would make the exit look like success, so EIO, 5, takes its place.
TEST(FailInputOutputTest, NeverReportsSuccess) {
  FakePlatform os(Output::kOnStderr);
  EXPECT_EXIT(FailInputOutput(os, "x", 0), ::testing::ExitedWithCode(EIO), "Exiting \\[5\\]");
}

class BrokenConsole : public FakePlatform {
 public:
  BrokenConsole() : FakePlatform(Output::kOnStderr) {}
  int PutConsole(const std::string&) override { return EIO; }
};

// PutConsole fails on every call here, so the message must reach the error output by another way.
TEST(WriteConsoleLineTest, FailedWriteEndsTheProgram) {
  BrokenConsole os;
  EXPECT_EXIT(WriteConsoleLine(os, "Setting up FOSSIL"), ::testing::ExitedWithCode(EIO),
              Exactly("Input/output error on the console: Input/output error - Exiting [5]\n"));
}

}  // namespace
}  // namespace quelm
