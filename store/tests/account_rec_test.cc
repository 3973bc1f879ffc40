// The one rule of what an account record may hold, as import, repair and the
// check apply it.
#include "store/account_rec.h"

#include <gtest/gtest.h>

#include <string>

namespace quelm {
namespace {

// Only the name and last use vary between cases, so a changed verdict comes from one of them.
// Nothing is checked or cut here: a 37-byte name must reach the rule whole.
AccountRec Rec(const std::string& name, const StoreDateTime& when) {
  AccountRec rec;
  rec.Name = name;
  rec.LastUse = when;
  rec.Balance = 42;
  return rec;
}

// The fields run year, month, day, day of week, hour, minute, second, hundredths. 5 March 2024 is
// a Tuesday, day 2 when Sunday is 0.
constexpr StoreDateTime kNoon = {2024, 3, 5, 2, 12, 0, 0, 0};

TEST(AccountRecRule, RecordsSoundAndNot) {
  struct Case {
    const char* what;
    // A string with its own length, since a plain C string would end at the first byte 0. Cases
    // with one inside pass the count too: "Ann", the zero and "Example" make 11.
    std::string name;
    StoreDateTime when;
    bool sound;
  };
  // All eight time fields at zero mean never used and pass, though month 0 or day 0 fails in a
  // real date. One field set beside a zero date, such as weekday 3, spoils that exception.
  const Case kCases[] = {
      {"a plain name", "Ann Example", kNoon, true},
      {"one byte", "A", kNoon, true},
      {"36 bytes", std::string(36, 'z'), kNoon, true},
      {"an empty name", "", kNoon, false},
      {"37 bytes", std::string(37, 'z'), kNoon, false},
      {"a byte 0 inside", std::string("Ann\0Example", 11), kNoon, false},
      {"a byte 0 at the end", std::string("Ann\0", 4), kNoon, false},
      {"a byte 0 alone", std::string(1, '\0'), kNoon, false},
      {"control bytes", "\x01\x1b[2J\x7f", kNoon, true},
      {"high bytes", "\x80\x9b\xff", kNoon, true},
      {"never used", "A", {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"never used with a time", "A", {0, 0, 0, 0, 12, 30, 0, 0}, false},
      {"never used on a weekday", "A", {0, 0, 0, 3, 0, 0, 0, 0}, false},
      {"30 February 2021", "A", {2021, 2, 30, 2, 12, 0, 0, 0}, false},
      {"29 February 2020", "A", {2020, 2, 29, 6, 12, 0, 0, 0}, true},
      {"29 February 2021", "A", {2021, 2, 29, 1, 12, 0, 0, 0}, false},
      {"31 April", "A", {2024, 4, 31, 3, 12, 0, 0, 0}, false},
      {"month 0", "A", {2024, 0, 5, 2, 12, 0, 0, 0}, false},
      {"month 13", "A", {2024, 13, 5, 2, 12, 0, 0, 0}, false},
      {"day 0", "A", {2024, 3, 0, 2, 12, 0, 0, 0}, false},
      {"year 0", "A", {0, 3, 5, 2, 12, 0, 0, 0}, false},
      {"year 1", "A", {1, 1, 1, 1, 0, 0, 0, 0}, true},
      {"year 9999", "A", {9999, 12, 31, 5, 23, 59, 59, 99}, true},
      {"year 10000", "A", {10000, 1, 1, 6, 0, 0, 0, 0}, false},
      {"the last moment of a day", "A", {2024, 3, 5, 2, 23, 59, 59, 99}, true},
      {"hour 24", "A", {2024, 3, 5, 2, 24, 0, 0, 0}, false},
      {"minute 60", "A", {2024, 3, 5, 2, 12, 60, 0, 0}, false},
      {"second 60", "A", {2024, 3, 5, 2, 12, 0, 60, 0}, false},
      {"hundredths 100", "A", {2024, 3, 5, 2, 12, 0, 0, 100}, false},
      {"day of week 7", "A", {2024, 3, 5, 7, 12, 0, 0, 0}, false},
  };
  for (const Case& c : kCases) {
    const AccountRec rec = Rec(c.name, c.when);
    EXPECT_EQ(AccountRecIsSound(rec), c.sound) << c.what;
    // The reason must be empty exactly when the record is sound, so the two functions cannot drift
    // apart.
    EXPECT_EQ(AccountRecFault(rec).empty(), c.sound) << c.what << ": " << AccountRecFault(rec);
    // The encoded name field has no room for a longer name, so the 37-byte case stops here.
    if (c.name.size() > AccountNameLength) continue;
    // The same from the record's bytes, as repair and the check read them.
    uint8_t bytes[AccountRecSize];
    EncodeAccountRec(rec, bytes);
    AccountRec decoded;
    // Decoding must succeed for unsound records too; judging them is left to the rule.
    ASSERT_TRUE(DecodeAccountRec(bytes, &decoded)) << c.what;
    EXPECT_EQ(decoded.Name, c.name) << c.what;
    EXPECT_EQ(AccountRecIsSound(decoded), c.sound) << c.what;
  }
}

// Whatever the BBS gives the door, but the byte 0 that ends its field, is
// a name; so is every name `qmtool set --create` takes.
TEST(AccountRecRule, EveryByteButZeroMakesAName) {
  // An int counter, because an 8-bit one would wrap after 255 and never end the loop.
  for (int b = 1; b <= 255; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_TRUE(AccountRecIsSound(Rec(one, kNoon))) << b;
    EXPECT_TRUE(AccountRecIsSound(Rec(std::string(36, static_cast<char>(b)), kNoon))) << b;
    EXPECT_FALSE(AccountRecIsSound(Rec(one + std::string(1, '\0') + one, kNoon))) << b;
  }
}

// Bytes after the name's length are not part of it: what they hold never
// makes a record unsound.
TEST(AccountRecRule, BytesAfterTheNameTakeNoPart) {
  uint8_t bytes[AccountRecSize];
  EncodeAccountRec(Rec("Ann", kNoon), bytes);
  // Byte 0 holds the length and "Ann" fills bytes 1 to 3, so the filler starts at 4 and runs
  // through the field's last byte.
  for (int i = 4; i <= AccountNameLength; ++i) bytes[i] = 0xAA;
  AccountRec rec;
  ASSERT_TRUE(DecodeAccountRec(bytes, &rec));
  EXPECT_EQ(rec.Name, "Ann");
  EXPECT_TRUE(AccountRecIsSound(rec));
}

TEST(AccountRecRule, TheFaultSaysWhy) {
  EXPECT_EQ(AccountRecFault(Rec("", kNoon)), "the name is empty");
  EXPECT_EQ(AccountRecFault(Rec(std::string(37, 'z'), kNoon)), "the name has 37 characters; at most 36 fit");
  // Characters are counted from 1: the zero at index 3 is reported as character 4.
  EXPECT_EQ(AccountRecFault(Rec(std::string("Ann\0x", 5), kNoon)), "the name holds a byte 0 at character 4");
  EXPECT_EQ(AccountRecFault(Rec("A", {2021, 2, 30, 2, 12, 5, 0, 0})),
            "its last use 2021-02-30 (day 2 of the week) 12:05:00.00 is no date and time");
}

}  // namespace
}  // namespace quelm
