/*
 * Tests lookups in the configuration file along two paths: by file name, which scans the file
 * anew, and through a ConfigCopy, which keeps the text for many lookups. InspectConfigValue
 * reports how a lookup went, ReadOptionalConfigValue gives true or false, and ReadConfigValue ends
 * the program when there is no value. The scan by file name is first held to tables of expected
 * results, then serves as the measure for the copy. The last tests use platforms that record opens
 * or make reads fail, to show when the copy touches the file.
 */
#include "common/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "testing/fake_platform.h"
#include "testing/sync_counting_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::Exactly;

TEST(ReadConfigValueTest, Lookups) {
  struct Case {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string value;
  };
  // The header only marks where the search starts: later headers do not stop it, so a key of
  // another section further down is found. The cut at 255 counts the whole line, so "K=" takes two
  // characters and 253 of the 300 v's remain. A blank before "=" makes the key "LogFile ", which
  // is why the value C:\A is passed over and C:\C is the answer.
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
    // The same file is written anew for each case, so nothing of the case before remains.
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
    // Counted from 1 with the header's line included; 0 when no line was found.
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

TEST(ReadConfigValueTest, FileNameMatchedWithoutCase) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  // The name on disk is in capitals and the lookup asks for mixed case; on a file system that
  // tells case apart, the platform has to find the match.
  testing::WriteFileBytes(dir / "QUELM.INI", "[Paths]\r\nLogFile=x\r\n");
  EXPECT_EQ(ReadConfigValue(os, dir / "Quelm.Ini", "Paths", "LogFile"), "x");
}

TEST(ReadConfigValueTest, Failures) {
  struct Case {
    const char* name;
    const char* file;  // null: no file
    const char* section;
    const char* key;
    // 3 when the file cannot be opened, 10 when it was read but the section or the key is not in
    // it.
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
      // The case without a file needs the name to be free; there is nothing to remove when it runs
      // first, so the result is not looked at.
      unlink(file.c_str());
    } else {
      testing::WriteFileBytes(file, c.file);
    }
    std::string console = c.console;
    // The search starts from the front after each replacement, so it comes to an end only while
    // the path itself holds no "%F".
    for (size_t at = console.find("%F"); at != std::string::npos; at = console.find("%F")) console.replace(at, 2, file);
    // The call ends its process, so it runs in a child of the test; the loop goes on to the next
    // case in the parent.
    EXPECT_EXIT(ReadConfigValue(os, file, c.section, c.key), ::testing::ExitedWithCode(c.code), Exactly(console))
        << c.name;
  }
}

TEST(ReadConfigValueTest, DirectoryInPlaceOfTheFile) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  // The name exists here, so the detail line gives another reason than for a missing file, but the
  // exit code is 3 all the same.
  mkdir((dir / "Quelm.Ini").c_str(), 0755);
  EXPECT_EXIT(ReadConfigValue(os, dir / "Quelm.Ini", "Paths", "LogFile"), ::testing::ExitedWithCode(3),
              Exactly("Error opening " + (dir / "Quelm.Ini") + "\n  " + (dir / "Quelm.Ini") +
                      ": Is a directory\nExiting - [3]\n"));
}

TEST(ReadConfigValueTest, DetailOfAFileInAMissingDirectoryNamesTheDirectory) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  // The directory etc is not made, so the detail line can name the part of the path that is
  // missing and not just the file.
  const std::string file = dir / "etc/quelm.ini";
  EXPECT_EXIT(ReadConfigValue(os, file, "Paths", "LogFile"), ::testing::ExitedWithCode(3),
              Exactly("Error opening " + file + "\n  " + file + ": No such file or directory (there is no directory " +
                      (dir / "etc") + ")\nExiting - [3]\n"));
}

