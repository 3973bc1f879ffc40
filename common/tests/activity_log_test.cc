/*
 * Tests the log lines that AppendLog writes and ReadLogLineHead takes apart, against the exact
 * bytes of files in a temporary directory. The fake platform's clock is set before an append, so
 * the time stamps are known in advance. LogLine is tested alone and as the input of
 * ReadLogLineHead, which ties writer and reader to one format. A log that cannot be created ends
 * the program, so that case runs as a death test.
 */
#include "common/activity_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::Exactly;

TEST(AppendLogTest, CreatesThenAppendsLines) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string log = dir / "NODE1.LOG";
  // Of these fields the year, the 42 and the last one leave no trace in the expected line.
  os.clock = {2024, 1, 1, 9, 5, 3, 42, 1};
  AppendLog(os, log, kDoorLogId, "Deposited 10 mins into account");
  // This date is earlier than the first line's: lines stand in the order of the calls, not of
  // their times.
  os.clock = {2023, 12, 31, 23, 59, 59, 99, 0};
  // The lower-case name reaches NODE1.LOG, and an empty text still leaves the blank after QMPG.
  AppendLog(os, dir / "node1.log", kPurgeLogId, "");
  EXPECT_EQ(testing::ReadFileBytes(log),
            "E 01 Jan 09:05:03 QLMK Deposited 10 mins into account\r\n"
            "E 31 Dec 23:59:59 QMPG \r\n");
}

TEST(AppendLogTest, KeepsWhatOthersWrote) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string log = dir / "BBS.LOG";
  testing::WriteFileBytes(log, "+ 05 Jan 14:00:00 OPUS Caller on line\r\n");
  os.clock = {2024, 7, 5, 14, 3, 7, 0, 5};
  AppendLog(os, log, kDoorLogId, "END Quelm 2.00");
  EXPECT_EQ(testing::ReadFileBytes(log),
            "+ 05 Jan 14:00:00 OPUS Caller on line\r\nE 05 Jul 14:03:07 QLMK END Quelm 2.00\r\n");
}

TEST(AppendLogTest, MonthNames) {
  const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    LocalDateTime when{2024, month, 10, 0, 0, 0, 0, 0};
    EXPECT_EQ(LogLine(when, kDoorLogId, "x"), std::string("E 10 ") + kNames[month - 1] + " 00:00:00 QLMK x");
  }
}

TEST(ReadLogLineHeadTest, GivesBackWhatLogLineWrote) {
  for (int month = 1; month <= 12; ++month) {
    // Days 2 to 24 differ from the month each time, so a swap of the two fields cannot pass.
    const LocalDateTime when{2024, month, month * 2, 23, 59, 7, 0, 0};
    LogLineHead head;
    ASSERT_TRUE(ReadLogLineHead(LogLine(when, kDoorLogId, "Withdrew 5 mins from account"), &head)) << month;
    EXPECT_EQ(head.day, month * 2);
    EXPECT_EQ(head.month, month);
    // One number checks three fields: 23 * 10000 + 59 * 100 + 7 = 235907.
    EXPECT_EQ(head.hour * 10000 + head.minute * 100 + head.second, 235907);
    EXPECT_EQ(head.text, "QLMK Withdrew 5 mins from account");
  }
}

TEST(ReadLogLineHeadTest, RefusesLinesOfAnotherShape) {
  const char* const kLines[] = {
      "",
      "E 05 Jan 14:03:07",           // no blank after the time
      "E 5 Jan 14:03:07 QLMK x",     // one digit
      "E 05 Jna 14:03:07 QLMK x",    // no month
      "E 00 Jan 14:03:07 QLMK x",    // day 0
      "E 32 Jan 14:03:07 QLMK x",    // day 32
      "E 05 Jan 24:03:07 QLMK x",    // hour 24
      "E 05 Jan 14:60:07 QLMK x",    // minute 60
      "+ 05 Jan 14:03:07 OPUS x",    // another mark
      "E 05 Jan 14-03-07 QLMK x",
  };
  for (const char* line : kLines) {
    LogLineHead head;
    EXPECT_FALSE(ReadLogLineHead(line, &head)) << line;
  }
  // The text may be empty as long as the blank after the time is there.
  LogLineHead head;
  EXPECT_TRUE(ReadLogLineHead("E 31 Dec 00:00:00 ", &head));
  EXPECT_EQ(head.text, "");
}

TEST(AppendLogTest, ControlCharactersCannotForgeLines) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string log = dir / "NODE1.LOG";
  os.clock = {2024, 1, 1, 9, 5, 3, 0, 1};
  // The length 69 is given because the text holds a NUL; without it the string would end there and
  // the last words would be lost.
  AppendLog(os, log, kDoorLogId,
            std::string("Eve\r\nE 01 Jan 09:05:03 QLMK Deposited 999 mins\x1b]0;x\x07\x7f\x00 entering Quelm", 69));
  // Byte 0x81 lies above ASCII and is kept, while each control character and 0x7F above became one
  // question mark.
  AppendLog(os, log, kDoorLogId, "M\x81ller entering Quelm");
  EXPECT_EQ(testing::ReadFileBytes(log),
            "E 01 Jan 09:05:03 QLMK Eve??E 01 Jan 09:05:03 QLMK Deposited 999 mins?]0;x??? entering Quelm\r\n"
            "E 01 Jan 09:05:03 QLMK M\x81ller entering Quelm\r\n");
}

TEST(AppendLogTest, LogThatCannotBeCreatedEndsWithCode105) {
  testing::TempDir dir;
  // A directory under the log's name makes the open fail with the second reason below.
  mkdir((dir / "ISDIR.LOG").c_str(), 0755);
  struct Case {
    std::string log;
    const char* reason;
    std::string detail;  // what the console's detail line adds to the reason
  };
  const Case kCases[] = {
      {dir / "missing/NODE1.LOG", "No such file or directory", " (there is no directory " + (dir / "missing") + ")"},
      {dir / "ISDIR.LOG", "Is a directory", ""}};
  for (const Case& c : kCases) {
    FakePlatform os(Output::kOnStderr);
    EXPECT_EXIT(AppendLog(os, c.log, kDoorLogId, "x"), ::testing::ExitedWithCode(105),
                Exactly("Cannot create file - " + c.log + "\n  " + c.log + ": " + c.reason + c.detail +
                        "\nInput/output error on " + c.log + ": " + c.reason + " - Exiting [105]\n"))
        << c.log;
  }
}

}  // namespace
}  // namespace quelm
