/*
 * Checks the line code, the caller's line and the local screen against fakes. The line tests load
 * keys, waits or status bits into a fresh terminal, call a function, and then compare what was
 * sent, drawn and written to the console. An exit of the program arrives as an exception that
 * ExitCodeOf turns into a code, so the captured output can still be read afterwards. Keys have to
 * be counted, because without an idle limit a read beyond the last one ends the run with code 99.
 */
#include "door/terminal/fossil_link.h"

#include <gtest/gtest.h>

#include "door/terminal/tests/fake_caller.h"

namespace quelm {
namespace {

using testing::ExitCodeOf;
using testing::FakeCaller;

const char kCarrierLost[] = "Carrier Lost - Exiting[99]\n";

// The code is a sum: 2400 gives A0 hexadecimal and 8 data bits add 3, so A3. For 7 data bits, even
// parity and 2 stop bits the parts are A0, 2, 18 and 4, together BE. Parity letters count in
// either case.
TEST(LineCodeTest, TableOfTheDriver) {
  struct Case {
    uint16_t speed;
    uint8_t data;
    char parity;
    uint8_t stop;
    uint8_t code;
  };
  const Case kCases[] = {
      {2400, 8, 'N', 1, 0xA3}, {300, 8, 'N', 1, 0x43},  {600, 8, 'n', 1, 0x63},  {1200, 8, 'N', 1, 0x83},
      {4800, 8, 'N', 1, 0xC3}, {9600, 8, 'N', 1, 0xE3}, {19200, 8, 'N', 1, 0x03},
      {59903, 8, 'N', 1, 0x23},  // how the host writes 38400
      {38400, 8, 'N', 1, 0x03},  // not in the table: 19200
      {12345, 8, 'N', 1, 0x03},  {2400, 7, 'E', 2, 0xA0 + 2 + 0x18 + 4}, {2400, 5, 'o', 1, 0xA8},
      {2400, 9, 'N', 1, 0xA0},   // other data bits add nothing
      {2400, 8, 'X', 3, 0xA3},   // other parity and stop bits add nothing
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LineCode(c.speed, c.data, c.parity, c.stop), c.code) << c.speed << " " << int(c.data) << c.parity;
  }
}

TEST(LineCodeTest, DecodedForTheLine) {
  struct Case {
    uint8_t code;
    int baud, data;
    char parity;
    int stop;
  };
  // Hexadecimal 5E splits into 40 (300 bit/s), 18 (even parity), 4 (2 stop bits) and 2 (7 data
  // bits).
  const Case kCases[] = {{0xA3, 2400, 8, 'N', 1}, {0x23, 38400, 8, 'N', 1}, {0x03, 19200, 8, 'N', 1},
                         {0x5E, 300, 7, 'E', 2},  {0xE8, 9600, 5, 'O', 1}};
  for (const Case& c : kCases) {
    LineSettings s = DecodeLineCode(c.code);
    EXPECT_EQ(s.baud, c.baud) << int(c.code);
    EXPECT_EQ(s.data_bits, c.data) << int(c.code);
    EXPECT_EQ(s.parity, c.parity) << int(c.code);
    EXPECT_EQ(s.stop_bits, c.stop) << int(c.code);
  }
}

TEST(FossilLinkTest, StartUpStepsReachTheLine) {
  FakeCaller caller;
  // The two tables above joined: 59903 encodes to 23 hexadecimal, which decodes to 38400.
  SetLine(caller.t, 59903, 8, 'N', 1);
  SetFlowControl(caller.t, true);
  EXPECT_TRUE(caller.line->configured);
  EXPECT_EQ(caller.line->settings.baud, 38400);
  EXPECT_EQ(caller.line->flow, 1);
}

TEST(FossilLinkTest, LocalModeSendsNothingAndReadsTheKeyboard) {
  FakeCaller caller(/*local=*/true);
  FossilInit(caller.t);
  SetLine(caller.t, 2400, 8, 'N', 1);
  SetFlowControl(caller.t, true);
  EXPECT_EQ(caller.t.line, nullptr);
  EXPECT_TRUE(CarrierPresent(caller.t));
  EXPECT_TRUE(SendChar(caller.t, 'x'));
  SendToCaller(caller.t, "[cls]Hello");
  WriteLocal(caller.t, "[cls]Hello");
  // One rendered copy only: WriteLocal drew it, and SendToCaller added nothing.
  EXPECT_EQ(caller.os.out, RenderMarkup("[cls]Hello", kAnsiMode));

  caller.Keys("k");
  EXPECT_EQ(ReadCallerKey(caller.t), 'k');
  EXPECT_EQ(caller.os.out.back(), 'k');
  // The local keyboard ends: the local caller has hung up.
  EXPECT_EQ(ExitCodeOf([&] { ReadCallerKey(caller.t); }), 99);
  EXPECT_EQ(caller.os.console, kCarrierLost);
}

TEST(FossilLinkTest, StopSignalInLocalModeIsALostCarrier) {
  FakeCaller caller(/*local=*/true);
  // A key is waiting, yet the stop request wins and the key is not returned.
  caller.Keys("k");
  caller.os.stop_requested = true;
  EXPECT_EQ(ExitCodeOf([&] { ReadCallerKey(caller.t); }), 99);
  EXPECT_EQ(caller.os.console, kCarrierLost);
}

TEST(FossilLinkTest, KeyIsEchoedToBothSides) {
  FakeCaller caller;
  // The length is given because the text holds a NUL, where a plain literal would end after "w".
  caller.Keys(std::string("w\0\x08\xe9", 4));
  EXPECT_EQ(ReadCallerKey(caller.t), 'w');
  EXPECT_EQ(ReadCallerKey(caller.t), 0);
  EXPECT_EQ(ReadCallerKey(caller.t), 8);
  EXPECT_EQ(ReadCallerKey(caller.t), 0xe9);
  EXPECT_EQ(caller.Sent(), std::string("w\0\x08\xe9", 4));
  // The local screen shows a NUL as a character, never obeys it.
  EXPECT_EQ(caller.os.out, "w?\x08\xe9");
}

// What a caller types goes back to the caller as typed, and reaches the
// sysop's terminal only as characters, on a line and in local mode alike.
TEST(FossilLinkTest, TypedControlSequencesAreShownNotObeyed) {
  struct Case {
    const char* what;
    std::string keys;
    const char* utf8;
    const char* other;
  };
  // The ESC is replaced and the rest stays readable, so a screen clear shows as "?[2J" and clears
  // nothing. Enter, backspace and line feed pass through. The literal after \x9b is split because
  // a hexadecimal escape takes in the hex digits that follow it, here the 5.
  const Case kCases[] = {
      {"window title", "\x1b]0;owned\x07", "\u2190]0;owned\u2022", "?]0;owned?"},
      {"clipboard write", "\x1b]52;c;ZWNobw==\x07", "\u2190]52;c;ZWNobw==\u2022", "?]52;c;ZWNobw==?"},
      {"screen clear", "\x1b[2J\x0c", "\u2190[2J\u2640", "?[2J?"},
      {"status report", "\x1b[6n\x9b" "5n", "\u2190[6n\u00a2" "5n", "?[6n?5n"},
      {"Enter, backspace, letters", "a\b\r\n\x81", "a\b\r\n\u00fc", "a\b\r\n?"},
  };
  for (bool local : {false, true}) {
    for (bool utf8 : {true, false}) {
      for (const Case& c : kCases) {
        FakeCaller caller(local);
        caller.os.utf8 = utf8;
        caller.Keys(c.keys);
        for (size_t i = 0; i < c.keys.size(); ++i) ReadCallerKey(caller.t);
        EXPECT_EQ(caller.os.out, utf8 ? c.utf8 : c.other) << c.what << (local ? " local" : " line");
        EXPECT_EQ(caller.Sent(), local ? "" : c.keys) << c.what;
      }
    }
  }
}

TEST(FossilLinkTest, ScreenGoesOutInOneWrite) {
  FakeCaller caller;
  std::string screen = "[cls][Yellow on Black]Balance: [White on Black]120[newline]";
  SendToCaller(caller.t, screen);
  EXPECT_EQ(caller.line->sends, 1);
  EXPECT_EQ(caller.Sent(), RenderMarkup(screen, kPlainMode));
  SendText(caller.t, "");
  EXPECT_EQ(caller.line->sends, 1);
}

TEST(FossilLinkTest, CallerGetsModeOfTheRecordLocalGetsAnsi) {
  FakeCaller caller;
  caller.t.display_flags = 0x0100;
  SendToCaller(caller.t, "[yellow on blue]x");
  WriteLocal(caller.t, "[yellow on blue]x");
  // AVATAR numbers yellow 14 and blue 1, and 16 + 14 is 1E hexadecimal. ANSI numbers yellow 11 and
  // blue 4: bright, background 40 + 4, foreground 30 + 3.
  EXPECT_EQ(caller.Sent(), std::string("\x16\x01\x1ex"));
  EXPECT_EQ(caller.os.out, "\x1b[0;1;44;33mx");
}

TEST(FossilLinkTest, CarrierLostWhileSendingEndsTheRun) {
  FakeCaller caller;
  caller.line->carrier = false;
  EXPECT_EQ(ExitCodeOf([&] { SendText(caller.t, "Hello"); }), 99);
  EXPECT_EQ(caller.os.console, kCarrierLost);
  EXPECT_EQ(caller.Sent(), "");
  EXPECT_EQ(caller.os.out, "");
}

TEST(FossilLinkTest, CarrierLostBeforeOrDuringAKeyWaitEndsTheRun) {
  // Gone before the wait: the key is 0 and its echo ends the run.
  FakeCaller before;
  before.line->carrier = false;
  EXPECT_EQ(ExitCodeOf([&] { ReadCallerKey(before.t); }), 99);
  EXPECT_EQ(before.os.console, kCarrierLost);
  // Gone while waiting (the fake hangs up when its keys run out).
  FakeCaller during;
  EXPECT_EQ(ExitCodeOf([&] { ReadCallerKey(during.t); }), 99);
  EXPECT_EQ(during.os.console, kCarrierLost);
  EXPECT_EQ(during.Sent(), "");
  EXPECT_EQ(during.os.out, "");
}

// IdleMinutes 5 on the fake clock: every wait for a key may last just under
// five minutes; the first that reaches them ends in on_idle, on a line and
// in local mode alike. Without a limit a wait never ends for lack of keys.
TEST(FossilLinkTest, NoKeyForIdleMinutesEndsTheWait) {
  constexpr int64_t kFive = 5 * 60000;
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "line");
    FakeCaller caller(local);
    caller.t.idle_minutes = 5;
    int idle_calls = 0;
    caller.t.on_idle = [&] {
      ++idle_calls;
      // Throwing keeps on_idle from returning; code 0 tells this end apart from the 99 of a lost
      // carrier.
      throw testing::ProgramExit{0};
    };
    caller.Keys("ab");
    std::vector<int64_t>& waits = local ? caller.os.keyboard_waits_ms : caller.line->waits_ms;
    // Each wait is 299999 ms, one short of the limit. Together they exceed it, so the test passes
    // only if the time starts afresh with each key.
    waits = {kFive - 1, kFive - 1};
    caller.os.monotonic_ms = 1000;
    EXPECT_EQ(ReadCallerKey(caller.t), 'a');
    EXPECT_EQ(ReadCallerKey(caller.t), 'b');
    EXPECT_EQ(idle_calls, 0);
    const int64_t last_key = caller.os.monotonic_ms;
    EXPECT_EQ(ExitCodeOf([&] { ReadCallerKey(caller.t); }), 0);
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(caller.os.monotonic_ms - last_key, kFive);
    EXPECT_EQ(caller.os.console, "");
  }
  FakeCaller patient;
  patient.Keys("x");
  // No idle_minutes is set here, so a wait of a whole day still returns its key.
  patient.line->waits_ms = {24 * 60 * 60000};
  EXPECT_EQ(ReadCallerKey(patient.t), 'x');
}

