// The built qmtool changing one account (set, delete), showing a last-user
// record (lastuser), and names in UTF-8 through list, export, import and
// caller.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/host_user_rec.h"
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

// The columns import takes. The output of list --csv has a record number in front of them.
const std::string kHeader = "name,last_use,deposited_today,withdrawn_today,balance\n";
// Given to RunTool as the environment of the run: the locale decides whether qmtool reads and
// writes names as UTF-8 or as plain bytes.
const std::map<std::string, std::string> kUtf8 = {{"LC_ALL", "C.UTF-8"}};
const std::map<std::string, std::string> kPlainC = {{"LC_ALL", "C"}};

// Each test starts with its own directory holding three imported accounts, so that no test sees
// another's changes.
class ToolAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The balances 3, 10 and -4 add up to 9, which the test of the totals relies on. Cleo's shows
    // that a negative balance survives the import.
    WriteFileBytes(dir / "a.csv", kHeader + "Anna,2024-01-01,1,2,3\nBert,2024-01-02,0,0,10\nCleo,2024-01-03,0,0,-4\n");
    ASSERT_EQ(RunTool({"import", dir / "a.csv", Data()}).exit_code, 0);
  }
  std::string Data() const { return "--data=" + dir.path(); }
  // With --bytes the names come out as stored, so the result can be compared with code page 437
  // bytes.
  std::string Csv() { return RunTool({"list", "--csv", "--bytes", Data()}).out; }
  TempDir dir;
};