TEST(ReadOptionalConfigValueTest, FoundOrAbsentWithoutEndingTheProgram) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  // Each of the three failures must leave this text alone, so a caller can put a default in the
  // variable before the call.
  std::string value = "untouched";
  EXPECT_FALSE(ReadOptionalConfigValue(os, file, "Ports", "Port0", &value)) << "missing file";
  testing::WriteFileBytes(file, "[Paths]\r\nLogFile=x\r\n");
  EXPECT_FALSE(ReadOptionalConfigValue(os, file, "Ports", "Port0", &value)) << "missing section";
  // The header is found without regard to case, and the Port0 line is a comment, so only Port1 can
  // be read.
  testing::WriteFileBytes(file, "[ports]\r\n;Port0=/dev/old\r\nPort1=/dev/one\r\n");
  EXPECT_FALSE(ReadOptionalConfigValue(os, file, "Ports", "Port0", &value)) << "missing key";
  EXPECT_EQ(value, "untouched");
  EXPECT_TRUE(ReadOptionalConfigValue(os, file, "Ports", "PORT1", &value));
  EXPECT_EQ(value, "/dev/one");
}

// One copy of a file serves a run's lookups in any order and gives each the
// answer of a scan of the file from its start: the same value, line, section
// and near miss. The lookups run twice over one copy, forwards and backwards,
// beside a fresh copy for each.
TEST(ConfigCopyTest, EveryLookUpOfOneCopyIsAFreshScan) {
  // A lookup with the result written out by hand, so that an error shared by the fresh scan and
  // the copy still shows.
  struct LookUp {
    std::string section;
    std::string key;
    ConfigLookUp::Result result;
    std::string value;
    int line;
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<LookUp> lookups;
  };
  const Case kCases[] = {
      {"keys in later sections",
       "[Paths]\r\nA=1\r\n[Options]\r\nB=2\r\n[Paths2]\r\nC=3\r\n",
       {{"Paths", "C", ConfigLookUp::kFound, "3", 6},
        {"Options", "A", ConfigLookUp::kNoKey, "", 0},
        {"paths", "b", ConfigLookUp::kFound, "2", 4},
        {"Paths2", "C", ConfigLookUp::kFound, "3", 6},
        {"Nowhere", "A", ConfigLookUp::kNoSection, "", 0}}},
      {"duplicate headers",
       "[Paths]\r\nX=1\r\n[Other]\r\nY=2\r\n[Paths]\r\nY=3\r\nZ=4\r\n[Other]\r\nX=5\r\n",
       {{"Paths", "Y", ConfigLookUp::kFound, "2", 4},
        {"Other", "X", ConfigLookUp::kFound, "5", 9},
        {"Other", "Z", ConfigLookUp::kFound, "4", 7},
        {"Paths", "X", ConfigLookUp::kFound, "1", 2}}},
      {"Ctrl-Z ends the text",
       "[Paths]\r\nA=1\x1a\r\nB=2\r\n[More]\r\nC=3\r\n",
       {{"Paths", "A", ConfigLookUp::kFound, "1", 2},
        {"Paths", "B", ConfigLookUp::kNoKey, "", 0},
        {"More", "C", ConfigLookUp::kNoSection, "", 0}}},
      {"CR-only line ends",
       "[Paths]\rA=1\r\r[Lang]\rB=x y \rA=late\r",
       {{"Lang", "A", ConfigLookUp::kFound, "late", 6},
        {"Paths", "B", ConfigLookUp::kFound, "x y ", 5},
        {"Paths", "A", ConfigLookUp::kFound, "1", 2}}},
      {"mixed line ends and a last line without one",
       "[A]\nK=lf\r\n[B]\rK=cr\n\r[C]\r\nK=end",
       {{"C", "K", ConfigLookUp::kFound, "end", 7},
        {"B", "K", ConfigLookUp::kFound, "cr", 4},
        {"A", "K", ConfigLookUp::kFound, "lf", 2}}},
      {"the empty key and comments",
       "[Priv]\r\n;none\r\nTwit=T\r\n;x=y\r\nnoequals\r\n=Sysop\r\n[Next]\r\n=N\r\n",
       {{"Priv", "", ConfigLookUp::kFound, "", 5},
        {"Next", "", ConfigLookUp::kFound, "N", 8},
        {"Priv", ";x", ConfigLookUp::kNoKey, "", 0},
        {"Priv", "Twit", ConfigLookUp::kFound, "T", 3}}},
      {"near misses",
       " [Paths]\r\nLogFile = x\r\n[Paths]\r\nData = y\r\nLogFile=z\r\n[Paths] \r\n",
       {{"Paths", "Data", ConfigLookUp::kNoKey, "", 0},
        {"Paths", "LogFile", ConfigLookUp::kFound, "z", 5},
        {"paths ", "LogFile", ConfigLookUp::kNoSection, "", 0}}},
      {"a byte-order mark before the first header",
       "\xEF\xBB\xBF[Paths]\r\nA=1\r\n[Paths]\r\nA=2\r\n",
       {{"Paths", "A", ConfigLookUp::kFound, "2", 4}, {"Other", "A", ConfigLookUp::kNoSection, "", 0}}},
      {"long lines cut at 255",
       "[" + std::string(300, 'S') + "]\r\nK=" + std::string(300, 'v') + "\r\n[" + std::string(254, 'T') +
           "\r\nK=t\r\n",
       {{std::string(253, 'S'), "K", ConfigLookUp::kFound, std::string(253, 'v'), 2},
        {std::string(253, 'T'), "K", ConfigLookUp::kFound, "t", 4},
        {std::string(254, 'S'), "K", ConfigLookUp::kNoSection, "", 0}}},
      {"an empty file", "", {{"Paths", "A", ConfigLookUp::kNoSection, "", 0}}},
  };
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  // Compares every field, also those the table leaves out: the text of the line, the two section
  // fields and the near miss. The fresh scan is what the copy is measured by.
  auto same = [](const ConfigLookUp& a, const ConfigLookUp& b, const std::string& what) {
    EXPECT_EQ(a.result, b.result) << what;
    EXPECT_EQ(a.value, b.value) << what;
    EXPECT_EQ(a.line, b.line) << what;
    EXPECT_EQ(a.line_text, b.line_text) << what;
    EXPECT_EQ(a.section_line, b.section_line) << what;
    EXPECT_EQ(a.line_section, b.line_section) << what;
    EXPECT_EQ(a.near_miss, b.near_miss) << what;
  };
  for (const Case& c : kCases) {
    testing::WriteFileBytes(file, c.file);
    // Made once for each case and kept through both passes, so later lookups meet whatever state
    // the earlier ones left in it.
    ConfigCopy copy(file);
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t n = 0; n < c.lookups.size(); ++n) {
        // The second pass runs from the last entry to the first: with five lookups the order is 0
        // to 4, then 4 to 0. A copy that could only move forward through the text would fail in
        // one of the passes.
        const LookUp& l = c.lookups[pass == 0 ? n : c.lookups.size() - 1 - n];
        // The section is cut to 20 characters, since some cases have names of 253 and 254 letters
        // that would swamp a failure message.
        const std::string what = std::string(c.name) + ": [" + l.section.substr(0, 20) + "] " + l.key;
        // The fresh scan is checked against the table first; only then does its agreement with the
        // copy prove that the copy is right too.
        const ConfigLookUp fresh = InspectConfigValue(os, file, l.section, l.key);
        EXPECT_EQ(fresh.result, l.result) << what;
        EXPECT_EQ(fresh.value, l.value) << what;
        EXPECT_EQ(fresh.line, l.line) << what;
        same(InspectConfigValue(os, copy, l.section, l.key), fresh, what);
        std::string value = "none";
        EXPECT_EQ(ReadOptionalConfigValue(os, copy, l.section, l.key, &value), l.result == ConfigLookUp::kFound)
            << what;
        // ReadConfigValue ends the program when there is no value, so it may be called here only
        // for lookups that find one.
        if (l.result == ConfigLookUp::kFound) {
          EXPECT_EQ(value, l.value) << what;
          EXPECT_EQ(ReadConfigValue(os, copy, l.section, l.key), l.value) << what;
        }
      }
    }
  }
}

