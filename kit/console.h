// The seam of the kit's programs (purge, editor): every console line goes
// into the kit's screen, so messages of shared modules (settings, log, store)
// land where the program's own do and stay readable after it ends; standard
// output is written in large pieces, so a run without a terminal is not paced
// by one system call per line; and the way out, or a message on standard
// error, ends the screen first.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "kit/screen.h"
#include "platform/platform.h"

namespace quelm::kit {

class ConsoleSeam : public ProgramSeam {
 public:
  explicit ConsoleSeam(Platform& os) : os_(os) {}
  ~ConsoleSeam() override { Flush(); }
  ConsoleSeam(const ConsoleSeam&) = delete;
  ConsoleSeam& operator=(const ConsoleSeam&) = delete;

  // Until it is set, console lines go to the console device.
  void SetScreen(Screen* screen) { screen_ = screen; }
  // Writes out what standard output holds back: before a wait, so the screen
  // shows what is there.
  int Flush();
  // Runs before the screen is ended on the way out (Exit, a message on
  // standard error): a program that holds back screen output shows it.
  void SetBeforeEnd(std::function<void()> step) { before_end_ = std::move(step); }

  int Console(Platform& os, const std::string& bytes) override;
  int LocalScreen(Platform& os, const std::string& bytes) override;
  int Message(Platform& os, const std::string& bytes) override;
  int Ending(Platform& os, int code) override;

 private:
  void EndScreen();

  Platform& os_;
  Screen* screen_ = nullptr;
  std::function<void()> before_end_;
  std::string held_;
};

}  // namespace quelm::kit
