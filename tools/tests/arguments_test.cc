/*
 * Tests how the tool takes its command line apart: ParseArguments sorts words into options with
 * values, flags and positional arguments by a list of OptionSpec, and ParseOptionNumber then turns
 * a value into a number within bounds. The last test covers the helpers that make a task's
 * directory out of a configured path.
 */
#include "tools/arguments.h"

#include <gtest/gtest.h>

#include "common/helpers.h"
#include "tools/locations.h"

namespace quelm {
namespace {

const std::vector<OptionSpec> kSpec = {{"data", true}, {"csv", false}};

TEST(Arguments, OptionsFlagsAndPositionals) {
  Arguments args;
  std::string error;
  // Uses both ways to give a value, as the next word and after "=". The "--" ends the options, so
  // the second --csv is a positional argument.
  ASSERT_TRUE(ParseArguments({"--data", "/a", "file", "--csv", "--data=/b", "--", "--csv"}, kSpec, &args, &error))
      << error;
  EXPECT_EQ(args.Value("data"), "/b");  // the last one wins
  EXPECT_TRUE(args.flags.count("csv"));
  EXPECT_EQ(args.positional, (std::vector<std::string>{"file", "--csv"}));
  EXPECT_FALSE(args.help);
}

TEST(Arguments, Refusals) {
  // In turn: an unknown option, an unknown short one, a missing value and a value given to a flag.
  const std::vector<std::vector<std::string>> bad = {
      {"--nope"}, {"-x"}, {"--data"}, {"--csv=yes"},
  };
  for (const auto& line : bad) {
    Arguments args;
    std::string error;
    EXPECT_FALSE(ParseArguments(line, kSpec, &args, &error)) << line[0];
    EXPECT_FALSE(error.empty());
  }
  Arguments args;
  std::string error;
  ASSERT_TRUE(ParseArguments({"-"}, kSpec, &args, &error));  // "-" is a file name: standard input
  EXPECT_EQ(args.positional, std::vector<std::string>{"-"});
}

TEST(Arguments, Numbers) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  // Both bounds, 0 and 255, are allowed. The text must be a number from end to end, and one that
  // is far too large is refused, not cut down to the range.
  const Case kCases[] = {{"0", true, 0},   {"255", true, 255}, {"256", false, 0}, {"-1", false, 0},
                         {"", false, 0},   {"1x", false, 0},   {" 1", false, 0},  {"99999999999", false, 0}};
  for (const Case& c : kCases) {
    long value = -7;
    std::string error;
    EXPECT_EQ(ParseOptionNumber("task", c.text, 0, 255, &value, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_NE(error.find("--task"), std::string::npos);
    }
  }
}

TEST(Locations, TaskMarks) {
  // The count of marks sets the width: task 3 gives "03" for two marks and "3" for one.
  EXPECT_EQ(ExpandTaskMarks("/bbs/node##/", 3), "/bbs/node03/");
  EXPECT_EQ(ExpandTaskMarks("/bbs/node#/", 3), "/bbs/node3/");
  EXPECT_EQ(ExpandTaskMarks("/bbs/n###", 123), "/bbs/n122");
  EXPECT_EQ(ExpandTaskMarks("/bbs/", 3), "/bbs/");
  EXPECT_EQ(AsDirectoryPrefix("/x"), "/x/");
  EXPECT_EQ(AsDirectoryPrefix("/x/"), "/x/");
}

}  // namespace
}  // namespace quelm
