/*
 * Passes byte strings through a temporary file to TextReader and compares the lines that come out,
 * then checks the bytes AppendTextLine writes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux_platform.h"
#include "platform/text_file.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "t.txt", bytes);
  LinuxPlatform os;
  TextReader reader;
  EXPECT_EQ(reader.Open(os, dir / "t.txt"), 0);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  return lines;
}

TEST(TextReader, LineEnds) {
  struct Case { std::string bytes; std::vector<std::string> lines; };
  // Byte 0x1A ends the text: the b before it still counts as a line and the rest is dropped. A
  // line end at the very end adds no empty line.
  const Case kCases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two ends
      {"a\r\nb\x1a" "c\r\n", {"a", "b"}},
      {"\x1a" "a", {}},
      {"", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes;
}

TEST(TextReader, LongLinesCrossTheBuffer) {
  std::string longline(10000, 'x');
  // The last line has no line end and is still returned.
  EXPECT_EQ(Lines(longline + "\r\nend"), (std::vector<std::string>{longline, "end"}));
}

TEST(TextReader, AppendWritesCrLf) {
  testing::TempDir dir;
  LinuxPlatform os;
  std::unique_ptr<File> file;
  ASSERT_EQ(os.OpenFile(dir / "log", OpenMode::kCreate, &file), 0);
  ASSERT_EQ(AppendTextLine(*file, "one"), 0);
  // An empty line still writes its CR and LF.
  ASSERT_EQ(AppendTextLine(*file, ""), 0);
  file->Close();
  EXPECT_EQ(testing::ReadFileBytes(dir / "log"), "one\r\n\r\n");
}

}  // namespace
}  // namespace quelm
