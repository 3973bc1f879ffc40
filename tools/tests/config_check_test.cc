// qmtool config on a table of trap files: the sample configuration with one
// trap each, and the built tool on the sample as it stands; and the programs
// run on a file with a misspelt header, ending as its findings say.
#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "testing/fake_platform.h"
#include "testing/test_support.h"
#include "tools/config_check.h"
#include "tools/tests/run_tool.h"

namespace quelm {
namespace {

using testing::BuiltProgram;
using testing::FakePlatform;
using testing::ProgramOptions;
using testing::ProgramUnderTest;

using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

// Read from the source tree, so an edit of the shipped example changes what the tests below start
// from. The strings they replace must occur in it word for word.
std::string Sample() { return ReadFileBytes(std::string(QUELM_SOURCE_DIR) + "/examples/quelm.ini"); }

// The line number of the first line that is exactly text.
int LineOf(const std::string& file, const std::string& text) {
  // Counts from 1, as the findings do. The loop runs while at <= size so that an empty last line
  // is looked at too: for "a\nb" (size 3) at goes 0, 2, 4 and then stops. A carriage return before
  // the line feed is dropped, but blanks count, so "[QMPurge] " and "[QMPurge]" are different
  // lines.
  int line = 1;
  size_t at = 0;
  while (at <= file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    std::string current = file.substr(at, end - at);
    if (!current.empty() && current.back() == '\r') current.pop_back();
    if (current == text) return line;
    ++line;
    at = end + 1;
  }
  return -1;
}

// Gives each test its own scratch directory and fake platform, as gtest builds a new fixture
// object per test. Within one test the rows of a table share them, so each row must write
// quelm.ini anew.
class ConfigCheck : public ::testing::Test {
 protected:
  // The two directories must exist before a check: data is where QuelmData points, and node01 is
  // what a path ending in node## becomes for task 1.
  void SetUp() override {
    ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "node01").c_str(), 0755), 0);
  }
  // The sample with its paths in the scratch directory.
  std::string Paths(std::string text) {
    // Only these two settings become absolute. The log files keep their "./", so where they end up
    // depends on the directory a program is started in.
    Replace(&text, "LastUserPath=./", "LastUserPath=" + dir.path() + "/");
    Replace(&text, "QuelmData=./", "QuelmData=" + dir.path() + "/data/");
    return text;
  }
  // Changes the first occurrence only. A text that is not found fails the test, so an edit of the
  // sample cannot quietly turn a trap into no change. The ASSERT leaves just this function,
  // though: the caller runs on with the text unchanged.
  static void Replace(std::string* text, const std::string& from, const std::string& to) {
    const size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
  }
  TempDir dir;
  FakePlatform os;
};

// The base for the tables below: as the unchanged sample gives no finding, whatever they report
// comes from the change they make. Each unexpected finding is added as its own failure, so that
// one run shows them all.
TEST_F(ConfigCheck, TheSampleAsItStandsHasNoFinding) {
  WriteFileBytes(dir / "quelm.ini", Paths(Sample()));
  const ConfigReport report = CheckConfigFile(os, dir / "quelm.ini");
  for (const ConfigFinding& f : report.findings) ADD_FAILURE() << f.line << ": " << f.text;
  EXPECT_EQ(report.languages, 4);
}

