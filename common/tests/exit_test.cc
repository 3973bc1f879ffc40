/*
 * Checks how a program ends and how its console lines look on standard error. The exit tests run
 * each call in a child process through EXPECT_EXIT, because the call ends the process, and compare
 * both the exit code and the text on standard error. The console tests call the function directly
 * and read what the fake platform kept in err, with the clock set beforehand so that the time in
 * the prefix is known.
 */
#include "common/exit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "common/clock.h"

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
  // With no lines given, nothing at all is written, not even an empty line.
  EXPECT_EXIT(ExitProgram(os, 0), ::testing::ExitedWithCode(0), Exactly(""));
}

TEST(FailInputOutputTest, NamesFileAndReason) {
  FakePlatform os(Output::kOnStderr);
  EXPECT_EXIT(FailInputOutput(os, "/bbs/Lastus01.Dat", ENOSPC), ::testing::ExitedWithCode(ENOSPC),
              Exactly("Input/output error on /bbs/Lastus01.Dat: No space left on device - Exiting [28]\n"));
  // The fourth argument replaces the error number as exit code, while the reason still comes from
  // the error: ENOENT is 2, yet the program exits with 105.
  EXPECT_EXIT(FailInputOutput(os, "/bbs/NODE1.LOG", ENOENT, 105), ::testing::ExitedWithCode(105),
              Exactly("Input/output error on /bbs/NODE1.LOG: No such file or directory - Exiting [105]\n"));
}

TEST(FailInputOutputTest, NeverReportsSuccess) {
  FakePlatform os(Output::kOnStderr);
  // An error number of 0 would otherwise become exit code 0, which a caller reads as success; it
  // is reported as EIO, 5, instead.
  EXPECT_EXIT(FailInputOutput(os, "x", 0), ::testing::ExitedWithCode(EIO), "Exiting \\[5\\]");
}

class BrokenConsole : public FakePlatform {
 public:
  BrokenConsole() : FakePlatform(Output::kOnStderr) {}
  // Fails without writing anything, so the report expected below has to reach standard error by
  // another way than PutConsole.
  int PutConsole(const std::string&) override { return EIO; }
};

TEST(WriteConsoleLineTest, FailedWriteEndsTheProgram) {
  BrokenConsole os;
  EXPECT_EXIT(WriteConsoleLine(os, "Setting up FOSSIL"), ::testing::ExitedWithCode(EIO),
              Exactly("Input/output error on the console: Input/output error - Exiting [5]\n"));
}

// Console lines in a shared log: the UTC time on the platform's clock, the
// program, its process and its task begin every line, empty ones too.
TEST(ConsoleOnStderrTest, EachLineInALogBeginsWithTimeProgramProcessAndTask) {
  FakePlatform os;
  os.stderr_sink = FakePlatform::Sink::kKeep;
  os.utc_seconds = DateToSeconds(2027, 1, 5, 4, 31, 27);
  const std::string pid = std::to_string(getpid());
  struct Case {
    ConsoleSource source;
    std::string bytes, written;
  };
  // The prefix belongs to a line, not to a call: the leading newline in the second case gives two
  // prefixes, and empty bytes give none.
  const Case kCases[] = {
      {{"quelm", 1}, "Setting up FOSSIL\n", "2027-01-05 04:31:27 quelm[" + pid + "] task 1: Setting up FOSSIL\n"},
      {{"quelm", 255},
       "\nReading q.ini\n",
       "2027-01-05 04:31:27 quelm[" + pid + "] task 255: \n2027-01-05 04:31:27 quelm[" + pid +
           "] task 255: Reading q.ini\n"},
      {{"qmtool", 0}, "Record Store Error\n", "2027-01-05 04:31:27 qmtool[" + pid + "] task 0: Record Store Error\n"},
      {{"quelm", 1}, "", ""},
  };
  for (const Case& c : kCases) {
    // The cases share one platform, whose err would otherwise still hold the previous case's
    // output.
    os.err.clear();
    EXPECT_EQ(PutConsoleOnStderr(os, c.source, c.bytes), 0);
    EXPECT_EQ(os.err, c.written) << c.bytes;
  }
  EXPECT_EQ(ConsoleLinePrefix(os, {"quelm", 7}), "2027-01-05 04:31:27 quelm[" + pid + "] task 7: ");
}

// The sysop watching a terminal sees the lines as they are.
TEST(ConsoleOnStderrTest, ATerminalGetsTheLinesAsTheyAre) {
  FakePlatform os;
  os.stderr_sink = FakePlatform::Sink::kKeep;
  os.stderr_terminal = true;
  os.utc_seconds = DateToSeconds(2027, 1, 5, 4, 31, 27);
  EXPECT_EQ(PutConsoleOnStderr(os, {"quelm", 1}, "Setting up FOSSIL\nReading q.ini\n"), 0);
  EXPECT_EQ(os.err, "Setting up FOSSIL\nReading q.ini\n");
}

}  // namespace
}  // namespace quelm
