// The built door's command line and its ways out: every exit code with the
// messages a sysop sees on the console and in the log.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "door/tests/door_fixture.h"

// Cases leave trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quelm {
namespace {

using testing::DoorNode;
using testing::HostSpec;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::WriteFileBytes;

// Each expected text must appear, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts, const std::string& what) {
  size_t at = 0;
  for (const std::string& part : parts) {
    size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << what << ": missing or out of order: [" << part << "] in\n" << text;
    // Stops at the first miss, because searching on from npos would report the remaining parts as
    // missing too.
    if (found == std::string::npos) return;
    // Continues behind the match, so a text listed twice has to appear twice.
    at = found + part.size();
  }
}

// A command line with the task number it should lead to, the exit code and the console texts
// expected in order.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  uint8_t host_task;  // where the last-user record is written
  int code;
  std::vector<std::string> console;
};

TEST(DoorCommandLineTest, Tasks) {
  // The task is kept in one byte: "12345" is cut to "1234", and 1234 - 4 * 256 = 210; -1 becomes
  // 255. "$" marks hexadecimal, so $1F is 31. The first character of an argument is not checked,
  // which is why "xT5" counts as a task. An argument of one character is too short to be a switch.
  const CommandCase kCases[] = {
      {"no arguments", {}, 0, 0,
       {"Reading command line\n", "Parameter -tx not found, using default -t0\n", "Reading ./Lastus00.dat\n"}},
      {"task text cut to 4 characters", {"-t12345"}, 210, 0,
       {"Setting task to 1234\n", "Reading ./Lastus210.dat\n"}},
      {"hexadecimal task", {"-t$1F"}, 31, 0, {"Setting task to $1F\n", "Reading ./Lastus31.dat\n"}},
      {"negative task", {"-t-1"}, 255, 0, {"Setting task to -1\n", "Reading ./Lastus255.dat\n"}},
      {"any switch sign, either case", {"xT5"}, 5, 0, {"Setting task to 5\n", "Reading ./Lastus05.dat\n"}},
      {"the last task wins", {"/t3", "-T4"}, 4, 0,
       {"Setting task to 3\n", "Setting task to 4\n", "Reading ./Lastus04.dat\n"}},
      {"task without a number", {"-t"}, 0, 3, {"Setting task to \n", "Error reading task from command line [3]\n"}},
      {"task not a number", {"-tx"}, 0, 3, {"Setting task to x\n", "Error reading task from command line [3]\n"}},
      {"short and unknown arguments ignored", {"-", "-q", "/k"}, 0, 0,
       {"Local Mode Forced by Command line switch\n", "Parameter -tx not found, using default -t0\n"}},
  };
  for (const CommandCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    // The record is stored under the expected number only, so a task read wrongly finds no
    // last-user file and the run fails.
    node.WriteHost(HostSpec(), c.host_task);
    RunResult r = node.RunLocal(c.args, "e\r");
    EXPECT_EQ(r.code, c.code) << r.screen << r.err;
    ExpectInOrder(r.screen, c.console, "console");
    if (c.code == 0) {
      std::string digits = std::to_string(c.host_task);
      // One-digit tasks are padded, so 5 gives Quelm05.Log, while 210 is shortened to Quelm21.Log.
      if (digits.size() < 2) digits = "0" + digits;
      // "##" in LogFile takes the first two digits of the task.
      EXPECT_NE(ReadFileBytes(node.Path("Quelm" + digits.substr(0, 2) + ".Log")).find("END Quelm 2.00"),
                std::string::npos);
    }
  }
}

TEST(DoorCommandLineTest, LocalModeForcedOverASerialCall) {
  DoorNode node;
  // Port1 names a path that does not exist, so any attempt to open the line would fail. The forced
  // run has to get through without trying.
  node.SetValue("Ports", "Port1", node.Path("no-such-line"));
  HostSpec h;
  h.line_speed = 2400;
  h.port = 1;
  node.WriteHost(h);
  // The keys choose Deposit, enter 5 and choose Exit, so the forced run goes through a whole
  // transaction.
  RunResult forced = node.RunLocal({"-k"}, "d\r5\re\r");
  EXPECT_EQ(forced.code, 0) << forced.screen;
  EXPECT_NE(forced.screen.find("5 minutes deposited"), std::string::npos);
  // The same record without the switch looks for its line.
  RunResult serial = node.RunLocal({}, "e\r");
  EXPECT_EQ(serial.code, 1);
  ExpectInOrder(serial.screen, {"Setting up FOSSIL\n", "\nFossil not activated, Driver not found!!!\n"}, "console");
}

