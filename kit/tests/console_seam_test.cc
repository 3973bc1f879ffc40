// The seam of the kit's programs: console lines on the kit's screen, standard
// output held in large pieces, and the screen ended before a message on
// standard error or the way out.
#include <gtest/gtest.h>

#include <string>

#include "kit/console.h"
#include "kit/tests/kit_test_support.h"

namespace quelm::kit {
namespace {

TEST(ConsoleSeamTest, OnATerminalConsoleLinesGoOntoTheScreenAndAMessageEndsItFirst) {
  TerminalScreen t;
  Platform& os = t.platform;
  t.platform.stderr_sink = testing::FakePlatform::Sink::kKeep;
  ConsoleSeam seam(os);
  // From here on the platform's console and error output pass through the seam, which is how a
  // plain WriteConsole reaches the screen's model.
  os.UseSeam(&seam);
  seam.SetScreen(t.screen.get());
  // Starts at -1 so that a step that never ran is told apart from one that ran before the display
  // ended, which records 0.
  int ends_seen_by_step = -1;
  seam.SetBeforeEnd([&] { ends_seen_by_step = t.display->ends; });
  os.WriteConsole("Reading q.ini\n");
  EXPECT_EQ(Row(*t.screen, 1), "Reading q.ini");
  EXPECT_EQ(t.platform.out, "");
  os.WriteStderr("Input/output error on q.log\n");
  EXPECT_EQ(ends_seen_by_step, 0);  // the program's step, then the screen's end
  EXPECT_EQ(t.display->ends, 1);
  EXPECT_EQ(t.platform.err, "Input/output error on q.log\n");
  // Ending hands back the exit code it was given, and the display's count stays at 1 because the
  // screen was already ended by the message.
  EXPECT_EQ(seam.Ending(os, 10), 10);
  EXPECT_EQ(t.display->ends, 1);
}

TEST(ConsoleSeamTest, WithoutATerminalOutputIsHeldUntilAMessageAWaitOrTheWayOut) {
  const std::string path_line = "Reading " + std::string(90, 'p') + "\n";  // not wrapped at 80
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing and get the
    // platform and seam as arguments.
    void (*release)(Platform& os, ConsoleSeam& seam);
  };
  const Case kCases[] = {
      {"message", [](Platform& os, ConsoleSeam&) { os.WriteStderr("gone\n"); }},
      {"wait", [](Platform&, ConsoleSeam& seam) { seam.Flush(); }},
      {"way out", [](Platform& os, ConsoleSeam& seam) { EXPECT_EQ(seam.Ending(os, 6), 6); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PlainScreen p;
    Platform& os = p.platform;
    p.platform.stderr_sink = testing::FakePlatform::Sink::kKeep;
    ConsoleSeam seam(os);
    os.UseSeam(&seam);
    seam.SetScreen(&p.screen);
    // One line goes through the platform and the next through the screen. Both must land in the
    // same held output, or their order could be lost.
    os.WriteConsole(path_line);
    p.screen.WriteLine("Processing User: BOB");
    EXPECT_EQ(p.platform.out, "");
    c.release(os, seam);
    EXPECT_EQ(p.platform.out, path_line + "Processing User: BOB\n");
    // A single write shows that the two lines were held together and released as one piece.
    EXPECT_EQ(p.platform.stdout_writes, 1);
  }
}

TEST(ConsoleSeamTest, A64KiBPieceGoesOutAtOnce) {
  PlainScreen p;
  Platform& os = p.platform;
  ConsoleSeam seam(os);
  os.UseSeam(&seam);
  seam.SetScreen(&p.screen);
  // One byte short of 65536, so nothing goes out yet. The next byte fills the piece, and it is
  // written without a flush or a message.
  os.WriteStdout(std::string(64 * 1024 - 1, 'a'));
  EXPECT_EQ(p.platform.stdout_writes, 0);
  os.WriteStdout("b");
  EXPECT_EQ(p.platform.stdout_writes, 1);
  EXPECT_EQ(p.platform.out.size(), 64u * 1024);
}

}  // namespace
}  // namespace quelm::kit