TEST_F(ToolAccounts, SetChangesOnlyTheBalanceOfThatAccount) {
  ToolRun run = RunTool({"set", "Bert", "75", Data()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Bert: balance 75 minutes (was 10)\n");
  // The whole listing is compared, so a change to another account, or to Bert's date or daily
  // amounts, would fail here.
  EXPECT_EQ(Csv(),
            "record,name,last_use,deposited_today,withdrawn_today,balance\n"
            "1,Anna,2024-01-01 00:00:00.00,1,2,3\n"
            "2,Bert,2024-01-02 00:00:00.00,0,0,75\n"
            "3,Cleo,2024-01-03 00:00:00.00,0,0,-4\n");
  // The lowest 32-bit balance is still accepted; one past the highest is refused in
  // BadArgumentsChangeNothing.
  EXPECT_EQ(RunTool({"set", "Cleo", "-2147483648", Data()}).exit_code, 0);
  EXPECT_NE(Csv().find("3,Cleo,2024-01-03 00:00:00.00,0,0,-2147483648\n"), std::string::npos);
  // The flag file must not stay behind once the command has ended.
  EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
  EXPECT_EQ(RunTool({"check", Data()}).exit_code, 0);
}

// The new pair of a rebuild stopped before its move lies beside the account
// files: check names what is there, once, and leaves it there.
TEST_F(ToolAccounts, CheckReportsTheFilesOfARebuildThatStopped) {
  const std::string leftover = " left over from a rebuild or a repair that stopped before its move; ";
  // Each finding is a part of the output to search for, not the whole of it; some stop in
  // mid-sentence.
  const struct {
    std::vector<std::string> files;
    std::string finding;
  } kCases[] = {
      {{"QMtemp.DAT", "QMtemp.NDX"},
       "QMtemp.DAT and QMtemp.NDX are" + leftover +
           "they are not the account files, and the next rebuild (qmedit, qmpurge) or repair replaces them\n"},
      {{"QMtemp.DAT", "QMtemp.NDX", "QMtemp.JNL"}, "QMtemp.DAT, QMtemp.NDX and QMtemp.JNL are" + leftover},
      {{"QMtemp.DAT"}, "QMtemp.DAT is" + leftover + "it is not the account files"},
      // The account check's own finding, not told twice.
      {{"QMtemp.NDX"}, "QMtemp.NDX without QMtemp.DAT is left over from a rebuild that stopped before its move"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.files.size() == 1 ? c.files[0] : c.files[0] + "...");
    for (const std::string& name : c.files) {
      // "QMtemp." is seven characters, so substr(7) is the extension. The index file gets a copy
      // of the real index, and both DAT and JNL get a copy of the account file.
      WriteFileBytes(dir / name, ReadFileBytes(dir / (name.substr(7) == "NDX" ? "QUELM.NDX" : "QUELM.DAT")));
    }
    const ToolRun run = RunTool({"check", Data()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find(c.finding), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("sound"), std::string::npos) << run.out;
    // One finding however many files lie there: they are reported together.
    EXPECT_EQ(run.err, "qmtool: 1 finding in " + dir.path() + "/\n");
    for (const std::string& name : c.files) {
      EXPECT_TRUE(PathExists(dir / name)) << name;
      // Removed so that the next case has just its own files and the last check below finds
      // nothing to report.
      std::remove((dir / name).c_str());
    }
  }
  EXPECT_EQ(RunTool({"check", Data()}).exit_code, 0);
}

TEST_F(ToolAccounts, SetCreatesAnAccountOnlyWhenAsked) {
  const std::string dat = ReadFileBytes(dir / "QUELM.DAT");
  // "bert" differs from the stored "Bert" only in the case of its first letter, and that must be
  // enough to find no account.
  ToolRun refused = RunTool({"set", "bert", "5", Data()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "qmtool: no account \"bert\" (letter case counts); --create makes it\n");
  // Compares the file's bytes, so even a rewrite with the same accounts but other contents would
  // show.
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), dat);

  ToolRun made = RunTool({"set", "Dora", "30", "--create", Data()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out, "Dora: balance 30 minutes (a new account)\n");
  const std::string csv = Csv();
  const size_t at = csv.find("4,Dora,");
  ASSERT_NE(at, std::string::npos) << csv;
  // Last used now, so the purge does not take it at once.
  EXPECT_NE(csv.substr(at + 7, 4), "0000");
  // at + 7 skips "4,Dora,", and the search then goes to the comma after the date, which depends on
  // the clock and is not compared. As the rest of the output must match exactly, this also shows
  // that Dora is the last row.
  EXPECT_EQ(csv.substr(csv.find(',', at + 7)), ",0,0,30\n");

  // In a directory with no account files yet, --create has to make the files as well as the
  // account.
  TempDir empty;
  EXPECT_EQ(RunTool({"set", "Eve", "1", "--create", "--data", empty.path()}).exit_code, 0);
  EXPECT_NE(RunTool({"list", "--csv", "--data", empty.path()}).out.find(",Eve,"), std::string::npos);
}

TEST_F(ToolAccounts, DeleteErasesOneAccount) {
  ToolRun run = RunTool({"delete", "Anna", Data()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Deleted Anna (balance 3 minutes)\n");
  // Bert and Cleo keep record numbers 2 and 3: deleting leaves a gap and does not move the later
  // records.
  EXPECT_EQ(Csv(),
            "record,name,last_use,deposited_today,withdrawn_today,balance\n"
            "2,Bert,2024-01-02 00:00:00.00,0,0,10\n"
            "3,Cleo,2024-01-03 00:00:00.00,0,0,-4\n");
  const std::string dat = ReadFileBytes(dir / "QUELM.DAT");
  // A second try must fail and leave the file byte for byte as the first one left it.
  ToolRun again = RunTool({"delete", "Anna", Data()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "qmtool: no account \"Anna\" (letter case counts): nothing was deleted\n");
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), dat);
  EXPECT_FALSE(PathExists(dir / "Quelm.Flg"));
  EXPECT_EQ(RunTool({"check", Data()}).exit_code, 0);
}

TEST_F(ToolAccounts, BadArgumentsChangeNothing) {
  // The message is what the error output must start with; a case says nothing about the text after
  // it.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  TempDir none;
  // Besides missing and surplus arguments, two cases lie one past a limit: 2147483648 is one more
  // than a 32-bit balance holds, and 37 characters one more than a name holds.
  const Case kCases[] = {
      {{"set"}, 2, "qmtool: NAME and MINUTES are needed"},
      {{"set", "Bert"}, 2, "qmtool: NAME and MINUTES are needed"},
      {{"set", "Bert", "ten"}, 2, "qmtool: MINUTES"},
      {{"set", "Bert", "2147483648"}, 2, "qmtool: MINUTES"},
      {{"set", std::string(37, 'x'), "1"}, 2, "qmtool: NAME needs 1 to 36 characters"},
      {{"delete"}, 2, "qmtool: a NAME is needed"},
      {{"delete", "Anna", "Bert"}, 2, "qmtool: unexpected argument 'Bert'"},
  };
  const std::string dat = ReadFileBytes(dir / "QUELM.DAT");
  for (const Case& c : kCases) {
    std::vector<std::string> args = c.args;
    // Every case gets a directory with valid accounts, so the arguments are the one thing that can
    // be wrong.
    args.push_back(Data());
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_code, c.code) << args[0] << " " << run.err;
    EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
  }
  // The arguments are right here but the files are absent, so the exit code is 1 and not 2.
  ToolRun no_files = RunTool({"delete", "Anna", "--data", none.path()});
  EXPECT_EQ(no_files.exit_code, 1);
  EXPECT_NE(no_files.err.find("cannot open " + none.path() + "/QUELM.DAT: No such file or directory"),
            std::string::npos)
      << no_files.err;
  // A failed delete must not leave a new, empty account file behind.
  EXPECT_FALSE(PathExists(none / "QUELM.DAT"));
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), dat);
}

TEST_F(ToolAccounts, ListEndsWithTheTotals) {
  ToolRun table = RunTool({"list", Data()});
  EXPECT_EQ(table.exit_code, 0);
  // Starting at size() - 2 passes over the newline that ends the output, so rfind stops at the one
  // before the last line, and + 1 gives that line's start.
  EXPECT_EQ(table.out.substr(table.out.rfind('\n', table.out.size() - 2) + 1),
            "3 accounts, 9 minutes in all balances\n");
  TempDir empty;
  RunTool({"set", "Solo", "1", "--create", "--data", empty.path()});
  ToolRun one = RunTool({"list", "--data", empty.path()});
  // Both nouns are in the singular for one. The newline in front makes sure that the line starts
  // with this count.
  EXPECT_NE(one.out.find("\n1 account, 1 minute in all balances\n"), std::string::npos) << one.out;
}

// Code page 437 names: "J\x81rgen" is Jürgen to the door and the editor.
TEST_F(ToolAccounts, NamesAreUtf8WhereTheLocaleIsAndEveryByteSurvivesAnExportAndImport) {
  // Holds the 255 bytes from 1 to 255. The zero byte is left out.
  std::string all;  // every byte a name can hold, in names of 36
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string csv = kHeader + "J\xC3\xBCrgen,2024-01-01,0,0,7\n";
  WriteFileBytes(dir / "u.csv", csv);
  ASSERT_EQ(RunTool({"import", dir / "u.csv", Data()}, kUtf8).exit_code, 0);
  // The two UTF-8 bytes C3 BC must be stored as the single byte 81.
  EXPECT_NE(Csv().find(",J\x81rgen,2024-01-01"), std::string::npos) << Csv();
  EXPECT_NE(RunTool({"list", Data()}, kUtf8).out.find("J\xC3\xBCrgen     "), std::string::npos);
  // In the C locale the bytes are the name.
  EXPECT_NE(RunTool({"export", "-", Data()}, kPlainC).out.find("\nJ\x81rgen,"), std::string::npos);

  // Every byte: put in as bytes, exported as UTF-8, imported as UTF-8 elsewhere.
  std::string raw = kHeader;
  // Cuts the bytes into nine names, each an "N" and up to 30 of them, which stays within the limit
  // of 36. The first piece is all control bytes and becomes dashes.
  for (size_t at = 0; at < all.size(); at += 30) {
    std::string name = "N" + all.substr(at, 30);
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '-';  // a raw file takes no control bytes
    }
    // The bytes include the comma and the quote, so each name is put in quotes and a quote inside
    // it is doubled. The balance is the place of the piece, 0, 30, 60 and so on, which tells the
    // rows apart.
    raw += "\"" + [&] {
      std::string q;
      for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      return q;
    }() + "\",2024-01-01,0,0," + std::to_string(at) + "\n";
  }
  WriteFileBytes(dir / "raw.csv", raw);
  TempDir one, two;
  ASSERT_EQ(RunTool({"import", dir / "raw.csv", "--bytes", "--data", one.path()}).exit_code, 0);
  // Control characters reach the files through the store as they are.
  ASSERT_EQ(RunTool({"set", std::string("Ctl\x01\x1b\x7f"), "1", "--create", "--data", one.path()}).exit_code, 0);
  // Written as UTF-8 from the first directory and read back into the second, so both directions of
  // the conversion must agree for every byte used.
  ASSERT_EQ(RunTool({"export", dir / "u8.csv", "--data", one.path()}, kUtf8).exit_code, 0);
  ToolRun back = RunTool({"import", dir / "u8.csv", "--data", two.path()}, kUtf8);
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const auto csv_of = [](const std::string& data) {
    return RunTool({"export", "-", "--bytes", "--data", data}).out;
  };
  // Compared with --bytes, that is, as stored, so the locale cannot hide a difference.
  EXPECT_EQ(csv_of(two.path()), csv_of(one.path()));
  EXPECT_NE(csv_of(two.path()).find("Ctl\x01\x1b\x7f,"), std::string::npos);
  // What the UTF-8 file holds is text: no control byte in it.
  for (char c : ReadFileBytes(dir / "u8.csv")) {
    // The cast matters where char is signed: bytes from 128 up would be negative and count as
    // below 32.
    EXPECT_FALSE(static_cast<unsigned char>(c) < 32 && c != '\n') << int(c);
  }
}

