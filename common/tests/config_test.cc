/*
 * Checks how a value is looked up in an INI-style text: which header opens the search, which line
 * counts as the key, and what happens when either is missing. Tests that need a file write its
 * exact bytes into a temporary directory and then call one of three readers. ReadConfigValue
 * returns the value or ends the program, InspectConfigValue reports a result with a line number,
 * and ReadOptionalConfigValue answers with a bool. Calls that end the program run inside
 * EXPECT_EXIT, in a child process, so the test goes on and can compare exit code and output.
 */
#include "common/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::Exactly;

// The search starts at the first matching header and does not stop at the next one: with X=1 under
// [Paths], Y=2 under [Other] and Y=3 under a second [Paths], the key Y of Paths gives 2. A line
// counts only up to 255 characters. "K=" takes two of them, so 253 of the 300 letters remain, and
// the cut-off rest must not be read as a line of its own.
TEST(ReadConfigValueTest, Lookups) {
  struct Case {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string value;
  };
  // A line without "=" acts as one with an empty name and an empty value. It is passed over for
  // LogFile, yet it is a match for the empty key: "noequals" stands before "=Sysop" and gives "",
  // while in the row without it "=Sysop" gives "Sysop".
  const Case kCases[] = {
      {"header case ignored", "[paths]\r\nLogFile=C:\\X.LOG\r\n", "Paths", "LogFile", "C:\\X.LOG"},
      {"key case ignored, value kept", "[Paths]\r\nlogfile=C:\\X.log\r\n", "Paths", "LOGFILE", "C:\\X.log"},
      {"blank before = belongs to the name", "[Paths]\r\nLogFile = C:\\A\r\n LogFile=C:\\B\r\nLogFile=C:\\C\r\n",
       "Paths", "LogFile", "C:\\C"},
      {"trailing blanks kept", "[Paths]\r\nTitle=abc   \r\n", "Paths", "Title", "abc   "},
      {"only the first = separates", "[Paths]\r\nTitle=a=b\r\n", "Paths", "Title", "a=b"},
      {"comment skipped", "[Paths]\r\n;LogFile=C:\\OLD.LOG\r\nLogFile=C:\\NEW.LOG\r\n", "Paths", "LogFile",
       "C:\\NEW.LOG"},
      {"key before the header ignored", "LogFile=early\r\n[Paths]\r\nLogFile=late\r\n", "Paths", "LogFile",
       "late"},
      {"key found in a later section", "[Paths]\r\nA=1\r\n[Other]\r\nLogFile=L\r\n", "Paths", "LogFile", "L"},
      {"only the first header counts", "[Paths]\r\nX=1\r\n[Other]\r\nY=2\r\n[Paths]\r\nY=3\r\n", "Paths", "Y",
       "2"},
      {"line without = is no key", "[Paths]\r\nLogFile\r\nLogFile=y\r\n", "Paths", "LogFile", "y"},
      {"empty value", "[Paths]\r\nLogFile=\r\n", "Paths", "LogFile", ""},
      {"LF line ends", "[Paths]\nLogFile=x\n", "Paths", "LogFile", "x"},
      {"CR line ends", "[Paths]\rLogFile=x\r", "Paths", "LogFile", "x"},
      {"no line end at the end", "[Paths]\r\nLogFile=x", "Paths", "LogFile", "x"},
      {"Ctrl-Z ends the text", "[Paths]\r\nLogFile=x\x1a\r\nLogFile=y\r\n", "Paths", "LogFile", "x"},
      {"long line cut at 255", "[Paths]\r\nK=" + std::string(300, 'v') + "\r\n", "Paths", "K",
       std::string(253, 'v')},
      {"the rest of a long line skipped", "[Paths]\r\nK=" + std::string(300, 'v') + "\r\nJ=j\r\n", "Paths", "J",
       "j"},
      {"empty key: line without =", "[Priv]\r\n;none\r\nTwit=T\r\nnoequals\r\n=Sysop\r\n", "Priv", "", ""},
      {"empty key: line starting with =", "[Priv]\r\nTwit=T\r\n=Sysop\r\n", "Priv", "", "Sysop"},
      {"empty section name", "[]\r\nK=v\r\n", "", "K", "v"},
  };
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  for (const Case& c : kCases) {
    // The rows share one file name, so each write has to replace all of the previous row's bytes;
    // a leftover line could supply a key that the row lacks.
    testing::WriteFileBytes(file, c.file);
    EXPECT_EQ(ReadConfigValue(os, file, c.section, c.key), c.value) << c.name;
  }
}

