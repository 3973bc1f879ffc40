/*
 * Runs the host user record code against files in temporary directories and against records held
 * in memory. The file tests read a record, write it back and compare bytes, so a field that moves
 * or a file that shrinks shows up. The in-memory tests fill a record with a known byte, change it
 * and compare the result with values written out by hand. The failure tests run in a child
 * process, because the call ends the program.
 */
#include "common/host_user_rec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;
using testing::Output;
using testing::Exactly;

// Two records of random bytes with a name and a line speed of 2400 on port 0.
std::string RandomHostFile() {
  // The fixed seed gives the same bytes on each call, so the shorter files cut from this string
  // are prefixes of the same data.
  std::mt19937 random(1083);
  std::string bytes(2 * kHostUserRecSize, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  std::string name = "John Doe";
  // Nine bytes, the eight of the name and its NUL, replace nine, so the offsets behind them stay
  // put. The NUL is needed because random bytes follow.
  bytes.replace(0, name.size() + 1, name + '\0');
  // 2400 is 0x0960, stored low byte first: 0x60 at 1024 and 0x09 at 1025. A speed other than 0
  // also matters for the port: with 0 the derived port would be 255, not the 0 the tests expect.
  bytes[1024] = static_cast<char>(2400 & 0xff);
  bytes[1025] = static_cast<char>(2400 >> 8);
  bytes[1026] = 0;
  return bytes;
}

TEST(HostUserRecTest, FileName) {
  // The path is joined as it stands, with no separator added, so a directory has to be passed with
  // its closing slash. The number is padded to two digits, and a longer one such as 123 is kept
  // whole.
  EXPECT_EQ(HostUserFileName("C:\\OPUS", 1), "C:\\OPUSLastus01.Dat");
  EXPECT_EQ(HostUserFileName("/bbs/", 3), "/bbs/Lastus03.Dat");
  EXPECT_EQ(HostUserFileName("/bbs/", 123), "/bbs/Lastus123.Dat");
}

TEST(HostUserRecTest, ReadAndWriteBackKeepEveryOtherByte) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string original = RandomHostFile();
  const std::string file = dir / "Lastus05.Dat";
  testing::WriteFileBytes(file, original);

  HostUserRec rec = ReadHostUserRec(os, dir.path() + "/", 5, dir / "Log");
  EXPECT_EQ(rec.caller_name, "John Doe");
  EXPECT_EQ(rec.port, 0);
  EXPECT_EQ(rec.LineSpeed(), 2400);
  EXPECT_EQ(rec.Privilege(), static_cast<uint8_t>(original[138]));
  EXPECT_EQ(rec.DisplayFlags(),
            static_cast<uint8_t>(original[146]) | static_cast<uint8_t>(original[147]) << 8);

  WriteHostUserRec(os, dir.path() + "/", 5, rec);
  // Compares both records: writing one record must leave the second, from byte 1083 on, in place
  // rather than truncate the file.
  EXPECT_EQ(testing::ReadFileBytes(file), original);

  // A deposit changes four fields; nothing else moves and the file keeps its length.
  rec.SetCallMinutes(static_cast<uint16_t>(rec.CallMinutes() - 10));
  rec.SetCallEndTime(rec.CallEndTime() - 600);
  // The sum is an int and the cast wraps it to 16 bits, so a random tally near the top is still a
  // valid case: 65530 + 10 becomes 4.
  rec.SetDepositTally(static_cast<uint16_t>(rec.DepositTally() + 10));
  rec.SetDepositTallyLong(rec.DepositTallyLong() + 10);
  WriteHostUserRec(os, dir.path() + "/", 5, rec);
  const std::string written = testing::ReadFileBytes(file);
  ASSERT_EQ(written.size(), original.size());
  for (size_t i = 0; i < written.size(); ++i) {
    // Half-open ranges of the four changed fields: DepositTally at 156, DepositTallyLong at 200,
    // CallMinutes at 1030 and CallEndTime at 1036.
    bool field = (i >= 156 && i < 158) || (i >= 200 && i < 204) || (i >= 1030 && i < 1032) ||
                 (i >= 1036 && i < 1040);
    if (!field) {
      EXPECT_EQ(written[i], original[i]) << "offset " << i;
    }
  }
  HostUserRec again = ReadHostUserRec(os, dir.path() + "/", 5, dir / "Log");
  EXPECT_EQ(again.CallMinutes(), rec.CallMinutes());
  EXPECT_EQ(again.CallEndTime(), rec.CallEndTime());
  EXPECT_EQ(again.DepositTally(), rec.DepositTally());
  EXPECT_EQ(again.DepositTallyLong(), rec.DepositTallyLong());
}