// One way to end a run: setup prepares the node's files, args and keys drive the door, env and
// unset_env change its environment. "%D" in the console texts stands for the node's directory,
// which is known only at run time; the log texts are compared without that replacement.
struct ExitCase {
  const char* name;
  std::function<void(DoorNode&)> setup;
  std::vector<std::string> args;
  std::string keys;
  int code;
  std::vector<std::string> console;
  std::vector<std::string> log;  // lines of Quelm00.Log, in order
  std::vector<std::pair<std::string, std::string>> env = {};
  std::vector<std::string> unset_env = {};
};

TEST(DoorExitTest, EveryWayOut) {
  auto host = [](DoorNode& n) { n.WriteHost(HostSpec()); };
  // Leaves account files that hold another caller's record, so that a case can then take one of
  // the two files away.
  auto deposited = [](DoorNode& n) {
    n.WriteHost(HostSpec());
    AccountRec a;
    a.Name = "Someone Else";
    a.Balance = 7;
    n.StoreAccounts({a});
  };
  // The codes group the causes: 2 for the last-user file, 3 for the configuration file, 4 for an
  // account that could not be saved, 5 for a bad number in the settings, 10 for language texts or
  // the flag file, 15 for the environment, 99 for a lost caller. Cases with empty keys either stop
  // before the first prompt or test the end of input.
  const ExitCase kCases[] = {
      {"normal end", host, {"-K"}, "e\r", 0, {"Setting up FOSSIL\n"},
       {"QLMK Ann Example entering Quelm\r\n", "QLMK END Quelm 2.00\r\n"}},
      {"no last-user file", [](DoorNode&) {}, {"-K", "-T7"}, "", 2,
       {"Cannot open Lastus07.Dat - exiting [2]\n", "  %D/Lastus07.Dat: No such file or directory\n"}},
      {"last-user file too short",
       [](DoorNode& n) { WriteFileBytes(n.Path("Lastus00.Dat"), std::string(100, 'x')); }, {"-K"}, "", 2,
       {"Cannot read Lastus00.Dat - exiting [2]\n", "  %D/Lastus00.Dat: 100 bytes, shorter than one record of 1083\n"},
       {"QLMK Cannot read ./Lastus00.Dat\r\n", "QLMK Exiting [2]\r\n"}},
      {"configuration file missing", host, {"-K"}, "", 3,
       {"Error opening ./nothing.ini\n", "  %D/nothing.ini: No such file or directory\n", "Exiting - [3]\n"},
       {}, {{"QUELM", "./nothing.ini"}}},
      {"limit with a trailing blank",
       [](DoorNode& n) {
         // A number must fill the whole value. The reported position counts from 1 to the first
         // character that does not fit: 3 for "30 ", 2 for "5 minutes", 1 for "lots".
         n.SetValue("MaxDeposit", "Normal", "30 ");
         n.WriteHost(HostSpec());
       },
       {"-K"}, "", 5,
       {"ERROR - Cannot interpret maximum deposit in Quelm.Ini\n",
        "  [MaxDeposit] Normal=30  of %D/quelm.ini: not a number (position 3)\n", "Exiting - [5]\n"}},
      {"withdrawal limit not a number",
       [](DoorNode& n) {
         n.SetValue("MaxWithdraw", "Normal", "x");
         n.WriteHost(HostSpec());
       },
       {"-K"}, "", 5, {"ERROR - Cannot interpret maximum withdrawal in Quelm.Ini\n", "Exiting - [5]\n"}},
      {"IdleMinutes not a number",
       [](DoorNode& n) {
         n.SetValue("Options", "IdleMinutes", "5 minutes");
         n.WriteHost(HostSpec());
       },
       {"-K"}, "", 5,
       {"ERROR - Cannot interpret IdleMinutes in Quelm.Ini\n", "  [Options] IdleMinutes=5 minutes of ",
        ": not a number (position 2)\n", "Exiting - [5]\n"}},
      {"IdleMinutes below 0",
       [](DoorNode& n) {
         // -1 is a valid number, so this reaches the range check and its own message, "below 0",
         // with the same exit code.
         n.SetValue("Options", "IdleMinutes", "-1");
         n.WriteHost(HostSpec());
       },
       {"-K"}, "", 5,
       {"ERROR - Cannot interpret IdleMinutes in Quelm.Ini\n", "  [Options] IdleMinutes=-1 of ", ": below 0\n",
        "Exiting - [5]\n"}},
      {"balance cap not a number",
       [](DoorNode& n) {
         // The withdrawal limit is already on the console when the cap fails, which fixes the
         // order in which the limits are read.
         n.SetValue("MaxBalance", "Normal", "lots");
         n.WriteHost(HostSpec());
       },
       {"-K"}, "", 5,
       {"Maximum Withdrawal : 30\n", "ERROR - Cannot interpret maximum balance in Quelm.Ini\n",
        "  [MaxBalance] Normal=lots of ", ": not a number (position 1)\n", "Exiting - [5]\n"}},
      {"a class's balance cap on the console", host, {"-K"}, "e\r", 0,
       {"Maximum Deposit : 30\n", "Maximum Withdrawal : 30\n", "Maximum Balance : 600\n", "Language : English\n"}},
      {"hexadecimal and negative limits",
       [](DoorNode& n) {
         // $1E is 1 * 16 + 14 = 30. The negative withdrawal limit is accepted as it stands; unlike
         // IdleMinutes, it has no lower bound.
         n.SetValue("MaxDeposit", "Normal", "$1E");
         n.SetValue("MaxWithdraw", "Normal", "-5");
         n.WriteHost(HostSpec());
       },
       {"-K"}, "e\r", 0, {"Maximum Deposit : 30\n", "Maximum Withdrawal : -5\n"}},
      {"unnamed privilege class uses the empty key",
       [](DoorNode& n) {
         HostSpec h;
         // The limits come out as 10 instead of the 30 of the Normal class.
         h.privilege = 250;
         n.WriteHost(h);
       },
       {"-K"}, "e\r", 0, {"Maximum Deposit : 10\n", "Maximum Withdrawal : 10\n"}},
      {"language section missing",
       [](DoorNode& n) {
         // Gives language 3 a name without adding a section for it. The name is printed first and
         // the search for its section then fails.
         n.SetValue("Language", "Lang03", "Klingon");
         HostSpec h;
         h.language = 3;
         n.WriteHost(h);
       },
       {"-K"}, "", 10,
       {"Language : Klingon\n", "Error - Could not find [Klingon] in ", "  %D/quelm.ini: no header [Klingon]\n",
        "Exiting - [10]\n"}},
      {"language text missing",
       [](DoorNode& n) {
         // Searching with the start of the German text picks that section's entry and not another
         // language's. The new name has the same 11 letters. If the fixture's text changes, find
         // returns npos and replace throws, so the case cannot pass by accident.
         n.ini().replace(n.ini().find("ErrorNoTime=So viele"), 11, "ErrorNoZeit");
         HostSpec h;
         h.language = 1;
         n.WriteHost(h);
       },
       {"-K"}, "", 10, {"Error - Could not find ErrorNoTime in [Deutsch] of ", "Exiting - [10]\n"}},
      {"flag file cannot be made",
       [](DoorNode& n) {
         // The flag file goes into the QuelmData directory, so a directory that does not exist
         // makes its creation fail.
         n.SetValue("Paths", "QuelmData", "./no-such-dir/");
         n.WriteHost(HostSpec());
       },
       {"-K"}, "", 10, {"Unable to create flag file - Exiting [10]\n"}},
      {"QUELM not set", host, {"-K"}, "", 15,
       {"ERROR - Environment variable not set.  Check documentation\n", "  QUELM: not set\n", "Exiting - [15]\n"}, {},
       {}, {"QUELM"}},
      {"QUELM empty", host, {"-K"}, "", 15,
       {"ERROR - Environment variable not set.  Check documentation\n", "  QUELM: set, but empty\n"}, {},
       {{"QUELM", ""}}},
      {"TZ not set", host, {"-K"}, "", 15,
       {"\a\a\aTZ Environment variable not set.  Check Documentation - Exiting [15]\n", "  TZ: not set\n"},
       {"QLMK Ann Example entering Quelm\r\n",
        "QLMK TZ Environment variable not set.  Check documantation - Exiting [15]\r\n"},
       {}, {"TZ"}},
      {"local caller gone", host, {"-K"}, "", 99, {"Carrier Lost - Exiting[99]\n"},
       {"QLMK Ann Example entering Quelm\r\n"}},
      {"data file there, index gone",
       [deposited](DoorNode& n) {
         deposited(n);
         // Removes the index only, and only after both files were written: a data file without its
         // index has to be reported, not taken for a first run.
         unlink(n.Path("QUELM.NDX").c_str());
       },
       {"-K"}, "d\r5\re\r", 4,
       {"ERROR - Could not open QUELM.DAT, QUELM.NDX - account not saved\r\n",
        "  %D/QUELM.NDX: No such file or directory\n"},
       {"QLMK Deposited 5 mins into account\r\n", "QLMK ERROR - Could not open QUELM.DAT, QUELM.NDX - account not saved\r\n",
        "QLMK end, Quelm 2.00 [4]\r\n"}},
      {"damaged account files: the store's report",
       [](DoorNode& n) {
         n.WriteHost(HostSpec());
         // This run ends with 0 although the store failed, so the checks for non-zero codes
         // further down skip it; FatalStoreErrorReleasesTheFlagFileAndReports looks at it more
         // closely.
         WriteFileBytes(n.Path("QUELM.DAT"), std::string(122, '\x07'));
         WriteFileBytes(n.Path("QUELM.NDX"), std::string(5000, '\x07'));
       },
       {"-K"}, "", 0, {"Record Store Error"}},
  };
  for (const ExitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorNode node;
    c.setup(node);
    // Taken after setup, so the files a case prepares count as the state that a failed run must
    // leave alone.
    const std::string host_before = node.HostBytes();
    const std::string data_before = ReadFileBytes(node.Path("QUELM.DAT"));
    RunResult r = node.RunLocal(c.args, c.keys, c.env, c.unset_env);
    EXPECT_EQ(r.code, c.code) << r.screen << r.err;
    std::vector<std::string> console = c.console;  // %D: the node's directory
    for (std::string& line : console) {
      // Replaces one "%D" in a text, so an expected line can name the directory only once.
      if (line.find("%D") != std::string::npos) line.replace(line.find("%D"), 2, node.dir().path());
    }
    ExpectInOrder(r.screen, console, "console");
    ExpectInOrder(node.Log(), c.log, "log");
    // Checked for all cases, successful or not: a flag file left behind would outlive the run that
    // made it.
    EXPECT_FALSE(PathExists(node.Path("Quelm.Flg")));
    // The sysop's terminal is left in its own colours.
    const std::string reset = "\x1b[0m";
    // The min keeps the start position from going below zero when the output is shorter than the
    // four reset bytes; the comparison then fails normally.
    EXPECT_EQ(r.screen.substr(r.screen.size() - std::min(r.screen.size(), reset.size())), reset);
    if (c.code != 0) {
      // No way out but the normal end writes anything back.
      EXPECT_EQ(node.HostBytes(), host_before);
      EXPECT_EQ(ReadFileBytes(node.Path("QUELM.DAT")), data_before);
      // The search is case-sensitive: the line "end, Quelm 2.00 [4]" of a failed save does not
      // count as the normal end.
      EXPECT_EQ(node.Log().find("END Quelm"), std::string::npos);
    }
  }
}

TEST(DoorExitTest, FatalStoreErrorReleasesTheFlagFileAndReports) {
  DoorNode node;
  node.WriteHost(HostSpec());
  WriteFileBytes(node.Path("QUELM.DAT"), std::string(122, '\x07'));
  WriteFileBytes(node.Path("QUELM.NDX"), std::string(5000, '\x07'));
  RunResult r = node.RunLocal({"-K"}, "");
  // The exit code alone does not show this failure. The report file, the hint on the console and
  // the missing END line in the log tell it from a normal end.
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(PathExists(node.Path("QMSTORE.ERR")));
  EXPECT_NE(r.screen.find("See QMSTORE.ERR for more information"), std::string::npos) << r.screen;
  // The store ends the run from inside its own error handling, so this shows that the flag file is
  // released on that path as well.
  EXPECT_FALSE(PathExists(node.Path("Quelm.Flg")));
  EXPECT_EQ(node.Log().find("END Quelm"), std::string::npos);
}

}  // namespace
}  // namespace quelm
