/*
 * Checks the text form of an account record in both directions: FormatAccountCsv writes a line and
 * ParseAccountCsv reads it back into a record, or gives a reason and leaves the record alone. The
 * tests go from full round trips through shorter dates to lines that must be refused, and end with
 * the recognition of the header. They work on strings in memory and need no account files.
 */
#include "tools/account_csv.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(AccountCsv, LinesRoundTrip) {
  // Commas, quotes and blanks at either end have to survive, and 36 letters are the longest name.
  // One literal is split after \x81 because the "b" and "e" that follow are hex digits and would
  // be read as part of the escape.
  const std::vector<std::string> kNames = {"Anna Smith", "Smith, Anna", "Say \"hi\"", " lead", "trail ",
                                           "\x81" "ber K\x94" "nig", "x", std::string(36, 'z')};
  for (const std::string& name : kNames) {
    AccountRec rec;
    rec.Name = name;
    rec.LastUse = {2024, 2, 29, 4, 23, 59, 58, 99};
    rec.DepositedToday = -32768;
    rec.WithdrawnToday = 32767;
    // Written as a subtraction because 2147483648 does not fit an int, so a minus sign in front of
    // it would not give an int constant.
    rec.Balance = -2147483647 - 1;
    const std::string line = FormatAccountCsv(rec);
    AccountRec back;
    std::string reason;
    ASSERT_TRUE(ParseAccountCsv(line, &back, &reason)) << line << ": " << reason;
    EXPECT_EQ(back.Name, rec.Name);
    // Formatting the parsed record again also covers the date and the two tallies, which are not
    // compared one by one.
    EXPECT_EQ(FormatAccountCsv(back), line);
    // The weekday is not in the line, so the parser has to work it out from the date.
    EXPECT_EQ(back.LastUse.DayOfWeek, 4);  // 29 February 2024 was a Thursday
    EXPECT_EQ(back.Balance, rec.Balance);
  }
  AccountRec rec;
  rec.Name = "Smith, Anna";
  rec.LastUse = {2024, 3, 5, 2, 14, 7, 9, 12};
  rec.DepositedToday = 10;
  rec.Balance = -5;
  EXPECT_EQ(FormatAccountCsv(rec), "\"Smith, Anna\",2024-03-05 14:07:09.12,10,0,-5");
}

TEST(AccountCsv, ShorterDateForms) {
  struct Case {
    const char* when;
    StoreDateTime expected;
  };
  // Parts of the time left out become 0, blanks around the date are dropped and a "T" may stand
  // before the time. The fourth number is the weekday counted from Sunday as 0: 5 March 2024, a
  // Tuesday, gives 2. The date of zeros is accepted and keeps weekday 0.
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
    EXPECT_EQ(std::vector<int>({t.Year, t.Month, t.Day, t.DayOfWeek, t.Hour, t.Minute, t.Second, t.Hundredths}),
              std::vector<int>({e.Year, e.Month, e.Day, e.DayOfWeek, e.Hour, e.Minute, e.Second, e.Hundredths}))
        << c.when;
  }
}

TEST(AccountCsv, BadLinesSayWhy) {
  struct Case {
    const char* line;
    const char* reason_part;
  };
  // Several cases sit one step past a limit: 26 + 11 letters make 37, 32768 is too much for a
  // 16-bit tally and 2147483648 for the balance. 2023 had no 29 February.
  const Case kCases[] = {
      {"A,2024-01-01,0,0", "4 fields"},
      {"A,2024-01-01,0,0,0,9", "6 fields"},
      {",2024-01-01,0,0,0", "name is empty"},
      {"\"abcdefghijklmnopqrstuvwxyzabcdefghijk\",2024-01-01,0,0,0", "37 characters"},
      {"A\tB,2024-01-01,0,0,0", "control character"},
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

TEST(AccountCsv, Header) {
  EXPECT_TRUE(IsAccountCsvHeader(kAccountCsvHeader));
  // The three bytes in front are the UTF-8 byte order mark. It is passed over, as are letter case
  // and the blank after a comma.
  EXPECT_TRUE(IsAccountCsvHeader("\xEF\xBB\xBFName, Last_Use,DEPOSITED_TODAY,withdrawn_today,balance"));
  EXPECT_FALSE(IsAccountCsvHeader("name,last_use,deposited_today,withdrawn_today"));
  EXPECT_FALSE(IsAccountCsvHeader("Anna,2024-01-01,0,0,0"));
}

}  // namespace
}  // namespace quelm
