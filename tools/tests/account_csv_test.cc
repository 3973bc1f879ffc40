/*
 * Checks the text form of an account in both directions: what FormatAccountCsv writes,
 * ParseAccountCsv must read back, and a line it refuses must give a reason and leave the record as
 * it was. Accounts built in code go out and come back, while tables of hand-written lines pin the
 * shorter dates, the reasons and the limits. AccountRecIsSound is held against the parser on the
 * same rows, so that the two cannot drift apart unseen. The weekday is not part of the text and is
 * therefore compared on its own.
 */
#include "tools/account_csv.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(AccountCsv, LinesRoundTrip) {
  // The literal is split after \x81 because a hex escape takes in every hex digit that follows,
  // and the b and e of "ber" are such digits.
  const std::vector<std::string> kNames = {"Anna Smith", "Smith, Anna", "Say \"hi\"", " lead", "trail ",
                                           "\x81" "ber K\x94" "nig", "x", std::string(36, 'z'),
                                           "A\tB", "\x01\x02\x1f", "\x1b[2J", "\x7f", "\x80\x9b\xff"};
  for (const std::string& name : kNames) {
    AccountRec rec;
    rec.Name = name;
    rec.LastUse = {2024, 2, 29, 4, 23, 59, 58, 99};
    rec.DepositedToday = -32768;
    rec.WithdrawnToday = 32767;
    // Written as a difference because 2147483648 does not fit a 32-bit int, so the lowest value
    // cannot be had by negating a literal of that type.
    rec.Balance = -2147483647 - 1;
    const std::string line = FormatAccountCsv(rec);
    AccountRec back;
    std::string reason;
    ASSERT_TRUE(ParseAccountCsv(line, &back, &reason)) << line << ": " << reason;
    EXPECT_EQ(back.Name, rec.Name);
    // Equal text covers the date, the time and the three amounts at once; the weekday below has to
    // be worked out from the date by the parser.
    EXPECT_EQ(FormatAccountCsv(back), line);
    EXPECT_EQ(back.LastUse.DayOfWeek, 4);  // 29 February 2024 was a Thursday
    EXPECT_EQ(back.Balance, rec.Balance);
  }
  AccountRec rec;
  rec.Name = "Smith, Anna";
  rec.LastUse = {2024, 3, 5, 2, 14, 7, 9, 12};
  rec.DepositedToday = 10;
  rec.Balance = -5;
  // The comma forces the quotes, and the parts from month to hundredths take two digits each.
  // WithdrawnToday was not set, so its 0 is the default of AccountRec.
  EXPECT_EQ(FormatAccountCsv(rec), "\"Smith, Anna\",2024-03-05 14:07:09.12,10,0,-5");
}

