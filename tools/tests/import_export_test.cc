// The built qmtool on account files: export, import, list and check.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

#include "testing/test_support.h"
#include "tools/tests/run_tool.h"

namespace quelm {
namespace {

using testing::PathExists;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

// An import file must begin with a header line, and export writes exactly this one. list --csv
// puts a record column in front of these fields, so its output starts differently.
const std::string kHeader = "name,last_use,deposited_today,withdrawn_today,balance\n";

// Accounts in an order the index does not keep, with names CSV must quote.
std::string SampleCsv(int count) {
  // The names must differ, because the import treats a name given twice as a bad line. 100003 is
  // prime and 7919 is no multiple of it, so the remainders do not repeat for any count up to
  // 100003.
  std::string csv = kHeader;
  for (int i = count - 1; i >= 0; --i) {
    std::string name = "Caller " + std::to_string(i * 7919 % 100003);
    if (i % 5 == 0) name = "Smith, \"" + std::to_string(i) + "\"";
    // A name with a comma is put in quotes and its own quotes are doubled: for i = 5, Smith, "5"
    // becomes "Smith, ""5""". Days run from 10 to 28 and hundredths from 10 to 99, so each date
    // exists in March and no number needs a leading zero.
    csv += (name.find(',') != std::string::npos ? "\"" + [&] {
      std::string q;
      for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      return q;
    }() + "\"" : name) +
           ",2024-03-" + std::to_string(10 + i % 19) + " 12:34:56." + std::to_string(10 + i % 90) + "," +
           std::to_string(i % 60) + "," + std::to_string(i % 7) + "," + std::to_string(i * 13 - 400) + "\n";
  }
  return csv;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty directory and
// no account files. Data() gives the option as one argument, --data=PATH; other calls pass --data
// and the path as two, so both spellings are exercised.
class ToolFiles : public ::testing::Test {
 protected:
  TempDir dir;
  std::string Data() const { return "--data=" + dir.path(); }
};

// A wrong number of file arguments is a usage error, exit code 2, and is found before any account
// file is made.
TEST_F(ToolFiles, DataCommandsCountTheirFileArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case kCases[] = {
      {{"check", "extra"}, "unexpected argument 'extra'"}, {{"list", "extra"}, "unexpected argument 'extra'"},
      {{"import"}, "a FILE is needed"},                    {{"export"}, "a FILE is needed"},
      {{"import", "a", "b"}, "unexpected argument 'b'"},   {{"export", "a", "b"}, "unexpected argument 'b'"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = c.args;
    // With a valid data directory added, the argument count is the only thing left to complain
    // about.
    args.push_back(Data());
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_code, 2) << args[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << args[0] << ": " << run.err;
  }
  EXPECT_FALSE(PathExists(dir / "QUELM.DAT"));
}

// The first export is compared with the second, not with in.csv, since the sample's order is not
// the one the index keeps. Equal bytes mean that the import lost nothing the export shows.
TEST_F(ToolFiles, ExportImportExportGivesTheSameCsv) {
  // The tool does not create a missing data directory, so both must exist before the imports.
  ASSERT_EQ(mkdir((dir / "one").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "two").c_str(), 0755), 0);
  WriteFileBytes(dir / "in.csv", SampleCsv(300));
  ToolRun first = RunTool({"import", dir / "in.csv", "--data", dir / "one"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "300 accounts imported (300 added, 0 overwritten)\n");
  ASSERT_EQ(RunTool({"export", dir / "a.csv", "--data", dir / "one"}).exit_code, 0);

  ToolRun second = RunTool({"import", dir / "a.csv", "--data", dir / "two"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(RunTool({"export", dir / "b.csv", "--data", dir / "two"}).exit_code, 0);
  const std::string a = ReadFileBytes(dir / "a.csv");
  EXPECT_EQ(ReadFileBytes(dir / "b.csv"), a);
  EXPECT_EQ(a.compare(0, kHeader.size(), kHeader), 0);
  // This is the account of i = 5: day 10 + 5, hundredths 10 + 5, deposited 5 % 60, withdrawn 5 % 7
  // and balance 5 * 13 - 400 = -335. It pins the quoting and a negative balance as well.
  EXPECT_NE(a.find("\"Smith, \"\"5\"\"\",2024-03-15 12:34:56.15,5,5,-335\n"), std::string::npos);
  // A dash as the file name sends the same bytes to standard output.
  EXPECT_EQ(RunTool({"export", "-", "--data", dir / "two"}).out, a);
  EXPECT_EQ(RunTool({"check", "--data", dir / "two"}).exit_code, 0);
  // The flag file must be gone once the commands have ended.
  EXPECT_FALSE(PathExists(dir / "two/Quelm.Flg"));
}

// Names with control bytes, as the door stores them, go out as bytes and
// come back in: the import takes what the account files hold.
TEST_F(ToolFiles, ControlBytesInNamesComeBackThroughBytes) {
  ASSERT_EQ(mkdir((dir / "one").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "two").c_str(), 0755), 0);
  const std::map<std::string, std::string> bytes_locale = {{"LC_ALL", "C"}};
  // The last name is not valid UTF-8, which is why set runs under LC_ALL=C and both export and
  // import are given --bytes.
  for (const char* name : {"Ann\x01", "\x1b[2JBob", "Tab\tbed", "Del\x7f", "\x80\x9b\xff"}) {
    ToolRun set = RunTool({"set", name, "5", "--create", "--data", dir / "one"}, bytes_locale);
    ASSERT_EQ(set.exit_code, 0) << set.err;
  }
  ASSERT_EQ(RunTool({"export", dir / "a.csv", "--bytes", "--data", dir / "one"}).exit_code, 0);
  ToolRun import = RunTool({"import", dir / "a.csv", "--bytes", "--data", dir / "two"});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  EXPECT_EQ(import.out, "5 accounts imported (5 added, 0 overwritten)\n");
  ASSERT_EQ(RunTool({"export", dir / "b.csv", "--bytes", "--data", dir / "two"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "b.csv"), ReadFileBytes(dir / "a.csv"));
  // The comma straight after the name shows that a tab is written as it is, without quotes around
  // the field.
  EXPECT_NE(ReadFileBytes(dir / "b.csv").find("Tab\tbed,"), std::string::npos);
}

// Names match by exact case: Bert is overwritten, while anna is a new account beside Anna. Anna,
// absent from the second file, keeps her figures.
TEST_F(ToolFiles, ImportOverwritesByNameAndKeepsTheRest) {
  WriteFileBytes(dir / "a.csv", kHeader + "Anna,2024-01-01,1,2,3\nBert,2024-01-01,0,0,10\n");
  ASSERT_EQ(RunTool({"import", dir / "a.csv", Data()}).exit_code, 0);
  // The empty line at the end is neither counted nor reported as bad.
  WriteFileBytes(dir / "b.csv", kHeader + "Bert,2024-02-02,0,0,20\nanna,2024-02-02,0,0,30\n\n");
  ToolRun run = RunTool({"import", dir / "b.csv", Data()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "2 accounts imported (1 added, 1 overwritten)\n");
  ToolRun list = RunTool({"list", "--csv", Data()});
  // Bert stays in record 2, so an overwrite reuses the record, and a date without a time is stored
  // as midnight.
  EXPECT_EQ(list.out,
            "record,name,last_use,deposited_today,withdrawn_today,balance\n"
            "1,Anna,2024-01-01 00:00:00.00,1,2,3\n"
            "2,Bert,2024-02-02 00:00:00.00,0,0,20\n"
            "3,anna,2024-02-02 00:00:00.00,0,0,30\n");
  ToolRun table = RunTool({"list", Data()});
  EXPECT_EQ(table.exit_code, 0);
  EXPECT_NE(table.out.find("      2  Bert                                  2024-02-02       0       0           20\n"),
            std::string::npos)
      << table.out;
  // The sum is 3 + 20 + 30 = 53.
  EXPECT_NE(table.out.find("3 accounts, 53 minutes in all balances\n"), std::string::npos) << table.out;
}

// An import is all or nothing: every line is checked before the first account is written, and all
// the bad lines are reported in one run.
TEST_F(ToolFiles, AFileWithABadLineChangesNothing) {
  WriteFileBytes(dir / "a.csv", kHeader + "Anna,2024-01-01,1,2,3\n");
  ASSERT_EQ(RunTool({"import", dir / "a.csv", Data()}).exit_code, 0);
  const std::string dat = ReadFileBytes(dir / "QUELM.DAT");
  const std::string ndx = ReadFileBytes(dir / "QUELM.NDX");

  WriteFileBytes(dir / "bad.csv", kHeader + "Bert,2024-01-01,0,0,5\nCleo,2024-01-32,0,0,5\nDora,2024-01-01,0,0\n"
                                            "Bert,2024-01-01,0,0,6\nAnna,2024-01-01,0,0,99\n");
  ToolRun run = RunTool({"import", dir / "bad.csv", Data()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("line 3: last_use"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 4: 4 fields"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 5: the name is also on line 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("3 bad lines: nothing was imported"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), dat);
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.NDX"), ndx);

  // The only line is a valid account, so the refusal comes from the absent header alone.
  WriteFileBytes(dir / "noheader.csv", "Bert,2024-01-01,0,0,5\n");
  ToolRun no_header = RunTool({"import", dir / "noheader.csv", Data()});
  EXPECT_EQ(no_header.exit_code, 1);
  EXPECT_NE(no_header.err.find("line 1: the header line"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), dat);
}

TEST_F(ToolFiles, ImportIntoADirectoryThatIsMissingWritesNothing) {
  WriteFileBytes(dir / "a.csv", kHeader + "Anna,2024-01-01,1,2,3\n");
  ToolRun run = RunTool({"import", dir / "a.csv", "--data", dir / "nowhere"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("flag file"), std::string::npos) << run.err;
  EXPECT_FALSE(PathExists(dir / "nowhere"));
}

// The third argument of RunTool gives the tool a terminal, and the bar is drawn only then.
TEST_F(ToolFiles, ALargeImportShowsAProgressBarOnATerminal) {
  WriteFileBytes(dir / "a.csv", SampleCsv(3000));
  ToolRun run = RunTool({"import", dir / "a.csv", Data()}, {}, true);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Importing ["), std::string::npos);
  EXPECT_NE(run.out.find("] 100% 3000/3000"), std::string::npos);
  EXPECT_NE(run.out.find("3000 accounts imported"), std::string::npos);
  // Without a terminal: only the summary.
  ToolRun piped = RunTool({"import", dir / "a.csv", Data()});
  // The same file a second time finds every name present, hence 0 added. Comparing the whole
  // output rules out any trace of the bar.
  EXPECT_EQ(piped.out, "3000 accounts imported (0 added, 3000 overwritten)\n");
}

TEST_F(ToolFiles, CheckReportsDamageWithExitOne) {
  WriteFileBytes(dir / "a.csv", kHeader + "Anna,2024-01-01,1,2,3\nBert,2024-01-01,0,0,10\n");
  ASSERT_EQ(RunTool({"import", dir / "a.csv", Data()}).exit_code, 0);
  ToolRun sound = RunTool({"check", Data()});
  EXPECT_EQ(sound.exit_code, 0);
  EXPECT_EQ(sound.out, "QUELM.DAT and QUELM.NDX are sound: 2 accounts\n");

  std::string dat = ReadFileBytes(dir / "QUELM.DAT");
  // A record takes 61 bytes and record 0 is not an account, so offset 61 is record 1, Anna. Her
  // copy lands behind Bert as record 3, in use but without a key in the index.
  WriteFileBytes(dir / "QUELM.DAT", dat + dat.substr(61, 61));
  ToolRun damaged = RunTool({"check", Data()});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.out, "QUELM.DAT: record 3 (\"Anna\") is in use but no key names it\n");
  EXPECT_NE(damaged.err.find("1 finding"), std::string::npos);
}

// list does not try to show what it can still read: it exits with 1 and points the user to qmtool
// check.
TEST_F(ToolFiles, ListOfDamagedFilesFailsWithOne) {
  WriteFileBytes(dir / "a.csv", kHeader + "Anna,2024-01-01,1,2,3\n");
  ASSERT_EQ(RunTool({"import", dir / "a.csv", Data()}).exit_code, 0);
  std::string ndx = ReadFileBytes(dir / "QUELM.NDX");
  ndx[2345 + 5] = 50;  // Anna's record number: outside QUELM.DAT
  WriteFileBytes(dir / "QUELM.NDX", ndx);
  ToolRun run = RunTool({"list", Data()}, {}, false);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("qmtool check"), std::string::npos) << run.err;
}

// Exit code 1 stands for files that are missing, 2 for a command line that is wrong. Reading
// commands must not create the files they fail to find.
TEST_F(ToolFiles, MissingFilesAndUsageErrors) {
  ToolRun list = RunTool({"list", Data()});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_NE(list.err.find("QUELM.DAT"), std::string::npos);
  EXPECT_EQ(RunTool({"check", Data()}).exit_code, 1);
  EXPECT_EQ(RunTool({"export", dir / "x.csv", Data()}).exit_code, 1);
  EXPECT_FALSE(PathExists(dir / "QUELM.DAT"));

  // Each line breaks one rule: an unknown option, an argument too many, a FILE left out, an option
  // without its value, or no data directory from either source.
  const std::vector<std::vector<std::string>> kUsage = {
      {"list", "--tsv", Data()}, {"list", "extra", Data()}, {"check", "x", Data()},
      {"export", Data()},        {"export", "a", "b", Data()}, {"import", Data()},
      {"import", "--data"},      {"list"},  // no --data and no QUELM
  };
  for (const auto& line : kUsage) {
    ToolRun run = RunTool(line);
    EXPECT_EQ(run.exit_code, 2) << line[0] << " " << line[1] << ": " << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos);
  }
  // Help needs neither a data directory nor a FILE, and it goes to standard output with exit code
  // 0.
  for (const char* command : {"list", "check", "export", "import", "caller"}) {
    ToolRun help = RunTool({command, "--help"});
    EXPECT_EQ(help.exit_code, 0) << command;
    EXPECT_EQ(help.out.compare(0, 7, "Usage: "), 0) << command;
  }
}

// Without --data the directory is read from QuelmData in the file that QUELM names.
TEST_F(ToolFiles, TheDataPathComesFromTheConfiguration) {
  WriteFileBytes(dir / "quelm.ini", "[Paths]\r\nQuelmData=" + dir.path() + "/\r\n");
  WriteFileBytes(dir / "a.csv", kHeader + "Anna,2024-01-01,1,2,3\n");
  ToolRun run = RunTool({"import", dir / "a.csv"}, {{"QUELM", dir / "quelm.ini"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(PathExists(dir / "QUELM.DAT"));
  // A configuration that exists but lacks the key gives exit code 1, unlike an unset QUELM, which
  // counts as a usage error with 2.
  WriteFileBytes(dir / "other.ini", "[Paths]\r\nLogFile=x\r\n");
  ToolRun no_key = RunTool({"list"}, {{"QUELM", dir / "other.ini"}});
  EXPECT_EQ(no_key.exit_code, 1);
  EXPECT_NE(no_key.err.find("QuelmData"), std::string::npos);
}

}  // namespace
}  // namespace quelm