TEST_F(ConfigCheck, EachTrapIsReportedOnItsLine) {
  struct Case {
    const char* what;
    // Matched against the text after Paths() has run, so a row on QuelmData or LastUserPath must
    // name the scratch directory, while a row on LogFile still starts from "./".
    std::string from, to;  // the change to the sample
    std::string line;      // the line the finding names ("" for none)
    std::string finding;   // a part of the finding's text
  };
  const std::string d = dir.path();
  // The long texts that run on to [MaxWithdraw] tie the change to the section right before that
  // header. In the second row this makes the expected line the first "Normal=30" still left, which
  // is the one in [MaxWithdraw]. The path rows come in pairs: with /data or node## the name
  // without its slash is an existing directory, with /dat or last## it is a mere prefix and file
  // names are glued to it, as in datQUELM.DAT.
  const std::vector<Case> kCases = {
      {"blanks around the equals sign", "Normal=30\nWorthy=45\nPrivel=60\nFavored=60\nExtra=90\nClerk=90\nAsstSysop=120\n"
                                         "Sysop=240\nHidden=240\n[MaxWithdraw]",
       "Normal = 45\nWorthy=45\nPrivel=60\nFavored=60\nExtra=90\nClerk=90\nAsstSysop=120\nSysop=240\nHidden=240\n"
       "[MaxWithdraw]",
       "Normal = 45", "the blanks around the key belong to it, so it is no key Normal"},
      {"the door then takes the next section's value", "Normal=30\nWorthy=45\nPrivel=60\nFavored=60\nExtra=90\nClerk=90\n"
                                                      "AsstSysop=120\nSysop=240\nHidden=240\n[MaxWithdraw]",
       "Normal = 45\nWorthy=45\nPrivel=60\nFavored=60\nExtra=90\nClerk=90\nAsstSysop=120\nSysop=240\nHidden=240\n"
       "[MaxWithdraw]",
       "Normal=30", "[MaxDeposit] Normal is not in its section: the callers of class Normal (privilege 80-95) read "
                    "\"Normal=30\" of [MaxWithdraw]; line "},
      {"a key found only in a later section", "QuelmData=" + d + "/data/\n\n[Options]\n",
       "\n[Options]\nQuelmData=" + d + "/data/\n", "QuelmData=" + d + "/data/",
       "[Paths] QuelmData is not in its section: the door, qmedit, qmpurge, qmtool read"},
      {"a header with a blank after it", "[QMPurge]\n", "[QMPurge] \n", "[QMPurge] ",
       "\"[QMPurge] \" names the section \"QMPurge]\": nothing may follow the \"]\""},
      {"the missing section that follows from it", "[QMPurge]\n", "[QMPurge] \n", "",
       "no section [QMPurge]: exit code 10 for qmpurge; line "},
      {"a directory without a final slash", "QuelmData=" + d + "/data/", "QuelmData=" + d + "/data", "QuelmData=" + d + "/data",
       "names a directory without a final \"/\""},
      {"a prefix that is no directory", "QuelmData=" + d + "/data/", "QuelmData=" + d + "/dat", "QuelmData=" + d + "/dat",
       "has no final \"/\": file names are appended to it, as " + d + "/datQUELM.DAT"},
      {"a directory that does not exist", "QuelmData=" + d + "/data/", "QuelmData=" + d + "/gone/", "QuelmData=" + d + "/gone/",
       "there is no such directory"},
      {"a log in a directory that does not exist", "LogFile=./Quelm##.Log", "LogFile=" + d + "/gone/quelm.log",
       "LogFile=" + d + "/gone/quelm.log", "there is no directory " + d + "/gone/"},
      {"a node's log in a directory that does not exist", "LogFile=./Quelm##.Log", "LogFile=" + d + "/gone/Quelm##.Log",
       "LogFile=" + d + "/gone/Quelm##.Log", "there is no directory " + d + "/gone/"},
      {"node directories without a final slash", "LastUserPath=" + d + "/", "LastUserPath=" + d + "/node##",
       "LastUserPath=" + d + "/node##",
       "names a directory without a final \"/\", as " + d + "/node01 for task 1: Quelm's programs take it as that "
       "directory; write " + d + "/node##/ for every other reader"},
      {"a node's prefix that is no directory", "LastUserPath=" + d + "/", "LastUserPath=" + d + "/last##",
       "LastUserPath=" + d + "/last##", "has no final \"/\": file names are appended to it, as " + d +
       "/last01Lastus01.Dat"},
      {"a language without its section", "Lang01=Deutsch", "Lang01=Klingon", "Lang01=Klingon",
       "Lang01=Klingon names no section [Klingon]: exit code 10 for the door (the callers of language 01)"},
      {"a language without one of its texts", "ErrorNoTime=So viele Minuten haben Sie nicht.\n", "", "",
       "[Deutsch] ErrorNoTime is missing: exit code 10 for the door (the callers of language 01)"},
      {"a missing key", "LogFile=./QMPurge.Log\n", "", "[QMPurge]",
       "[QMPurge] LogFile is missing: exit code 10 for qmpurge"},
      {"the classes without a name read a blank line", "[MaxDeposit]\n=10\n", "[MaxDeposit]\n\n", "",
       "[MaxDeposit] the empty key reads \"\", not a number (position 1): exit code 5 for the door (the callers of "
       "the classes without a name, privilege 0-15, 32-47, 192-207, 240-255)"},
      {"a limit that is no number", "Hidden=240\n[MaxWithdraw]", "Hidden=24O\n[MaxWithdraw]", "Hidden=24O",
       "[MaxDeposit] Hidden reads \"24O\", not a number (position 3): exit code 5 for the door (the callers of "
       "class Hidden, privilege 224-239)"},
      {"DaysInactive that is no number", "DaysInactive=90", "DaysInactive=ninety", "DaysInactive=ninety",
       "exit code 10 for qmpurge"},
      {"DaysInactive out of range", "DaysInactive=90", "DaysInactive=70000", "DaysInactive=70000",
       "is not 0 to 65535, nor -1"},
      {"a caller's line that is not there", ";[Ports]\n;Port0=/dev/ttyUSB0\n;Port1=stdio",
       "[Ports]\nPort0=" + d + "/ttyUSB0\nPort1=stdio", "Port0=" + d + "/ttyUSB0",
       "[Ports] Port0=" + d + "/ttyUSB0: there is no such device; exit code 1 for a door on that port"},
      {"IdleMinutes below zero", "IdleMinutes=5", "IdleMinutes=-1", "IdleMinutes=-1",
       "[Options] IdleMinutes=-1 is no number of minutes"},
      {"Transfers misspelt", "Transfers=No", "Transfers=Yse", "Transfers=Yse",
       "[Options] Transfers=Yse is neither Yes nor No: the door offers no transfers"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Starts from the unchanged sample in each round, so that traps do not add up.
    std::string text = Paths(Sample());
    Replace(&text, c.from, c.to);
    WriteFileBytes(dir / "quelm.ini", text);
    const ConfigReport report = CheckConfigFile(os, dir / "quelm.ini");
    // Looked up in the changed text, because a change may add or remove lines. A row without a
    // line gets 0, which only serves the failure message, since the search below then accepts the
    // finding on any line.
    const int line = c.line.empty() ? 0 : LineOf(text, c.line);
    // Tells a slip in the table, a line that the changed file does not hold, from a finding that
    // did not come.
    ASSERT_NE(line, -1) << c.line;
    bool seen = false;
    std::string all;
    for (const ConfigFinding& f : report.findings) {
      all += std::to_string(f.line) + ": " + f.text + "\n";
      // Other findings may stand beside the wanted one, as one trap can cause several: the blank
      // after [QMPurge] gives both a bad header and a missing section.
      if (f.text.find(c.finding) != std::string::npos && (c.line.empty() || f.line == line)) seen = true;
    }
    EXPECT_TRUE(seen) << "wanted on line " << line << ": " << c.finding << "\ngot:\n" << all;
  }
}

TEST_F(ConfigCheck, TheToolExitsWithOneOnFindingsAndNamesTheLines) {
  WriteFileBytes(dir / "good.ini", Paths(Sample()));
  // Here the file comes from the QUELM variable, further down from the argument; both ways are
  // covered.
  ToolRun good = RunTool({"config"}, {{"QUELM", dir / "good.ini"}});
  EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
  EXPECT_EQ(good.out, dir / "good.ini" + ": no findings; every program finds what it reads (4 languages)\n");

  std::string text = Paths(Sample());
  Replace(&text, "LogFile=./QMPurge.Log\n", "LogFile = ./QMPurge.Log\n");
  WriteFileBytes(dir / "bad.ini", text);
  // Kept to show at the end that the check only reads the file and does not repair it.
  const std::string before = ReadFileBytes(dir / "bad.ini");
  ToolRun bad = RunTool({"config", dir / "bad.ini"});
  EXPECT_EQ(bad.exit_code, 1);
  const std::string where = dir / "bad.ini" + ":" + std::to_string(LineOf(text, "LogFile = ./QMPurge.Log")) + ": ";
  EXPECT_NE(bad.out.find(where + "\"LogFile = ./QMPurge.Log\": the blanks around the key belong to it"),
            std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("[QMPurge] LogFile is missing: exit code 10 for qmpurge; line "), std::string::npos)
      << bad.out;
  // One change, two findings: the key with blanks is unknown, and LogFile is missing for that
  // reason. The findings go to standard output, their number to standard error.
  EXPECT_EQ(bad.err, "qmtool: 2 findings in " + dir / "bad.ini" + "\n");
  EXPECT_EQ(ReadFileBytes(dir / "bad.ini"), before);

  ToolRun missing = RunTool({"config", dir / "none.ini"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("cannot open " + dir / "none.ini" + ": No such file or directory"), std::string::npos);
  // With neither an argument nor a QUELM setting passed there is no file to check, and the exit
  // code is 2 instead of the 1 for findings or a file that cannot be opened.
  EXPECT_EQ(RunTool({"config"}).exit_code, 2);
}

// Every finding of the file, as "line: text".
std::vector<std::string> Findings(Platform& os, const std::string& file) {
  std::vector<std::string> lines;
  // The loop binds to a data member of the returned report, which keeps the whole temporary alive
  // until the loop ends. An accessor function returning a reference would not do that.
  for (const ConfigFinding& f : CheckConfigFile(os, file).findings) {
    lines.push_back(std::to_string(f.line) + ": " + f.text);
  }
  return lines;
}

// A port no machine has a device for, so the door on it never opens a real one.
constexpr const char kNoPortDevice[] = "/dev/ttyS200";

TEST_F(ConfigCheck, AHeaderNoProgramReadsIsNamedWithTheOneMeantAndWhatItStops) {
  // The rows and runs with port 200 count on this device being absent; if it were there, the
  // expected texts and exit codes would not hold.
  ASSERT_FALSE(os.EntryExists(kNoPortDevice));
  const std::string sample = Paths(Sample());
  struct Case {
    const char* what;
    std::string from, to;  // the change to the sample
    std::string header;    // the line of the header no program reads
    std::vector<std::string> findings;  // with "L" for the header's line
  };
  // Each row lists all findings in the order of the report, with 0 for one that belongs to no
  // line. A misspelt required section gives two, the section missed and the header nobody reads,
  // while an optional one gives a single finding that says what is lost. Misspelling [English]
  // hits languages 00, 02 and 03 but not 01, which is Deutsch. [BBS] resembles no known name, so
  // no other is suggested.
  const std::vector<Case> kCases = {
      {"a required section misspelt", "[MaxDeposit]\n", "[MaxDepost]\n", "[MaxDepost]",
       {"0: no section [MaxDeposit]: exit code 10 for the door (every caller)",
        "L: [MaxDepost]: no program reads this section; [MaxDeposit]?"}},
      {"the section of every program", "[Paths]\n", "[Path]\n", "[Path]",
       {"0: no section [Paths]: exit code 10 for the door (every caller), qmedit and qmpurge; exit code 1 for "
        "qmtool's account commands without --data and qmtool's caller and lastuser commands without --lastuser",
        "L: [Path]: no program reads this section; [Paths]?"}},
      {"the caller's lines", ";[Ports]\n;Port0=/dev/ttyUSB0\n;Port1=stdio", "[Port]\nPort200=stdio", "[Port]",
       {"L: [Port]: no program reads this section; [Ports]? Without it a door on port 200 opens /dev/ttyS200, not "
        "stdio: its caller sees the door's console lines and it ends with exit code 1, as there is no /dev/ttyS200"}},
      {"the balance caps", "[MaxBalance]\n", "[MaxBalanse]\n", "[MaxBalanse]",
       {"L: [MaxBalanse]: no program reads this section; [MaxBalance]? Without it no class has a cap on its balance"}},
      {"the options", "[Options]\n", "[Option]\n", "[Option]",
       {"L: [Option]: no program reads this section; [Options]? Without it the door has no idle time-out"}},
      {"a language", "[English]\n", "[Englsh]\n", "[Englsh]",
       {"93: Lang00=English names no section [English]: exit code 10 for the door (the callers of language 00)",
        "95: Lang02=English names no section [English]: exit code 10 for the door (the callers of language 02)",
        "96: Lang03=English names no section [English]: exit code 10 for the door (the callers of language 03)",
        "L: [Englsh]: no program reads this section; [English]?"}},
      {"a section of the sysop's own", "[QMPurge]\n", "[BBS]\nName=Example\n[QMPurge]\n", "[BBS]",
       {"L: [BBS]: no program reads this section"}},
      {"a second header of a section", "IdleMinutes=5\n", "IdleMinutes=5\n[paths]\n", "[paths]",
       {"L: [paths] again: the programs read from the first [Paths], line 14, and take the first line of each key "
        "after it"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string text = sample;
    Replace(&text, c.from, c.to);
    WriteFileBytes(dir / "quelm.ini", text);
    std::vector<std::string> wanted = c.findings;
    for (std::string& w : wanted) {
      if (w[0] == 'L') w = std::to_string(LineOf(text, c.header)) + w.substr(1);
    }
    // Compares the whole list, unlike the trap table above, so a finding too many or in another
    // order fails as well.
    EXPECT_EQ(Findings(os, dir / "quelm.ini"), wanted);
  }
  // The languages' lines stand where the table says.
  EXPECT_EQ(LineOf(sample, "Lang00=English"), 93);
}

// The programs on the files above end as the findings say.
class ConfigConsequence : public ConfigCheck {
 protected:
  struct Ran {
    // Stays -1 when the program could not be started. No test expects that value, so such a run
    // fails and err says why.
    int code = -1;
    std::string out, err, line;
  };
  // The sample with one change, and a caller of the class on task 1.
  void Node(const std::string& from, const std::string& to, const std::string& privilege = "Normal",
            const std::vector<std::string>& call = {}) {
    std::string text = Paths(Sample());
    Replace(&text, from, to);
    WriteFileBytes(dir / "quelm.ini", text);
    // The directory is passed as an option because the changed file may have no readable [Paths]
    // section to take it from.
    std::vector<std::string> args = {"caller", "--task", "1", "--name", "Sam Sample", "--privilege", privilege,
                                     "--lastuser", dir / ""};
    args.insert(args.end(), call.begin(), call.end());
    // A failure here ends Node() alone; the test goes on to its Run() but is already marked as
    // failed.
    ASSERT_EQ(RunTool(args).exit_code, 0);
  }
  Ran Run(const std::string& program, const std::vector<std::string>& args, const std::string& keys = "",
          bool terminal = false, bool stdio_line = false) {
    ProgramOptions o;
    o.path = BuiltProgram(program);
    o.args = args;
    // The relative log name ./Quelm##.Log thereby lands in the scratch directory, where the
    // balance test looks for it as Quelm01.Log.
    o.cwd = dir.path();
    o.terminal = terminal;
    o.stdio_line = stdio_line;
    o.guard_ms = 20000;
    // Time zone, locale and terminal type are fixed, so that the output does not depend on the
    // machine's own settings.
    o.env = {{"QUELM", dir / "quelm.ini"}, {"TZ", "UTC0"}, {"LC_ALL", "C"}, {"TERM", "xterm"}};
    ProgramUnderTest p;
    Ran r;
    if (!p.Start(o)) {
      r.err = p.error();
      return r;
    }
    if (stdio_line) {
      // The keys are sent over the caller's line, and only once the menu prompt has come. Without
      // keys nothing is waited for, which suits a door expected to end before its menu.
      if (!keys.empty() && p.WaitForLine("Select:")) p.SendToLine(keys);
    } else {
      p.TypeKeys(keys);
      // Closing the keyboard lets a program on piped input meet the end of its input; on a
      // terminal it is left open.
      if (!terminal) p.CloseKeyboard();
    }
    // Output is collected after the exit, so that the last lines written are in it.
    r.code = p.WaitExit();
    r.out = p.screen();
    r.err = p.stderr_output();
    r.line = p.line_output();
    return r;
  }
};

// Every caller, not only the classes without a name.
TEST_F(ConfigConsequence, WithoutMaxDepositTheDoorEndsWithTenForEveryCaller) {
  // "0" is a privilege from the range 0-15, which has no class name, so named and unnamed classes
  // are both tried.
  for (const char* privilege : {"Normal", "Sysop", "0"}) {
    SCOPED_TRACE(privilege);
    Node("[MaxDeposit]\n", "[MaxDepost]\n", privilege);
    // "e" leaves the menu. A door that did not miss the section would thus end with another code
    // instead of waiting for keys.
    const Ran door = Run("quelm", {"-T1"}, "e\r");
    EXPECT_EQ(door.code, 10) << door.out << door.err;
    EXPECT_NE(door.out.find("Could not find [MaxDeposit]"), std::string::npos) << door.out;
  }
}

TEST_F(ConfigConsequence, WithoutPathsEveryProgramEndsAsTold) {
  Node("[Paths]\n", "[Path]\n");
  const Ran door = Run("quelm", {"-T1"}, "e\r");
  EXPECT_EQ(door.code, 10) << door.out << door.err;
  // The editor runs on a terminal, unlike the other programs here. Its "q" is there for the case
  // that it gets past its start.
  const Ran editor = Run("qmedit", {}, "q", true);
  EXPECT_EQ(editor.code, 10) << editor.out << editor.err;
  const Ran purge = Run("qmpurge", {});
  EXPECT_EQ(purge.code, 10) << purge.out << purge.err;
  // qmtool ends with 1 where the door, editor and purge end with 10, and its message has to name
  // the section. These three commands read a path from it, either for the accounts or for the last
  // user.
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"list"}, {"check"}, {"lastuser", "--task", "1"}}) {
    SCOPED_TRACE(command[0]);
    const Ran tool = Run("qmtool", command);
    EXPECT_EQ(tool.code, 1) << tool.err;
    EXPECT_NE(tool.err.find("in section [Paths]"), std::string::npos) << tool.err;
  }
  // Its option stands in for the setting.
  EXPECT_EQ(Run("qmtool", {"lastuser", "--task", "1", "--lastuser", dir.path()}).code, 0);
}

// The door meant for its standard streams opens the device of its port, and
// the caller on those streams gets the start-up lines.
TEST_F(ConfigConsequence, WithoutPortsADoorOnStdioOpensTheDeviceOfItsPort) {
  ASSERT_FALSE(os.EntryExists(kNoPortDevice));
  // The correct header runs first as the control: same port, same setting, only the name of the
  // section differs. This shows that the failure comes from the spelling and not from port 200.
  for (const char* header : {"[Ports]", "[Port]"}) {
    SCOPED_TRACE(header);
    Node(";[Ports]\n;Port0=/dev/ttyUSB0\n;Port1=stdio", std::string(header) + "\nPort200=stdio", "Normal",
         {"--speed", "2400", "--port", "200"});
    const bool read = std::string(header) == "[Ports]";
    // The door on the misspelt file ends before it shows a menu, so it is given no keys and Run()
    // does not wait for the prompt.
    const Ran door = Run("quelm", {"-T1"}, read ? "e\r" : "", false, true);
    if (read) {
      EXPECT_EQ(door.code, 0) << door.line << door.err;
      // With [Ports] read, the caller's line carries no start-up text; in the other case the same
      // words must appear on it.
      EXPECT_EQ(door.line.find("Reading command line"), std::string::npos) << door.line;
      continue;
    }
    EXPECT_EQ(door.code, 1) << door.line << door.err;
    EXPECT_NE(door.line.find("Reading command line"), std::string::npos) << door.line;
    EXPECT_NE(door.err.find(std::string("Cannot open the caller's line ") + kNoPortDevice), std::string::npos)
        << door.err;
  }
}

// A deposit the cap refuses goes through.
TEST_F(ConfigConsequence, WithoutMaxBalanceNoClassHasACap) {
  for (const char* header : {"[MaxBalance]", "[MaxBalanse]"}) {
    SCOPED_TRACE(header);
    // Both rounds lower the cap of class Normal from 600 to 5, and the text reaches from the
    // header to that key so that no other section is touched. A deposit of 10 is then above the
    // cap if the section is read.
    Node("[MaxBalance]\n=60\nTwit=0\nDisgrace=30\nLimited=120\nNormal=600",
         std::string(header) + "\n=60\nTwit=0\nDisgrace=30\nLimited=120\nNormal=5");
    // Chooses the deposit, enters 10 minutes and leaves. The door ends with 0 in both rounds,
    // since a refused deposit is no error, so only the log tells them apart.
    const Ran door = Run("quelm", {"-T1"}, "d\r10\re\r");
    EXPECT_EQ(door.code, 0) << door.out << door.err;
    const bool deposited = ReadFileBytes(dir / "Quelm01.Log").find("Deposited 10 mins") != std::string::npos;
    EXPECT_EQ(deposited, std::string(header) == "[MaxBalanse]");
    // Removed so that the next round finds only its own entries in the log.
    std::remove((dir / "Quelm01.Log").c_str());
  }
}

}  // namespace
}  // namespace quelm
