// A small program around the caller terminal for the end-to-end tests.
//
//   terminal_probe [options] steps...
//   options: --local | --device=PATH | --stdio   --speed=N   --flags=N
//            --style=N   --prompt-flags=N   --width=N   --minutes=N
//   steps:   init          FossilInit, SetLine(speed, 8, N, 1), SetFlowControl on
//            screen:TEXT   the markup TEXT to the caller, then locally
//            key           ReadCallerKey; console "key " and its number
//            line          ReadLine; console "line " and the keys' numbers
//            menu          MenuPrompt (Withdraw, Deposit, Exit, Help); console "answer ..."
//            local-key     waits for a key on the local keyboard, no echo
#include <cstdlib>
#include <string>

#include "door/terminal/fossil_link.h"
#include "door/terminal/prompts.h"

namespace quelm {
namespace {

std::string Numbers(const std::string& keys) {
  std::string out;
  for (char c : keys) out += " " + std::to_string(static_cast<uint8_t>(c));
  return out;
}

// With the caller on the standard streams the probe's console lines go to
// standard error, as the door's do.
class StdioLineSeam : public ProgramSeam {
 public:
  int Console(Platform& os, const std::string& bytes) override { return os.PutStderr(bytes); }
};

int Run(int argc, char** argv) {
  Platform& os = SystemPlatform();
  StdioLineSeam stdio_seam;
  os.CatchStopSignals();
  CallerTerminal t;
  t.os = &os;
  t.port = 0;
  uint16_t speed = 2400;
  int32_t minutes = 45;
  t.minutes_left = [&minutes] { return minutes; };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&arg](const char* prefix) -> const char* {
      size_t n = std::string(prefix).size();
      return arg.compare(0, n, prefix) == 0 ? arg.c_str() + n : nullptr;
    };
    if (arg == "--local") {
      t.port = kLocalModePort;
    } else if (arg == "--stdio") {
      t.line_device = kStdioLine;
      os.UseSeam(&stdio_seam);
    } else if (const char* v = value("--device=")) {
      t.line_device = v;
    } else if (const char* v = value("--speed=")) {
      speed = static_cast<uint16_t>(atoi(v));
    } else if (const char* v = value("--flags=")) {
      t.display_flags = static_cast<uint16_t>(atoi(v));
    } else if (const char* v = value("--style=")) {
      t.menu_style_bits = static_cast<uint8_t>(atoi(v));
    } else if (const char* v = value("--prompt-flags=")) {
      t.prompt_flags = static_cast<uint16_t>(atoi(v));
    } else if (const char* v = value("--width=")) {
      t.screen_width = static_cast<uint8_t>(atoi(v));
    } else if (const char* v = value("--minutes=")) {
      minutes = atoi(v);
    } else if (arg == "init") {
      FossilInit(t);
      SetLine(t, speed, 8, 'N', 1);
      SetFlowControl(t, true);
    } else if (const char* v = value("screen:")) {
      SendToCaller(t, v);
      WriteLocal(t, v);
    } else if (arg == "key") {
      uint8_t key = ReadCallerKey(t);
      os.WriteConsole("key " + std::to_string(key) + "\n");
    } else if (arg == "line") {
      os.WriteConsole("line" + Numbers(ReadLine(t)) + "\n");
    } else if (arg == "menu") {
      MenuDescriptor menu;
      menu.count = 4;
      menu.title = "Main Menu";
      menu.prompt = "Your choice?";
      menu.entries = {"Withdraw", "Deposit", "Exit", "Help"};
      os.WriteConsole("answer" + Numbers(MenuPrompt(t, menu)) + "\n");
    } else if (arg == "local-key") {
      uint8_t key = 0;
      os.ReadKeyboardByte(&key);
    } else {
      os.WriteStderr("terminal_probe: unknown argument " + arg + "\n");
      os.Exit(2);
    }
  }
  os.Exit(0);
  return 0;
}

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) { return quelm::Run(argc, argv); }