// A comment is a line whose first character is ";", and it never matches,
// even where its text would: the empty key matches any other line without
// "=", and a key that starts with ";" matches nothing.
TEST(ReadConfigValueTest, CommentLinesNeverMatchAKey) {
  struct Case {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    ConfigLookUp::Result result;
    std::string value;
    int line;
  };
  const Case kCases[] = {
      {"empty key passes a comment without =", "[Priv]\r\n;none\r\n=Sysop\r\n", "Priv", "",
       ConfigLookUp::kFound, "Sysop", 3},
      {"empty key passes a lone ;", "[Priv]\r\n;\r\n=Sysop\r\n", "Priv", "", ConfigLookUp::kFound, "Sysop", 3},
      {"empty key passes a comment at the end", "[Priv]\r\nTwit=T\r\n;none", "Priv", "", ConfigLookUp::kNoKey,
       "", 0},
      {"a blank before ; makes no comment", "[Priv]\r\n ;none\r\n=Sysop\r\n", "Priv", "", ConfigLookUp::kFound,
       "", 2},
      {"a key spelt as the comment", "[Paths]\r\n;LogFile=x\r\n", "Paths", ";LogFile", ConfigLookUp::kNoKey, "",
       0},
      {"the line after the comment", "[Paths]\r\n;LogFile=old\r\nLogFile=new\r\n", "Paths", "LogFile",
       ConfigLookUp::kFound, "new", 3},
  };
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  for (const Case& c : kCases) {
    testing::WriteFileBytes(file, c.file);
    const ConfigLookUp got = InspectConfigValue(os, file, c.section, c.key);
    EXPECT_EQ(got.result, c.result) << c.name;
    EXPECT_EQ(got.value, c.value) << c.name;
    EXPECT_EQ(got.line, c.line) << c.name;
  }
}

// The name on disk and the name asked for differ only in letter case. A case-sensitive file system
// treats them as two files, so a plain open of the given name would fail here with code 3.
TEST(ReadConfigValueTest, FileNameMatchedWithoutCase) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  testing::WriteFileBytes(dir / "QUELM.INI", "[Paths]\r\nLogFile=x\r\n");
  EXPECT_EQ(ReadConfigValue(os, dir / "Quelm.Ini", "Paths", "LogFile"), "x");
}