TEST(FossilLinkTest, LineStatusSelectors) {
  FakeCaller caller;
  // 70 hexadecimal sets the bits 10, 20 and 40 for selectors 1 to 3, and A1 sets 01, 20 and 80 for
  // 5 to 7. Selector 4 follows the fake's separate carrier flag. 0 and 8 lie outside the range.
  caller.line->status = {0x70, 0xA1};
  for (int selector = 0; selector <= 8; ++selector) {
    EXPECT_EQ(LineStatus(caller.t, static_cast<uint8_t>(selector)), selector >= 1 && selector <= 7) << selector;
  }
  caller.line->status = {0x00, 0x00};
  caller.line->carrier = false;
  for (int selector = 1; selector <= 7; ++selector) EXPECT_FALSE(LineStatus(caller.t, static_cast<uint8_t>(selector)));
}

// Each selector on a line where only its own bit is set: it alone answers.
TEST(FossilLinkTest, EachLineStatusSelectorReadsItsOwnBit) {
  struct Case {
    int selector;
    const char* bit;
    LineStatusBytes status;
    bool carrier;
  };
  const Case kCases[] = {
      {1, "CTS", {0x10, 0x00}, false},          {2, "DSR", {0x20, 0x00}, false},
      {3, "ring", {0x40, 0x00}, false},         {4, "carrier detect", {0x00, 0x00}, true},
      {5, "data waiting", {0x00, 0x01}, false}, {6, "room to send", {0x00, 0x20}, false},
      {7, "line error", {0x00, 0x80}, false},
  };
  for (const Case& c : kCases) {
    FakeCaller caller;
    caller.line->status = c.status;
    caller.line->carrier = c.carrier;
    // Asking the other selectors too catches two swapped bits, which the test above cannot see
    // since it sets them together.
    for (int selector = 0; selector <= 8; ++selector) {
      EXPECT_EQ(LineStatus(caller.t, static_cast<uint8_t>(selector)), selector == c.selector)
          << "only " << c.bit << " set, selector " << selector;
    }
  }
}