TEST_F(ToolAccounts, ImportRefusesALetterCodePage437DoesNotHave) {
  WriteFileBytes(dir / "x.csv", kHeader + "Zo\xC3\xAB,2024-01-01,0,0,1\nLi \xE4\xB8\xAD,2024-01-01,0,0,1\n");
  const std::string dat = ReadFileBytes(dir / "QUELM.DAT");
  ToolRun run = RunTool({"import", dir / "x.csv", Data()}, kUtf8);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("line 3: the name holds \"\xE4\xB8\xAD\", which code page 437 has no character for"),
            std::string::npos)
      << run.err;
  // The good row before the bad one must not have been stored either: the import takes all or
  // nothing.
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.DAT"), dat);
}

TEST(ToolCaller, NameInUtf8IsWrittenInCodePage437AndLastUserShowsTheRecord) {
  TempDir dir;
  // Sets the fields that lastuser prints below to values that can be told apart.
  ToolRun made = RunTool({"caller", "--task", "3", "--name", "J\xC3\xBCrgen", "--privilege", "Sysop", "--language",
                          "1", "--display", "avatar", "--prompt-flags", "17", "--speed", "2400", "--port", "2",
                          "--minutes", "45", "--lastuser", dir.path()},
                         kUtf8);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string record = ReadFileBytes(dir / "Lastus03.Dat");
  // Task 3 gives a file with the number in two digits, and the file holds exactly one record.
  ASSERT_EQ(record.size(), 1083u);
  // The length is given so that the string keeps its zero byte: six bytes of name and the zero
  // that ends it.
  EXPECT_EQ(record.substr(0, 7), std::string("J\x81rgen\0", 7));

  ToolRun shown = RunTool({"lastuser", "--task", "3", "--lastuser", dir.path()}, kUtf8);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  // The labels are part of what is compared. The name counts 6 bytes as stored, though it takes 7
  // in UTF-8, and the prompt flags given as 17 appear as 0x0011, that is, 16 and 1.
  const std::vector<std::string> lines = {
      "file              " + dir.path() + "/Lastus03.Dat\n",
      "name              \"J\xC3\xBCrgen\" (6 bytes; the account's key)\n",
      "privilege         208: limits under the key \"Sysop\" in [MaxDeposit] and [MaxWithdraw]\n",
      "language          1: key Lang01 in [Language]\n",
      "display           0x0100: AVATAR\n",
      "prompt flags      0x0011: single-key answers, time left shown in prompts\n",
      "line              2400 bit/s on port 2\n",
      "call minutes      45\n",
  };
  for (const std::string& line : lines) EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
  // The call ends 45 minutes and 59 seconds from now.
  EXPECT_TRUE(shown.out.find(": 45 minutes left now\n") != std::string::npos ||
              shown.out.find(": 44 minutes left now\n") != std::string::npos)
      << shown.out;
  // Naming the file directly must print the same as finding it by task number.
  EXPECT_EQ(RunTool({"lastuser", dir / "Lastus03.Dat"}, kUtf8).out, shown.out);

  // Without UTF-8 the bytes typed are the name.
  ASSERT_EQ(RunTool({"caller", "--task", "4", "--name", "J\xC3\xBCrgen", "--lastuser", dir.path()}, kPlainC).exit_code,
            0);
  // The same input under the C locale is stored unconverted, seven bytes and the ending zero.
  EXPECT_EQ(ReadFileBytes(dir / "Lastus04.Dat").substr(0, 8), std::string("J\xC3\xBCrgen\0", 8));
  // A character that code page 437 lacks is refused as a wrong argument, and no record may be
  // written.
  ToolRun unknown = RunTool({"caller", "--task", "5", "--name", "\xE4\xB8\xAD", "--lastuser", dir.path()}, kUtf8);
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_FALSE(PathExists(dir / "Lastus05.Dat"));
}