TEST(ReadConfigValueTest, Failures) {
  struct Case {
    const char* name;
    const char* file;  // null: no file
    const char* section;
    const char* key;
    int code;
    std::string console;  // %F is the file name
  };
  // Each message is followed by its detail line: the full path and why.
  const Case kCases[] = {
      {"missing file", nullptr, "Paths", "LogFile", 3,
       "Error opening %F\n  %F: No such file or directory\nExiting - [3]\n"},
      {"header with a trailing blank", "[Paths] \r\nLogFile=x\r\n", "Paths", "LogFile", 10,
       "Error - Could not find [Paths] in %F\n"
       "  %F: line 1 \"[Paths] \" is no header [Paths]: it must start in the first column and end with "
       "\"]\"\nExiting - [10]\n"},
      {"header not in the first column", " [Paths]\r\nLogFile=x\r\n", "pAths", "LogFile", 10,
       "Error - Could not find [pAths] in %F\n"
       "  %F: line 1 \" [Paths]\" is no header [pAths]: it must start in the first column and end with "
       "\"]\"\nExiting - [10]\n"},
      {"header after a byte-order mark", "\xEF\xBB\xBF[Paths]\r\nLogFile=x\r\n", "Paths", "LogFile", 10,
       "Error - Could not find [Paths] in %F\n"
       "  %F: line 1 \"[Paths]\" is no header [Paths]: a byte-order mark (EF BB BF) stands before it; save the "
       "file without one\nExiting - [10]\n"},
      {"empty file", "", "Paths", "LogFile", 10,
       "Error - Could not find [Paths] in %F\n  %F: no header [Paths]\nExiting - [10]\n"},
      {"key missing", "[Paths]\r\nOther=1\r\n;logFile=x\r\n[More]\r\nLog=2\r\n", "Paths", "logFile", 10,
       "Error - Could not find logFile in [Paths] of %F\n  %F: no line logFile= after [Paths]\nExiting - [10]\n"},
      {"key only before the header", "LogFile=1\r\n[Paths]\r\n", "Paths", "LogFile", 10,
       "Error - Could not find LogFile in [Paths] of %F\n  %F: no line LogFile= after [Paths]\nExiting - [10]\n"},
      {"blanks before the equals sign", "[Paths]\r\nQuelmData=/x/\r\nLogFile = /x.log\r\n", "Paths", "LogFile",
       10,
       "Error - Could not find LogFile in [Paths] of %F\n"
       "  %F: line 3 \"LogFile = /x.log\" is not read as LogFile: blanks before \"=\" are part of the key\n"
       "Exiting - [10]\n"},
  };
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  for (const Case& c : kCases) {
    if (c.file == nullptr) {
      // An earlier row may have left a file of this name. The result is ignored, since on the
      // first row there is nothing to remove.
      unlink(file.c_str());
    } else {
      testing::WriteFileBytes(file, c.file);
    }
    std::string console = c.console;
    // The real path is known only at run time, so it is filled in here, at every %F. Each search
    // starts again from the front, so the loop ends only as long as the path itself holds no "%F".
    for (size_t at = console.find("%F"); at != std::string::npos; at = console.find("%F")) console.replace(at, 2, file);
    EXPECT_EXIT(ReadConfigValue(os, file, c.section, c.key), ::testing::ExitedWithCode(c.code), Exactly(console))
        << c.name;
  }
}

// On Linux a directory can be opened for reading and fails only at the read, with EISDIR. That has
// to count as a file that cannot be opened, code 3, and not as an empty file without the header,
// code 10.
TEST(ReadConfigValueTest, DirectoryInPlaceOfTheFile) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  mkdir((dir / "Quelm.Ini").c_str(), 0755);
  EXPECT_EXIT(ReadConfigValue(os, dir / "Quelm.Ini", "Paths", "LogFile"), ::testing::ExitedWithCode(3),
              Exactly("Error opening " + (dir / "Quelm.Ini") + "\n  " + (dir / "Quelm.Ini") +
                      ": Is a directory\nExiting - [3]\n"));
}

// The temporary directory exists but its "etc" does not. "No such file or directory" alone fits a
// missing file as well as a missing parent, so the detail adds the directory that is not there.
TEST(ReadConfigValueTest, DetailOfAFileInAMissingDirectoryNamesTheDirectory) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "etc/quelm.ini";
  EXPECT_EXIT(ReadConfigValue(os, file, "Paths", "LogFile"), ::testing::ExitedWithCode(3),
              Exactly("Error opening " + file + "\n  " + file + ": No such file or directory (there is no directory " +
                      (dir / "etc") + ")\nExiting - [3]\n"));
}

// Goes through the three kinds of absence in turn: no file, no header, no key. Each gives false
// and leaves the output string as it was, so a caller may put a default into it beforehand.
TEST(ReadOptionalConfigValueTest, FoundOrAbsentWithoutEndingTheProgram) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  std::string value = "untouched";
  EXPECT_FALSE(ReadOptionalConfigValue(os, file, "Ports", "Port0", &value)) << "missing file";
  testing::WriteFileBytes(file, "[Paths]\r\nLogFile=x\r\n");
  EXPECT_FALSE(ReadOptionalConfigValue(os, file, "Ports", "Port0", &value)) << "missing section";
  // The header matches in spite of its lower case. Port0 stands only in a comment, so it must
  // count as missing; otherwise "/dev/old" would come back.
  testing::WriteFileBytes(file, "[ports]\r\n;Port0=/dev/old\r\nPort1=/dev/one\r\n");
  EXPECT_FALSE(ReadOptionalConfigValue(os, file, "Ports", "Port0", &value)) << "missing key";
  EXPECT_EQ(value, "untouched");
  EXPECT_TRUE(ReadOptionalConfigValue(os, file, "Ports", "PORT1", &value));
  EXPECT_EQ(value, "/dev/one");
}

}  // namespace
}  // namespace quelm
