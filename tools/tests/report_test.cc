// qmtool report: the figures of a pair with a known spread, the log lines
// counted by day across a year end, and the picture as a renderer reads it.
#include <sys/time.h>

#include <gtest/gtest.h>

#include <string>

#include "common/clock.h"
#include "testing/fake_platform.h"
#include "testing/program_runner.h"
#include "testing/test_support.h"
#include "tools/commands.h"
#include "tools/report_figures.h"
#include "tools/tests/run_tool.h"
#include "tools/tool_seam.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::TempDir;

// Ages on 2027-03-01 in the comments; Lou was never used, Max last used
// tomorrow; Ben and Max tie among the largest.
const char kSpread[] =
    "name,last_use,deposited_today,withdrawn_today,balance\n"
    "Ann,2027-03-01 09:00:00,0,0,1000\n"  // 0
    "Ben,2027-02-22 23:59:59,0,0,7\n"     // 7
    "Cid,2027-02-21 00:00:00,0,0,0\n"     // 8
    "Dot,2027-01-30 12:00:00,0,0,99\n"    // 30
    "Eve,2027-01-29 12:00:00,0,0,100\n"   // 31
    "Fay,2026-12-01 12:00:00,0,0,10\n"    // 90: the purge at 90 erases it
    "Gus,2026-12-02 12:00:00,0,0,9\n"     // 89
    "Hal,2026-09-02 12:00:00,0,0,999\n"   // 180
    "Ivy,2026-09-01 12:00:00,0,0,1\n"     // 181
    "Jon,2026-03-01 12:00:00,0,0,2500\n"  // 365
    "Kim,2026-02-28 12:00:00,0,0,-3\n"    // 366
    "Lou,0000-00-00,0,0,42\n"
    "Max,2027-03-02 08:00:00,0,0,7\n";

// Runs the commands inside the test process against a fake platform, so that the clock, the
// environment and the output are under the test's control. Each test starts with the spread
// imported and today set to 2027-03-01.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os.env["QUELM"] = dir / "quelm.ini";
    testing::WriteFileBytes(dir / "quelm.ini", "[QMPurge]\r\nDaysInactive=90\r\n");
    testing::WriteFileBytes(dir / "spread.csv", kSpread);
    // The commands below get their platform through os, so the seam has to be attached before the
    // first of them runs.
    os.UseSeam(&seam);
    ASSERT_EQ(RunImportCommand(os, {dir / "spread.csv", "--data", dir.path()}), 0) << os.err;
    os.clock = {2027, 3, 1, 14, 0, 0, 0, 1};
    // The import has printed its own summary, and the first test compares the whole output with
    // the report.
    os.out.clear();
  }

  TempDir dir;
  FakePlatform os{Output::kStdoutKept};
  ToolSeam seam;
};