// Each setter writes its field at the layout's offset, little-endian, and
// touches no other byte; the getter reads it back.
TEST(HostUserRecTest, EverySetterWritesItsFieldAtItsOffset) {
  struct Case {
    const char* field;
    size_t offset;  // from the layout, independent of the code's names
    std::string bytes;  // what the field holds afterwards
    std::function<void(HostUserRec&)> set;
    std::function<uint32_t(const HostUserRec&)> get;
    uint32_t value;
  };
  // The multi-byte numbers differ in their bytes, so a swapped order shows: 0x1234 must be stored
  // as 34 12. INT32_MIN + 0xFFFFFF is 0x80FFFFFF, stored as FF FF FF 80, which covers a negative
  // time. The name rows fill 36 bytes: 11 characters and 25 NULs, or 35 characters and one NUL.
  const Case kCases[] = {
      {"Privilege", 138, "\xD0", [](HostUserRec& r) { r.SetPrivilege(0xD0); },
       [](const HostUserRec& r) { return r.Privilege(); }, 0xD0},
      {"MenuStyleBits", 139, "\x06", [](HostUserRec& r) { r.SetMenuStyleBits(6); },
       [](const HostUserRec& r) { return r.MenuStyleBits(); }, 6},
      {"LanguageNumber", 141, "\x03", [](HostUserRec& r) { r.SetLanguageNumber(3); },
       [](const HostUserRec& r) { return r.LanguageNumber(); }, 3},
      {"DisplayFlags", 146, "\x20\x01", [](HostUserRec& r) { r.SetDisplayFlags(0x0120); },
       [](const HostUserRec& r) { return r.DisplayFlags(); }, 0x0120},
      {"DepositTally", 156, "\x34\x12", [](HostUserRec& r) { r.SetDepositTally(0x1234); },
       [](const HostUserRec& r) { return r.DepositTally(); }, 0x1234},
      {"ScreenWidth", 172, "\x84", [](HostUserRec& r) { r.SetScreenWidth(132); },
       [](const HostUserRec& r) { return r.ScreenWidth(); }, 132},
      {"DepositTallyLong", 200, "\x78\x56\x34\x12", [](HostUserRec& r) { r.SetDepositTallyLong(0x12345678); },
       [](const HostUserRec& r) { return r.DepositTallyLong(); }, 0x12345678},
      {"PromptFlags", 250, "\x11\x80", [](HostUserRec& r) { r.SetPromptFlags(0x8011); },
       [](const HostUserRec& r) { return r.PromptFlags(); }, 0x8011},
      {"LineSpeed", 1024, "\x60\x09", [](HostUserRec& r) { r.SetLineSpeed(2400); },
       [](const HostUserRec& r) { return r.LineSpeed(); }, 2400},
      {"PortNumber", 1026, "\x02", [](HostUserRec& r) { r.SetPortNumber(2); },
       [](const HostUserRec& r) { return r.PortNumber(); }, 2},
      {"CallMinutes", 1030, "\xFE\xFF", [](HostUserRec& r) { r.SetCallMinutes(0xFFFE); },
       [](const HostUserRec& r) { return r.CallMinutes(); }, 0xFFFE},
      {"CallEndTime", 1036, "\xFF\xFF\xFF\x80", [](HostUserRec& r) { r.SetCallEndTime(INT32_MIN + 0xFFFFFF); },
       [](const HostUserRec& r) { return static_cast<uint32_t>(r.CallEndTime()); }, 0x80FFFFFFu},
      {"UserName", 0, std::string("Ann Example") + std::string(25, '\0'),
       [](HostUserRec& r) { r.SetUserName("Ann Example"); }, nullptr, 0},
      {"UserName, cut to 35 and ended", 0, std::string(35, 'x') + '\0',
       [](HostUserRec& r) { r.SetUserName(std::string(40, 'x')); }, nullptr, 0},
  };
  for (const Case& c : kCases) {
    HostUserRec rec;
    // A filler that is neither zero nor a byte used in the table makes stray writes visible,
    // including NULs written past a field.
    rec.bytes.fill(0xA5);
    const std::string before = rec.Encoded();
    c.set(rec);
    std::string expected = before;
    expected.replace(c.offset, c.bytes.size(), c.bytes);
    EXPECT_EQ(rec.Encoded(), expected) << c.field;
    if (c.get) {
      EXPECT_EQ(c.get(rec), c.value) << c.field;
    }
  }
}

// Every level's class key, sixteen levels to a class; written out here so
// that a name in the wrong place of the table shows.
TEST(HostUserRecTest, EveryPrivilegeLevelHasItsClassKey) {
  // Indexed by the level divided by 16: levels 80 to 95 give index 5, Normal.
  const char* const kClasses[16] = {"",      "Twit",  "",      "Disgrace",  "Limited", "Normal", "Worthy", "Privel",
                                    "Favored", "Extra", "Clerk", "AsstSysop", "",        "Sysop",  "Hidden", ""};
  // The counter is an int because a uint8_t wraps from 255 to 0 and the loop would not end.
  for (int level = 0; level <= 255; ++level) {
    EXPECT_EQ(PrivilegeKey(static_cast<uint8_t>(level)), kClasses[level / 16]) << level;
  }
}

