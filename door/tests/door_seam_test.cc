// The door's seam: the start-up output waits until the door knows where its
// caller is, and every way out leaves the local screen in its own colours.
#include <gtest/gtest.h>

#include <string>

#include "door/door_seam.h"
#include "platform/line/caller_line.h"
#include "testing/fake_platform.h"

namespace quelm {
namespace {

const char kClear[] = "\x1b[2J\x1b[H";

// The standard streams as the seam puts bytes on them.
struct Streams : testing::FakePlatform {
  Streams() { stdout_sink = stderr_sink = Sink::kKeep; }
};

// The door's first bytes: the local screen's clear, then console lines.
void StartUp(Streams& os, DoorSeam& seam) {
  seam.HoldStartUpOutput();
  os.UseSeam(&seam);
  os.WriteStdout(kClear);
  os.WriteConsole("Reading command line\n");
  os.WriteConsole("Reading q.ini\n");
  EXPECT_EQ(os.out, "");
  EXPECT_EQ(os.err, "");
}

TEST(DoorSeamTest, WithALocalScreenTheHeldOutputComesInItsOrder) {
  Streams os;
  DoorSeam seam;
  StartUp(os, seam);
  seam.ReleaseStartUpOutput(os, true);
  EXPECT_EQ(os.out, std::string(kClear) + "Reading command line\nReading q.ini\n");
  os.WriteConsole("Setting up FOSSIL\n");
  os.WriteStdout("\a");
  EXPECT_EQ(seam.Ending(os, 0), 0);
  EXPECT_EQ(os.out, std::string(kClear) + "Reading command line\nReading q.ini\nSetting up FOSSIL\n\a" + kColourReset);
  EXPECT_EQ(os.err, "");
}

TEST(DoorSeamTest, OnTheStandardStreamsNothingMeantForTheScreenReachesTheCaller) {
  Streams os;
  os.stderr_terminal = true;
  DoorSeam seam;
  StartUp(os, seam);
  seam.ReleaseStartUpOutput(os, false);
  os.WriteStdout("\a");
  os.WriteConsole("Setting up FOSSIL\n");
  EXPECT_EQ(seam.Ending(os, 99), 99);
  EXPECT_EQ(os.out, "");  // no clear, no bell, no colour reset on the caller's line
  // The console is on standard error, unless that is the caller's line too.
  const std::string console = "Reading command line\nReading q.ini\nSetting up FOSSIL\n";
  EXPECT_EQ(os.err, StandardErrorIsStandardStreams() ? "" : console);
}

TEST(DoorSeamTest, AnExitBeforeTheReleaseShowsWhatWasHeldThenResetsTheColours) {
  Streams os;
  DoorSeam seam;
  StartUp(os, seam);
  EXPECT_EQ(seam.Ending(os, 15), 15);
  EXPECT_EQ(os.out, std::string(kClear) + "Reading command line\nReading q.ini\n" + kColourReset);
  EXPECT_EQ(os.err, "");
}

}  // namespace
}  // namespace quelm