// A missing value read through a copy ends the program as a fresh scan does,
// near miss and all.
TEST(ConfigCopyTest, MissingValuesEndTheProgramAsAFreshScan) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  testing::WriteFileBytes(file, "[Paths]\r\nQuelmData=/x/\r\nLogFile = /x.log\r\n");
  ConfigCopy copy(file);
  // A lookup that succeeds comes first, so the failures below are also shown for a copy that has
  // been used.
  EXPECT_EQ(ReadConfigValue(os, copy, "Paths", "QuelmData"), "/x/");
  EXPECT_EXIT(ReadConfigValue(os, copy, "Paths", "LogFile"), ::testing::ExitedWithCode(10),
              Exactly("Error - Could not find LogFile in [Paths] of " + file + "\n  " + file +
                      ": line 3 \"LogFile = /x.log\" is not read as LogFile: blanks before \"=\" are part of the "
                      "key\nExiting - [10]\n"));
  EXPECT_EXIT(ReadConfigValue(os, copy, "Ports", "Port1"), ::testing::ExitedWithCode(10),
              Exactly("Error - Could not find [Ports] in " + file + "\n  " + file +
                      ": no header [Ports]\nExiting - [10]\n"));
  // A copy of a file that does not exist can be made without an error. The failure comes with the
  // lookup: false from the optional one, exit code 3 from the other, even after the optional
  // lookup has already met it.
  ConfigCopy missing(dir / "none.ini");
  std::string value;
  EXPECT_FALSE(ReadOptionalConfigValue(os, missing, "Paths", "LogFile", &value));
  EXPECT_EXIT(ReadConfigValue(os, missing, "Paths", "LogFile"), ::testing::ExitedWithCode(3),
              Exactly("Error opening " + (dir / "none.ini") + "\n  " + (dir / "none.ini") +
                      ": No such file or directory\nExiting - [3]\n"));
}