TEST(AccountCsv, ShorterDateForms) {
  struct Case {
    const char* when;
    StoreDateTime expected;
  };
  // Parts left out read as 0: "14:07" gives second 0 and hundredths 0. The weekday counts from
  // Sunday as 0, so 1970-01-01, a Thursday, gives 4, while the all-zero date keeps 0.
  const Case kCases[] = {
      {"2024-03-05", {2024, 3, 5, 2, 0, 0, 0, 0}},
      {" 2024-03-05 14:07 ", {2024, 3, 5, 2, 14, 7, 0, 0}},
      {"2024-03-05T14:07:09", {2024, 3, 5, 2, 14, 7, 9, 0}},
      {"0000-00-00", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"1970-01-01 00:00:00.00", {1970, 1, 1, 4, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    AccountRec rec;
    std::string reason;
    ASSERT_TRUE(ParseAccountCsv(std::string("A,") + c.when + ",0,0,0", &rec, &reason)) << c.when << reason;
    const StoreDateTime& t = rec.LastUse;
    const StoreDateTime& e = c.expected;
    // Compared as lists of int, so that one failure prints all eight parts.
    EXPECT_EQ(std::vector<int>({t.Year, t.Month, t.Day, t.DayOfWeek, t.Hour, t.Minute, t.Second, t.Hundredths}),
              std::vector<int>({e.Year, e.Month, e.Day, e.DayOfWeek, e.Hour, e.Minute, e.Second, e.Hundredths}))
        << c.when;
  }
}

TEST(AccountCsv, BadLinesSayWhy) {
  struct Case {
    std::string line;
    const char* reason_part;
  };
  // Several rows sit one step past a limit: 37 characters where 36 fit, 32768 for a 16-bit amount,
  // 2147483648 for a 32-bit balance. The first row passes a length because a string built from the
  // bare literal would end at the zero byte.
  const Case kCases[] = {
      {std::string("A\0B,2024-01-01,0,0,0", 21), "byte 0"},
      {"A,2024-01-01,0,0", "4 fields"},
      {"A,2024-01-01,0,0,0,9", "6 fields"},
      {",2024-01-01,0,0,0", "name is empty"},
      {"\"abcdefghijklmnopqrstuvwxyzabcdefghijk\",2024-01-01,0,0,0", "37 characters"},
      {"\"A,2024-01-01,0,0,0", "not closed"},
      {"\"A\"x,2024-01-01,0,0,0", "after a closing quote"},
      {"A\"B,2024-01-01,0,0,0", "quote inside"},
      {"A,2023-02-29,0,0,0", "last_use"},
      {"A,2024-13-01,0,0,0", "last_use"},
      {"A,2024-01-01 24:00,0,0,0", "last_use"},
      {"A,05.03.2024,0,0,0", "last_use"},
      {"A,,0,0,0", "last_use"},
      {"A,2024-01-01,32768,0,0", "deposited_today"},
      {"A,2024-01-01,0,x,0", "withdrawn_today"},
      {"A,2024-01-01,0,0,2147483648", "balance"},
      {"A,2024-01-01,0,0,", "balance"},
      {"A,2024-01-01,0,0,$FF", "balance"},
  };
  for (const Case& c : kCases) {
    AccountRec rec;
    rec.Balance = 77;
    std::string reason;
    EXPECT_FALSE(ParseAccountCsv(c.line, &rec, &reason)) << c.line;
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.line << " gave: " << reason;
    EXPECT_EQ(rec.Balance, 77) << "a refused line leaves the record alone";
  }
}

// An import takes a line exactly when the account it gives is one the
// programs could have written: the rule repair and the check hold to.
TEST(AccountCsv, ALineIsTakenWhenItsAccountIsSound) {
  struct Case {
    std::string name;  // as the field holds it
    const char* when;
    StoreDateTime last_use;  // as the record holds it
    bool taken;
  };
  const StoreDateTime kMarch5 = {2024, 3, 5, 2, 0, 0, 0, 0};
  // The leap year rows follow the Gregorian rule: 2000 divides by 400 and has a 29 February, 1900
  // divides by 100 but not by 400 and has none. The all-zero date is sound only with an all-zero
  // time, so 0000-00-00 12:30 is refused.
  const Case kCases[] = {
      {"Ann", "2024-03-05", kMarch5, true},
      {"\"A\tB\"", "2024-03-05", kMarch5, true},
      {"\x01\x1b[2J\x7f", "2024-03-05", kMarch5, true},
      {"\x80\x9b\xff", "2024-03-05", kMarch5, true},
      {std::string(36, '\x01'), "2024-03-05", kMarch5, true},
      {std::string(37, '\x01'), "2024-03-05", kMarch5, false},
      {"", "2024-03-05", kMarch5, false},
      {std::string("A\0", 2), "2024-03-05", kMarch5, false},
      {"A", "2021-02-30", {2021, 2, 30, 0, 0, 0, 0, 0}, false},
      {"A", "2020-02-29", {2020, 2, 29, 6, 0, 0, 0, 0}, true},
      {"A", "2021-02-29", {2021, 2, 29, 0, 0, 0, 0, 0}, false},
      {"A", "2000-02-29", {2000, 2, 29, 2, 0, 0, 0, 0}, true},
      {"A", "1900-02-29", {1900, 2, 29, 0, 0, 0, 0, 0}, false},
      {"A", "2024-04-31", {2024, 4, 31, 0, 0, 0, 0, 0}, false},
      {"A", "2024-03-05 23:59:59.99", {2024, 3, 5, 2, 23, 59, 59, 99}, true},
      {"A", "2024-03-05 24:00", {2024, 3, 5, 2, 24, 0, 0, 0}, false},
      {"A", "2024-03-05 12:60", {2024, 3, 5, 2, 12, 60, 0, 0}, false},
      {"A", "2024-03-05 12:00:60", {2024, 3, 5, 2, 12, 0, 60, 0}, false},
      {"A", "0000-00-00", {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"A", "0000-00-00 00:00:00.00", {0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"A", "0000-00-00 12:30", {0, 0, 0, 0, 12, 30, 0, 0}, false},
      {"A", "0000-03-05", {0, 3, 5, 0, 0, 0, 0, 0}, false},
      {"A", "0001-01-01", {1, 1, 1, 1, 0, 0, 0, 0}, true},
  };
  for (const Case& c : kCases) {
    AccountRec expected;
    // Only the outer quotes come off, so a quoted name in this table must hold no doubled quotes.
    // The size test comes first because front() on the empty name is undefined.
    expected.Name = c.name.size() > 1 && c.name.front() == '"' ? c.name.substr(1, c.name.size() - 2) : c.name;
    expected.LastUse = c.last_use;
    expected.Balance = 9;
    // Stops here if the rule itself disagrees with the table; a mismatch further down then lies
    // with the parser.
    ASSERT_EQ(AccountRecIsSound(expected), c.taken) << c.when << " " << c.name;
    AccountRec rec;
    std::string reason;
    const std::string line = c.name + "," + c.when + ",0,0,9";
    EXPECT_EQ(ParseAccountCsv(line, &rec, &reason), c.taken) << line << ": " << reason;
    if (!c.taken) continue;
    EXPECT_EQ(rec.Name, expected.Name) << line;
    EXPECT_EQ(FormatAccountCsv(rec), FormatAccountCsv(expected)) << line;
    EXPECT_EQ(rec.LastUse.DayOfWeek, expected.LastUse.DayOfWeek) << line;
  }
}

// Every byte but 0 comes back from a UTF-8 file as it went out.
TEST(AccountCsv, EveryByteButZeroRoundTripsAsUtf8) {
  // Blocks of 36, the longest name taken, start at 1, 37, 73 and so on up to 253, and the last
  // holds just 253 to 255. The first block includes line feed, carriage return and the double
  // quote, the second the comma.
  for (int first = 1; first <= 255; first += 36) {
    AccountRec rec;
    for (int b = first; b < first + 36 && b <= 255; ++b) rec.Name += static_cast<char>(b);
    rec.LastUse = {2024, 3, 5, 2, 0, 0, 0, 0};
    const std::string line = FormatAccountCsv(rec, true);
    AccountRec back;
    std::string reason;
    ASSERT_TRUE(ParseAccountCsv(line, &back, &reason, true)) << first << ": " << reason;
    EXPECT_EQ(back.Name, rec.Name) << first;
  }
}

TEST(AccountCsv, Header) {
  EXPECT_TRUE(IsAccountCsvHeader(kAccountCsvHeader));
  // A byte order mark, a blank after a comma and another letter case are accepted; a missing
  // column, as in the next line, is not.
  EXPECT_TRUE(IsAccountCsvHeader("\xEF\xBB\xBFName, Last_Use,DEPOSITED_TODAY,withdrawn_today,balance"));
  EXPECT_FALSE(IsAccountCsvHeader("name,last_use,deposited_today,withdrawn_today"));
  EXPECT_FALSE(IsAccountCsvHeader("Anna,2024-01-01,0,0,0"));
}

}  // namespace
}  // namespace quelm