// The accounts sit on both edges of the classes, so a limit moved by one shifts a count: 7 and 8
// days, 30 and 31, 180 and 181, 365 and 366, and balances 0 and 1, 9 and 10, 99 and 100, 999 and
// 1000.
TEST_F(ReportTest, FiguresOfAKnownSpread) {
  ASSERT_EQ(RunReportCommand(os, {"--data", dir.path()}), 0) << os.err;
  // Ages count calendar days, not hours: Ben's 23:59:59 on 22 February is 7 days. The purge takes
  // ages from the limit up, so Fay at 90 goes and Gus at 89 stays; with Hal, Ivy, Jon, Kim and Lou
  // that makes 10 + 999 + 1 + 2500 - 3 + 42 = 3549. The median is the seventh of 13 sorted
  // balances, 10. The list stops at ten rows, which leaves out Ivy, Cid and Kim, and puts Ben
  // before Max at equal balance.
  EXPECT_EQ(os.out,
            "Quelm bank report of 2027-03-01\n"
            "\n"
            "13 accounts, 4771 minutes in all balances, median balance 10\n"
            "\n"
            "balance                accounts       minutes\n"
            "  below 0                     1            -3\n"
            "  0                           1             0\n"
            "  1-9                         4            24\n"
            "  10-99                       3           151\n"
            "  100-999                     2          1099\n"
            "  1000 and more               2          3500\n"
            "\n"
            "days since last use    accounts       minutes\n"
            "  0-7                         2          1007\n"
            "  8-30                        2            99\n"
            "  31-90                       3           119\n"
            "  91-180                      1           999\n"
            "  181-365                     2          2501\n"
            "  more than 365               2            39\n"
            "  after today                 1             7\n"
            "\n"
            "The next purge, at 90 days (DaysInactive), erases 6 accounts with 3549 minutes.\n"
            "\n"
            "The largest balances\n"
            "      balance  last use       days  name\n"
            "         2500  2026-03-01      365  Jon\n"
            "         1000  2027-03-01        0  Ann\n"
            "          999  2026-09-02      180  Hal\n"
            "          100  2027-01-29       31  Eve\n"
            "           99  2027-01-30       30  Dot\n"
            "           42  0000-00-00   740438  Lou\n"
            "           10  2026-12-01       90  Fay\n"
            "            9  2026-12-02       89  Gus\n"
            "            7  2027-02-22        7  Ben\n"
            "            7  2027-03-02       -1  Max\n");
  // Walks the output from newline to newline and holds each line to 80 columns.
  for (size_t at = 0, end; (end = os.out.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LE(end - at, 80u) << os.out.substr(at, end - at);
  }
}

// The median of an even count is halfway between the middle two; --days
// decides over DaysInactive as -D does for the purge, -1 meaning 65535.
TEST_F(ReportTest, EvenCountAndTheDaysOption) {
  // Ned makes 14 accounts. The seventh and eighth balances are now 10 and 12, so the median is 11,
  // and the total is 4771 + 12 = 4783.
  testing::WriteFileBytes(dir / "more.csv",
                          "name,last_use,deposited_today,withdrawn_today,balance\nNed,2027-01-01,0,0,12\n");
  ASSERT_EQ(RunImportCommand(os, {dir / "more.csv", "--data", dir.path()}), 0) << os.err;
  struct Case { const char* days; const char* purge; };
  // Limit 0 spares only Max, whose age is -1: 4783 - 7 = 4776. Limit 365 takes Jon at exactly 365,
  // Kim and Lou: 2500 - 3 + 42 = 2539. The configured 90 days must not show in any of them, and
  // the bracket names where the limit came from.
  const Case kCases[] = {
      {"0", "The next purge, at 0 days (--days), erases 13 accounts with 4776 minutes.\n"},
      {"365", "The next purge, at 365 days (--days), erases 3 accounts with 2539 minutes.\n"},
      // An account never used (0000-00-00) is older than any limit.
      {"-1", "The next purge, at 65535 days (--days), erases 1 account with 42 minutes.\n"},
  };
  for (const Case& c : kCases) {
    // Cleared for each case, so that a match cannot come from an earlier report.
    os.out.clear();
    ASSERT_EQ(RunReportCommand(os, {"--data", dir.path(), "--days", c.days}), 0) << os.err;
    EXPECT_NE(os.out.find("14 accounts, 4783 minutes in all balances, median balance 11\n"), std::string::npos)
        << os.out;
    EXPECT_NE(os.out.find(c.purge), std::string::npos) << c.days << "\n" << os.out;
  }
  // The median of two: halfway.
  TempDir two;
  // 3 and 6 give 4.5: the half must not be lost to whole-number division.
  testing::WriteFileBytes(two / "two.csv",
                          "name,last_use,deposited_today,withdrawn_today,balance\nA,2027-01-01,0,0,3\nB,2027-01-01,0,0,6\n");
  ASSERT_EQ(RunImportCommand(os, {two / "two.csv", "--data", two.path()}), 0) << os.err;
  os.out.clear();
  ASSERT_EQ(RunReportCommand(os, {"--data", two.path()}), 0) << os.err;
  EXPECT_NE(os.out.find("2 accounts, 9 minutes in all balances, median balance 4.5\n"), std::string::npos) << os.out;
}

// An unknown or unusable limit is no failure of the report: it still exits with 0 and gives the
// reason in the purge line.
TEST_F(ReportTest, WithoutAnAgeLimitThePurgeLineSaysWhy) {
  struct Case { const char* config; const char* line; };
  // The cases are no configuration at all, a section without the key, a value that is not a
  // number, and 65536, one above the highest limit. For the last two the report foretells that the
  // purge itself will stop.
  const Case kCases[] = {
      {nullptr, "The next purge: no age limit known (give --days D, or set QUELM).\n"},
      {"[QMPurge]\r\nLogFile=x\r\n", "The next purge: no age limit known (no DaysInactive in [QMPurge]).\n"},
      {"[QMPurge]\r\nDaysInactive=9x\r\n",
       "The next purge: DaysInactive '9x' is no age limit: the purge stops (code 10).\n"},
      {"[QMPurge]\r\nDaysInactive=65536\r\n",
       "The next purge: DaysInactive '65536' is no age limit: the purge stops (code 10).\n"},
  };
  for (const Case& c : kCases) {
    if (c.config == nullptr) {
      os.env.erase("QUELM");
    } else {
      // Set again in each case, since the case without a configuration has removed it.
      os.env["QUELM"] = dir / "quelm.ini";
      testing::WriteFileBytes(dir / "quelm.ini", c.config);
    }
    os.out.clear();
    ASSERT_EQ(RunReportCommand(os, {"--data", dir.path()}), 0) << os.err;
    EXPECT_NE(os.out.find(c.line), std::string::npos) << os.out;
  }
}

// Log lines carry a day and month but no year, so the tests fix a log's modification time to
// decide the year. A failed ASSERT here leaves only this function, not the calling test.
void SetModifiedTime(const std::string& path, int64_t utc_seconds) {
  // The first entry is the access time, the second the modification time.
  struct timeval times[2] = {{static_cast<time_t>(utc_seconds), 0}, {static_cast<time_t>(utc_seconds), 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// A log last written on 3 January: its December lines are of the year
// before, and a line of 4 January is of the year before too, a year ago.
TEST(ReportLogTest, LinesOfLateDecemberCountInThePreviousYear) {
  TempDir dir;
  // Ten of these lines are from QLMK; the QMPG and OPUS lines are not door lines. Cy's 4 January
  // lies after the log's last change and so belongs to 2026, and 29 February falls back to 2024,
  // the last leap year before it. Both are outside the table.
  testing::WriteFileBytes(dir / "NODE1.LOG",
                          "E 30 Dec 23:58:00 QLMK Ann entering Quelm\r\n"
                          "E 30 Dec 23:59:00 QLMK Deposited 15 mins into account\r\n"
                          "E 31 Dec 00:01:00 QLMK Withdrew 4 mins from account\r\n"
                          "E 31 Dec 00:02:00 QLMK Transferred 6 mins to Bob Example\r\n"
                          "E 31 Dec 00:03:00 QLMK END Quelm 2.00\r\n"
                          "E 31 Dec 04:30:00 QMPG User < Old > purged - 5 mins\r\n"
                          "+ 31 Dec 10:00:00 OPUS Caller on line\r\n"
                          "E 02 Jan 10:00:00 QLMK Bob entering Quelm\r\n"
                          "E 02 Jan 10:00:01 QLMK Bob entering Quelm\r\n"
                          "E 02 Jan 10:01:00 QLMK Deposited 7 mins into account\r\n"
                          "E 04 Jan 10:00:00 QLMK Cy entering Quelm\r\n"
                          "E 29 Feb 10:00:00 QLMK Deposited 99 mins into account\r\n");
  SetModifiedTime(dir / "NODE1.LOG", DateToSeconds(2027, 1, 3, 12, 0, 0));
  // This log ends its line with a bare newline where the other has CR LF; both forms are read.
  testing::WriteFileBytes(dir / "NODE2.LOG", "E 05 Jan 08:00:00 QLMK Dee entering Quelm\n");
  // Each log is dated by its own modification time: 5 January is 2027 here, though the same day in
  // NODE1.LOG would count as 2026.
  SetModifiedTime(dir / "NODE2.LOG", DateToSeconds(2027, 1, 5, 12, 0, 0));
  // A header with no accounts is a valid import, and the activity table works on an empty bank.
  testing::WriteFileBytes(dir / "empty.csv", "name,last_use,deposited_today,withdrawn_today,balance\n");
  FakePlatform os(Output::kStdoutKept);
  ToolSeam seam;
  os.UseSeam(&seam);
  ASSERT_EQ(RunImportCommand(os, {dir / "empty.csv", "--data", dir.path()}), 0) << os.err;
  // Today is the last row of the table, and the first is 29 days earlier, 2026-12-07.
  os.clock = {2027, 1, 5, 9, 0, 0, 0, 2};
  os.out.clear();
  // --log takes all the file names that follow it.
  ASSERT_EQ(RunReportCommand(os, {"--data", dir.path(), "--days", "90", "--log", dir / "NODE1.LOG", dir / "NODE2.LOG"}), 0)
      << os.err;
  const std::string& out = os.out;
  const size_t at = out.find("Activity by day: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string days = out.substr(at);
  // Ten door lines of the first log and one of the second make 11. Cy and 29 February fall outside
  // the days, and the END line is no call or movement of minutes, which leaves 8.
  EXPECT_EQ(days.substr(0, days.find('\n') + 1),
            "Activity by day: 2 logs, 11 door lines, 8 counted on these days\n");
  EXPECT_NE(days.find("  date          calls   deposited   withdrawn  transferred\n"
                      "  2026-12-07        0           0           0            0\n"),
            std::string::npos)
      << days;
  // Days without activity keep a row of zeros. 4 January is one of them, which shows that Cy was
  // not put in 2027. Bob's two entries one second apart are two calls, and the deposits add up to
  // 15 + 7 = 22.
  EXPECT_NE(days.find("  2026-12-30        1          15           0            0\n"
                      "  2026-12-31        0           0           4            6\n"
                      "  2027-01-01        0           0           0            0\n"
                      "  2027-01-02        2           7           0            0\n"
                      "  2027-01-03        0           0           0            0\n"
                      "  2027-01-04        0           0           0            0\n"
                      "  2027-01-05        1           0           0            0\n"
                      "  total             4          22           4            6\n"),
            std::string::npos)
      << days;
}

// The year wanted is the latest one in which the date exists and does not lie after the log's last
// change.
TEST(ReportLogTest, TheYearOfADayAndMonth) {
  struct Case { int month, day; LocalDateTime changed; bool ok; int year; };
  // With a log changed on 2027-01-03, 3 January is still 2027 but 4 January is 2026. 29 February
  // needs a leap year as well: a change on 2028-03-01 gives 2028, one on 2028-02-28 goes back to
  // 2024. 30 February and 31 April exist in no year and are refused.
  const Case kCases[] = {
      {12, 30, {2027, 1, 3}, true, 2026}, {1, 3, {2027, 1, 3}, true, 2027},  {1, 4, {2027, 1, 3}, true, 2026},
      {2, 29, {2027, 1, 3}, true, 2024},  {2, 29, {2028, 3, 1}, true, 2028}, {2, 29, {2028, 2, 28}, true, 2024},
      {2, 30, {2027, 1, 3}, false, 0},    {4, 31, {2027, 6, 1}, false, 0},   {12, 31, {2026, 12, 31}, true, 2026},
  };
  for (const Case& c : kCases) {
    int year = 0;
    EXPECT_EQ(LogLineYear(c.month, c.day, c.changed, &year), c.ok) << c.month << "/" << c.day;
    // A refused date promises nothing about the year, so it is compared only on success.
    if (c.ok) {
      EXPECT_EQ(year, c.year) << c.month << "/" << c.day;
    }
  }
}

// Runs an outside program without a terminal and returns its exit code, with its output in said. A
// program that cannot be started gives -1 and the reason, so the caller's check for 0 fails with a
// useful message.
int RunHelper(const std::string& path, const std::vector<std::string>& args, std::string* said) {
  testing::ProgramOptions o;
  o.path = path;
  o.args = args;
  o.terminal = false;
  o.guard_ms = 60000;
  testing::ProgramUnderTest p;
  if (!p.Start(o)) {
    *said = p.error();
    return -1;
  }
  // The output is collected after the exit, when the program has nothing more to write.
  const int code = p.WaitExit();
  *said = p.screen() + p.stderr_output();
  return code;
}

// The built tool's picture: well-formed XML that a real SVG renderer draws.
TEST(ReportSvgTest, ParsesAsXmlAndRendersToAPng) {
  TempDir dir;
  // The first name holds the characters that XML reserves, the second a letter outside ASCII. The
  // UTF-8 locale lets the tool take and draw that letter as a character.
  testing::WriteFileBytes(dir / "a.csv",
                          "name,last_use,deposited_today,withdrawn_today,balance\n"
                          "\"Dee & <Co> \"\"D\"\"\",2026-01-01,0,0,300\n"
                          "M\xc3\xbcller,2020-01-01,0,0,12\n"
                          "Zed,2020-01-01,0,0,-4\n");
  ASSERT_EQ(testing::RunTool({"import", dir / "a.csv", "--data", dir.path()}, {{"LC_ALL", "C.UTF-8"}}).exit_code, 0);
  testing::WriteFileBytes(dir / "NODE1.LOG", "E 01 Jan 10:00:00 QLMK Zed entering Quelm\r\n");
  const testing::ToolRun run =
      testing::RunTool({"report", "--data", dir.path(), "--days", "90", "--svg", dir / "bank.svg", "--log", dir / "NODE1.LOG"},
                       {{"LC_ALL", "C.UTF-8"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string svg = testing::ReadFileBytes(dir / "bank.svg");
  EXPECT_NE(svg.find("purge: 90 days"), std::string::npos);
  // Unescaped, the ampersand and the angle brackets would break the XML; the quotes doubled in the
  // CSV are single ones again before they are escaped.
  EXPECT_NE(svg.find("Dee &amp; &lt;Co&gt; &quot;D&quot;"), std::string::npos);
  EXPECT_NE(svg.find("M\xc3\xbcller"), std::string::npos);
  // This chart comes from the log given with --log.
  EXPECT_NE(svg.find("Calls per day"), std::string::npos);

  std::string said;
  // The parser raises an error on malformed XML and the assert on a wrong root element; either
  // ends Python with a code other than 0.
  ASSERT_EQ(RunHelper("/usr/bin/python3",
                      {"-c", "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
                             "assert d.documentElement.tagName == 'svg'; print(len(d.getElementsByTagName('rect')))",
                       dir / "bank.svg"},
                      &said),
            0)
      << said;
  // Standard output comes first in said, so the number that stoi reads is the count of rect
  // elements.
  EXPECT_GT(std::stoi(said), 20) << said;
  ASSERT_EQ(RunHelper("/usr/bin/rsvg-convert", {"--format", "png", "--output", dir / "bank.png", dir / "bank.svg"}, &said), 0)
      << "rsvg-convert (librsvg2-bin, see scripts/install-deps.sh): " << said;
  const std::string png = testing::ReadFileBytes(dir / "bank.png");
  ASSERT_GT(png.size(), 1000u);
  // The eight bytes with which every PNG file begins, so the renderer wrote a picture and not just
  // some file.
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// Code 2 is for a command line that cannot be understood, code 1 for a log or picture file that
// cannot be read or written.
TEST(ReportCommandTest, ArgumentsAndFilesRefused) {
  TempDir dir;
  testing::WriteFileBytes(dir / "empty.csv", "name,last_use,deposited_today,withdrawn_today,balance\n");
  ASSERT_EQ(testing::RunTool({"import", dir / "empty.csv", "--data", dir.path()}).exit_code, 0);
  struct Case { std::vector<std::string> args; int code; std::string said; };
  const Case kCases[] = {
      {{"report", "NODE1.LOG"}, 2, "qmtool: unexpected argument 'NODE1.LOG'"},
      {{"report", "--log"}, 2, "qmtool: --log needs at least one FILE"},
      {{"report", "--days", "65536"}, 2, "--days needs a whole number from -1 to 65535, not '65536'"},
      {{"report", "--svg"}, 2, "option '--svg' needs a value"},
      {{"report", "--log", dir / "none.log"}, 1, "cannot read the log " + (dir / "none.log") + ": No such file"},
      {{"report", "--log", dir.path()}, 1, "Is a directory"},
      {{"report", "--svg", dir / "no/such/dir.svg"}, 1, "cannot write " + (dir / "no/such/dir.svg")},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = c.args;
    // Placed right after the command name, not at the end: a closing --log or --svg must stay
    // last, or it would no longer be without its value.
    args.insert(args.begin() + 1, {"--data", dir.path()});
    const testing::ToolRun run = testing::RunTool(args);
    EXPECT_EQ(run.exit_code, c.code) << args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  const testing::ToolRun help = testing::RunTool({"report", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.find("Usage: qmtool report"), 0u) << help.out;
}

}  // namespace
}  // namespace quelm