// The file is opened once however many values are looked up, and what it
// held then is what every lookup sees.
TEST(ConfigCopyTest, TheFileIsOpenedOnce) {
  testing::TempDir dir;
  testing::SyncCountingPlatform<FakePlatform> os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  testing::WriteFileBytes(file, "[Paths]\r\nA=1\r\nB=2\r\n[Lang]\r\nC=3\r\n");
  // Counts the opens of this one file and leaves out other steps and names. The ledger's name is
  // compared in capitals though the test writes Quelm.Ini. The comparison adds 1 or 0 to the
  // count.
  auto opens = [&os] {
    int n = 0;
    for (const testing::DiskEntry& e : *os.ledger) n += e.step == testing::DiskStep::kOpen && e.name == "QUELM.INI";
    return n;
  };
  // The constructor is given no platform, so the open that os records can only come with the first
  // lookup.
  ConfigCopy copy(file);
  EXPECT_EQ(ReadConfigValue(os, copy, "Paths", "A"), "1");
  // The new text has other values and no [Lang] at all, so the 2 and the 3 expected below can only
  // come from the text taken at the first lookup.
  testing::WriteFileBytes(file, "[Paths]\r\nA=changed\r\nB=changed\r\n");
  EXPECT_EQ(ReadConfigValue(os, copy, "Paths", "B"), "2");
  EXPECT_EQ(ReadConfigValue(os, copy, "Lang", "C"), "3");
  std::string value;
  // A lookup that finds nothing must not send the copy back to the file either; the count of 1
  // below covers this one too.
  EXPECT_FALSE(ReadOptionalConfigValue(os, copy, "Ports", "Port0", &value));
  EXPECT_EQ(InspectConfigValue(os, copy, "Paths", "A").value, "1");
  EXPECT_EQ(opens(), 1);
  EXPECT_EQ(ReadConfigValue(os, file, "Paths", "A"), "changed") << "a lookup of its own reads the file";
  EXPECT_EQ(opens(), 2);
}