// The call's end as a sysop reads it: the host's 32-bit seconds as a UTC date
// and time, at both ends of the 32-bit range.
TEST(ToolLastUser, TheCallEndIsAUtcDateAndTime) {
  TempDir dir;
  struct Case {
    int32_t call_end;
    const char* shown;
  };
  // The seconds are signed: -1 is the last second of 1969. The case of 29 February 2000 checks a
  // leap day in a century year, which is one because 2000 divides by 400.
  const Case kCases[] = {
      {981173106, "2001-02-03 04:05:06 UTC"},
      {951868799, "2000-02-29 23:59:59 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {INT32_MIN, "1901-12-13 20:45:52 UTC"},
      {INT32_MAX, "2038-01-19 03:14:07 UTC"},
  };
  for (const Case& c : kCases) {
    // Only the end of the call is set; the rest of the record keeps its defaults, and lastuser
    // must still accept it.
    HostUserRec rec;
    rec.SetCallEndTime(c.call_end);
    WriteFileBytes(dir / "Lastus01.Dat", std::string(rec.bytes.begin(), rec.bytes.end()));
    ToolRun run = RunTool({"lastuser", dir / "Lastus01.Dat"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The search ends at the colon, since what follows it depends on the time of the run.
    EXPECT_NE(run.out.find(std::string("\ncall ends         ") + c.shown + ": "), std::string::npos)
        << c.call_end << "\n" << run.out;
  }
}

TEST(ToolLastUser, AFileTheDoorCannotUseIsRefused) {
  TempDir dir;
  // Less than a whole record, so there is nothing that could be read as one.
  WriteFileBytes(dir / "Lastus01.Dat", std::string(100, '\0'));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Exit code 1 stands for a file that is short or absent, and 2 for arguments that name no file
  // or name it in two ways.
  const Case kCases[] = {
      {{"lastuser", "--task", "1", "--lastuser", dir.path()}, 1,
       "qmtool: " + dir.path() + "/Lastus01.Dat holds 100 bytes, less than one record of 1083: the door ends with "
                                 "exit code 2\n"},
      {{"lastuser", "--task", "2", "--lastuser", dir.path()}, 1,
       "qmtool: cannot open " + dir.path() + "/Lastus02.Dat: No such file or directory\n"},
      {{"lastuser"}, 2, "qmtool: --task N or a FILE is needed\n"},
      {{"lastuser", "x", "--task", "1"}, 2, "qmtool: give a FILE or --task N, not both\n"},
  };
  for (const Case& c : kCases) {
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exit_code, c.code) << run.err;
    // Compares the start alone, so more text may follow the message.
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
    // A refused run prints nothing to standard output, not even the fields it could have read.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace quelm