TEST(FossilLinkTest, SendCharReportsALineError) {
  FakeCaller caller;
  EXPECT_TRUE(SendChar(caller.t, 'a'));
  caller.line->status.line = 0x80;
  EXPECT_FALSE(SendChar(caller.t, 'b'));
  // The byte goes out even when SendChar gives false: the result reports the line status, not a
  // refusal to send.
  EXPECT_EQ(caller.Sent(), "ab");
}

TEST(FossilLinkTest, LocalScreenShowsCodePage437AsUtf8) {
  FakeCaller caller;
  caller.os.utf8 = true;
  const std::string box = "\xc9\xcd\xbb \x80\xe1\xfb\xff";
  SendText(caller.t, box);
  LocalWrite(caller.t, box);
  EXPECT_EQ(caller.Sent(), box);  // the caller gets the bytes unchanged
  EXPECT_EQ(caller.os.out, "\u2554\u2550\u2557 \u00c7\u00df\u221a\u00a0");
  caller.os.out.clear();
  caller.os.utf8 = false;
  LocalWriteLine(caller.t, box);
  // Without UTF-8 the door's own bytes pass unchanged, 80 hexadecimal included, whereas a typed 81
  // is drawn as "?" in the case table above.
  EXPECT_EQ(caller.os.out, box + "\r\n");
}

TEST(FossilLinkTest, StdioLineDrawsNoLocalCopy) {
  FakeCaller caller;
  caller.t.line_device = kStdioLine;
  caller.Keys("x");
  EXPECT_EQ(ReadCallerKey(caller.t), 'x');
  WriteLocal(caller.t, "Hello");
  // The key is echoed once, to the line; the local copy of both the key and Hello is dropped.
  EXPECT_EQ(caller.Sent(), "x");
  EXPECT_EQ(caller.os.out, "");
}

TEST(FossilLinkTest, MissingDeviceIsNoDriver) {
  testing::FakePlatform os;
  os.KeepEverything();
  // Built without FakeCaller, which would supply a line; here FossilInit has to open the device
  // itself and fails.
  CallerTerminal t;
  t.os = &os;
  t.port = 3;
  t.line_device = "/nonexistent/ttyS3";
  EXPECT_EQ(ExitCodeOf([&] { FossilInit(t); }), 1);
  EXPECT_EQ(os.console, "\nFossil not activated, Driver not found!!!\n");
}

}  // namespace
}  // namespace quelm