// A file whose reads fail from some offset on: the bytes before it read.
class FailingReads : public File {
 public:
  // Takes over the open file; reads that start at fail_from or beyond it fail.
  FailingReads(std::unique_ptr<File> file, uint64_t fail_from) : file_(std::move(file)), fail_from_(fail_from) {}
  int ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    // Only the start of a read is tested, so one that begins below the limit is passed on whole,
    // even where it reaches past it. On the error neither buffer nor got is written.
    if (offset >= fail_from_) return EIO;
    return file_->ReadAt(offset, buffer, n, got);
  }
  // The other operations go straight to the wrapped file, so failing reads are the only difference
  // a caller can meet.
  int WriteAt(uint64_t offset, const void* data, size_t n) override { return file_->WriteAt(offset, data, n); }
  int Append(const void* data, size_t n) override { return file_->Append(data, n); }
  int Size(uint64_t* size) override { return file_->Size(size); }
  int Truncate(uint64_t size) override { return file_->Truncate(size); }
  int Sync() override { return file_->Sync(); }
  int Info(FileInfo* info) override { return file_->Info(info); }
  int Lock(bool wait) override { return file_->Lock(wait); }
  int SetModifiedTime(int64_t ms) override { return file_->SetModifiedTime(ms); }
  int Close() override { return file_->Close(); }

 private:
  // Owned here, so the wrapped file lives exactly as long as the wrapper.
  std::unique_ptr<File> file_;
  uint64_t fail_from_;
};

class FailingReadsPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  int OpenFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    const int rc = FakePlatform::OpenFile(path, mode, file);
    // Only a successful open is wrapped; otherwise the error goes back to the caller as it is. The
    // file is moved into the wrapper before the wrapper takes its place in the caller's pointer.
    if (rc == 0) *file = std::make_unique<FailingReads>(std::move(*file), 4096);
    return rc;
  }
};

// A read error ends only a lookup whose scan reaches it, as in a scan of
// the file itself: the copy keeps where the error met the text.
TEST(ConfigCopyTest, AReadErrorEndsOnlyTheLookUpsThatReachIt) {
  testing::TempDir dir;
  FailingReadsPlatform os(Output::kOnStderr);
  const std::string file = dir / "Quelm.Ini";
  // A=1 starts at byte 9, and the long comment runs from byte 14 to 5016, across the limit of
  // 4096. B=2 starts at 5017, so a scan for B has to make a read that fails, while A is settled in
  // the first bytes.
  std::string text = "[Paths]\r\nA=1\r\n;" + std::string(5000, 'x') + "\r\nB=2\r\n";
  testing::WriteFileBytes(file, text);
  ConfigCopy copy(file);
  // The copy must give A although the rest of the file cannot be read, so an error met while it
  // takes in the text may not end the program by itself.
  EXPECT_EQ(ReadConfigValue(os, copy, "Paths", "A"), "1");
  EXPECT_EQ(InspectConfigValue(os, file, "Paths", "A").value, "1");
  // Used as a regular expression, unlike the texts given to Exactly, so the square brackets are
  // escaped, and it may match just a part of the output.
  const std::string message = "Input/output error on " + file + ": Input/output error - Exiting \\[5\\]";
  // This copy has already answered for A; the error is still reported when a later lookup needs
  // the text behind it, and not turned into a missing key with code 10.
  EXPECT_EXIT(ReadConfigValue(os, copy, "Paths", "B"), ::testing::ExitedWithCode(EIO), message);
  EXPECT_EXIT(ReadConfigValue(os, file, "Paths", "B"), ::testing::ExitedWithCode(EIO), message);
}

}  // namespace
}  // namespace quelm
