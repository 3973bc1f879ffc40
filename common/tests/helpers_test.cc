/*
 * Checks the small helpers for text and files: reading a number strictly, upper case for A to Z
 * alone, two-digit padding, and finding a directory entry whatever its letter case.
 */
#include "common/helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/fake_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::FakePlatform;

// On success position is 0. On failure it is the 1-based place of the first character that does
// not fit, or the length plus one when the text ends too soon: "30 " gives 3 and "-$" gives 3.
TEST(ParseNumberTest, Cases) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
    int position;
  };
  // A decimal is checked before its sign is applied, so -2147483648 fails at character 11 although
  // int32_t could hold it. Hex may fill all 32 bits: $FFFFFFFF is -1.
  const Case kCases[] = {
      {"0", true, 0, 0},
      {"  42", true, 42, 0},
      {"+7", true, 7, 0},
      {"-7", true, -7, 0},
      {"00012", true, 12, 0},
      {"2147483647", true, 2147483647, 0},
      {"-2147483647", true, -2147483647, 0},
      {"2147483648", false, 0, 10},
      {"-2147483648", false, 0, 11},
      {"99999999999", false, 0, 10},
      {"$1F", true, 31, 0},
      {"$1f", true, 31, 0},
      {"$7FFFFFFF", true, 2147483647, 0},
      {"$80000000", true, INT32_MIN, 0},
      {"$FFFFFFFF", true, -1, 0},
      {"$ffffffff", true, -1, 0},
      {"$000000001", true, 1, 0},
      {"$100000000", false, 0, 10},
      {"-$1", true, -1, 0},
      {" +$10", true, 16, 0},
      {"", false, 0, 1},
      {"   ", false, 0, 4},
      {"-", false, 0, 2},
      {"+", false, 0, 2},
      {"$", false, 0, 2},
      {"-$", false, 0, 3},
      {"30 ", false, 0, 3},
      {" 3 0", false, 0, 3},
      {"12a", false, 0, 3},
      {"$1G", false, 0, 3},
      {"0x10", false, 0, 2},
      {"--1", false, 0, 2},
      {"- 1", false, 0, 2},
      {"\t5", false, 0, 1},
      {"x", false, 0, 1},
  };
  for (const Case& c : kCases) {
    // Preset to a value that no row expects, which shows that a failure sets it to 0.
    int32_t value = 12345;
    int position = -1;
    EXPECT_EQ(ParseNumber(c.text, &value, &position), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(position, c.position) << '"' << c.text << '"';
  }
}

TEST(UpperTextTest, OnlyAToZChange) {
  // The signs next to the letter ranges, such as "@", "`" and "{", would reveal a range that is
  // one too wide.
  EXPECT_EQ(UpperText("LogFile=c:\\x.log az{}`@"), "LOGFILE=C:\\X.LOG AZ{}`@");
  // u with diaeresis in code page 437 and in Latin-1, and a UTF-8 pair.
  EXPECT_EQ(UpperText("\x81\xfc\xc3\xbc"), "\x81\xfc\xc3\xbc");
}

// Pads to two digits but never cuts: 123 stays "123".
TEST(TwoDigitsTest, Cases) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(9), "09");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(123), "123");
  EXPECT_EQ(TwoDigits(255), "255");
  EXPECT_EQ(TwoDigits(65535), "65535");
}

// A directory counts as well; an empty name or a missing parent is a plain false, not an error.
TEST(FileExistsTest, AnyEntryOfTheNameInAnyCase) {
  testing::TempDir dir;
  FakePlatform os;
  testing::WriteFileBytes(dir / "QUELM.DAT", "x");
  mkdir((dir / "Sub").c_str(), 0755);
  EXPECT_TRUE(FileExists(os, dir / "quelm.dat"));
  EXPECT_TRUE(FileExists(os, dir / "QUELM.DAT"));
  EXPECT_TRUE(FileExists(os, dir / "SUB"));
  EXPECT_FALSE(FileExists(os, dir / "QUELM.NDX"));
  EXPECT_FALSE(FileExists(os, dir / "missing/QUELM.DAT"));
  EXPECT_FALSE(FileExists(os, ""));
}

}  // namespace
}  // namespace quelm