TEST(HostUserRecTest, CallerNameAndPort) {
  struct Case {
    const char* name;
    std::string user_name;  // the first bytes of the record
    uint16_t line_speed;
    uint8_t port_number;
    std::string caller_name;
    uint8_t port;
  };
  const std::string k35(35, 'A');
  const Case kCases[] = {
      {"35 characters and a NUL", k35 + '\0', 2400, 0, k35, 0},
      {"no NUL in the first 36 bytes", k35 + "BCDEF", 2400, 3, k35, 3},
      {"leading NUL", std::string("\0Bob", 4), 2400, 1, "", 1},
      {"local call ignores the port", std::string("Bob\0", 4), 0, 1, "Bob", 255},
  };
  for (const Case& c : kCases) {
    HostUserRec rec;
    // The filler is the letter A, not NUL, so the name has to end at its own NUL or at 35
    // characters; in the second row the 36th byte, B, is dropped.
    rec.bytes.fill(0x41);
    std::copy(c.user_name.begin(), c.user_name.end(), rec.bytes.begin());
    // A speed of 0 marks a local call: the last row has port byte 1 and still gets port 255.
    EncodeFixed16(&rec.bytes[1024], c.line_speed);
    rec.bytes[1026] = c.port_number;
    DeriveHostUserValues(&rec);
    EXPECT_EQ(rec.caller_name, c.caller_name) << c.name;
    EXPECT_EQ(rec.port, c.port) << c.name;
  }
}

TEST(HostUserRecTest, UnusableFileEndsWithCode2) {
  struct Case {
    const char* name;
    bool present;
    std::string contents;
    const char* verb;
    const char* reason;  // of the console's detail line
  };
  const Case kCases[] = {
      {"missing", false, "", "open", "No such file or directory"},
      {"shorter than a record", true, "short", "read", "5 bytes, shorter than one record of 1083"},
      {"one byte short", true, RandomHostFile().substr(0, kHostUserRecSize - 1), "read",
       "1082 bytes, shorter than one record of 1083"},
      {"empty", true, "", "read", "0 bytes, shorter than one record of 1083"}};
  for (const Case& c : kCases) {
    testing::TempDir dir;
    FakePlatform os(Output::kOnStderr);
    os.clock = {2024, 3, 9, 14, 3, 7, 0, 6};
    const std::string path = dir.path() + "/";
    if (c.present) testing::WriteFileBytes(dir / "Lastus07.Dat", c.contents);
    // The child process writes the log before it ends, and the file stays on disk for the check
    // below. The console's first line names the bare file, while the detail line gives the full
    // path and the reason.
    EXPECT_EXIT(ReadHostUserRec(os, path, 7, dir / "NODE7.LOG"), ::testing::ExitedWithCode(2),
                Exactly(std::string("Cannot ") + c.verb + " Lastus07.Dat - exiting [2]\n  " + path + "Lastus07.Dat: " +
                        c.reason + "\n"))
        << c.name;
    EXPECT_EQ(testing::ReadFileBytes(dir / "NODE7.LOG"),
              std::string("E 09 Mar 14:03:07 QLMK Cannot ") + c.verb + " " + path + "Lastus07.Dat\r\n" +
                  "E 09 Mar 14:03:07 QLMK Exiting [2]\r\n")
        << c.name;
  }
}

// A file of exactly one record is the whole record.
TEST(HostUserRecTest, AFileOfOneRecordIsRead) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  const std::string one = RandomHostFile().substr(0, kHostUserRecSize);
  testing::WriteFileBytes(dir / "Lastus07.Dat", one);
  const HostUserRec rec = ReadHostUserRec(os, dir.path() + "/", 7, dir / "NODE7.LOG");
  EXPECT_EQ(rec.caller_name, "John Doe");
  EXPECT_EQ(rec.Encoded(), one);
  EXPECT_FALSE(testing::PathExists(dir / "NODE7.LOG"));
}

TEST(HostUserRecTest, FailedWriteBackEndsWithTheErrorNumber) {
  testing::TempDir dir;
  FakePlatform os(Output::kOnStderr);
  HostUserRec rec;
  const std::string path = dir.path() + "/gone/";
  // The exit code is the system's error number, here 2 for the missing directory. It happens to
  // equal the fixed code of an unusable file.
  EXPECT_EXIT(WriteHostUserRec(os, path, 1, rec), ::testing::ExitedWithCode(2),
              Exactly("Input/output error on " + path + "Lastus01.Dat: No such file or directory - Exiting [2]\n"));
  EXPECT_FALSE(testing::PathExists(path));
}

}  // namespace
}  // namespace quelm
