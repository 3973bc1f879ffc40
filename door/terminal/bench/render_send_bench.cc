// Rendering and sending a full status screen (about 1 KiB of markup in
// eight texts) to a caller on a pseudo-terminal, with the local ANSI copy.
// The screen goes out as the door's screens send one: every text rendered
// on its own, all of them in one write to the local screen, then in one send
// to the caller. Beside it, the same texts sent one by one (as the door's
// single lines and prompts go). Prints the time and the write calls per
// screen of each. Run with standard output sent to /dev/null: the local copy
// goes there.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "door/terminal/fossil_link.h"
#include "testing/fake_platform.h"

namespace quelm {
namespace {

// Each text goes out in a send and a local write of its own, so the write calls per screen follow
// the number of texts here, not their length.
std::vector<MarkupText> StatusScreen() {
  return {
      "[cls][Yellow on Blue][clreol]  Quelm Time Bank 2.00  [White on Blue]for John Q. Caller"
      "[newline][newline][cyan on black]",
      "[Lightgrey on black]Your balance is ......... [White on Black]1234[Lightgrey on black] minutes"
      "[newline][Lightgrey on black]Minutes left in this call: [White on Black]45[newline]",
      "[Lightgrey on black]Deposited today ......... [White on Black]10[Lightgrey on black] of "
      "[White on Black]60[newline][Lightgrey on black]Withdrawn today ......... [White on Black]0[newline]",
      "[Lightgrey on black]You may deposit ......... [White on Black]33[Lightgrey on black] more minutes "
      "today[newline][Lightgrey on black]You may withdraw ........ [White on Black]60[newline]",
      "[newline][Yellow on Black]Last use of your account: [White on Black]03-14-1994 at 21:07"
      "[newline][LightGreen on Black]Deposit [[D] [LightRed on Black]Withdraw [[W][newline]",
      "[Lightgrey on black]Privilege class ......... [White on Black]Normal[newline]"
      "[Lightgrey on black]Daily limits ............ [White on Black]60 in, 60 out[newline]",
      "[newline][White on Red][blink] Note [White on Black] Minutes deposited today stay in the bank "
      "until you withdraw them.[newline]",
      "[Brown on Black]Status: [Yellow on Black]Deposit of 10 minutes done.[newline][newline]"
      "[cyan on black]Press a key for the menu[Lightgrey on black]",
  };
}

int Run() {
  testing::FakePlatform os;  // standard output passed on, its writes counted
  os.real_clock = true;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  CallerTerminal t;
  t.os = &os;
  t.port = 0;
  t.line_device = ptsname(master);
  t.display_flags = 0x0020;
  FossilInit(t);
  SetLine(t, 59903, 8, 'N', 1);

  std::atomic<bool> done{false};
  std::atomic<long> received{0};
  std::thread caller([&] {
    char buffer[65536];
    while (!done) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      received += n;
    }
  });

  std::vector<MarkupText> screen = StatusScreen();
  size_t markup = 0;
  for (const MarkupText& text : screen) markup += text.size();

  // The door's way: one write to each side.
  auto whole_screen = [&] {
    std::string caller;
    std::string local;
    for (const MarkupText& text : screen) {
      local += LocalScreenBytes(t, RenderMarkup(text, kAnsiMode));
      caller += RenderMarkup(text, CallerDisplayMode(t.display_flags));
    }
    WriteLocalScreen(t, local);
    SendText(t, caller);
  };
  auto text_by_text = [&] {
    for (const MarkupText& text : screen) {
      SendToCaller(t, text);
      WriteLocal(t, text);
    }
  };

  const int kScreens = 20000;
  struct Figures {
    double us = 0;
    double line_writes = 0;
    double local_writes = 0;
  };
  auto measure = [&](const std::function<void()>& send) {
    for (int i = 0; i < 1000; ++i) send();
    const long line_writes_before = t.line->WriteCalls();
    const long local_writes_before = os.stdout_writes;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kScreens; ++i) send();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    Figures f;
    f.us = std::chrono::duration<double, std::micro>(elapsed).count() / kScreens;
    f.line_writes = static_cast<double>(t.line->WriteCalls() - line_writes_before) / kScreens;
    f.local_writes = static_cast<double>(os.stdout_writes - local_writes_before) / kScreens;
    return f;
  };
  const Figures whole = measure(whole_screen);
  const Figures texts = measure(text_by_text);

  auto render_start = std::chrono::steady_clock::now();
  size_t sink = 0;
  for (int i = 0; i < kScreens; ++i) {
    for (const MarkupText& text : screen) sink += RenderMarkup(text, kAnsiMode).size();
  }
  auto render_elapsed = std::chrono::steady_clock::now() - render_start;

  double render_us = std::chrono::duration<double, std::micro>(render_elapsed).count() / kScreens;
  fprintf(stderr, "status screen: %zu bytes of markup in %zu texts, %zu bytes rendered (ANSI)\n", markup,
          screen.size(), sink / kScreens);
  fprintf(stderr, "render only:          %.2f us per screen\n", render_us);
  fprintf(stderr, "render + send + local, as the door's screens: %.2f us per screen, write calls %.2f to the line, %.2f to the local screen\n",
          whole.us, whole.line_writes, whole.local_writes);
  fprintf(stderr, "render + send + local, text by text:          %.2f us per screen, write calls %.2f to the line, %.2f to the local screen\n",
          texts.us, texts.line_writes, texts.local_writes);
  // Closing the line ends the caller's read.
  done = true;
  t.line.reset();
  caller.join();
  close(master);
  return 0;
}

}  // namespace
}  // namespace quelm

int main() { return quelm::Run(); }
