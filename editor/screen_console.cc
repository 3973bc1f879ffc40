#include "editor/screen_console.h"

#include <cerrno>
#include <cstdlib>

namespace quelm::editor {

int ScreenConsolePlatform::WriteConsole(const std::string& bytes) {
  screen_.Write(bytes);
  return 0;
}

int ScreenConsolePlatform::ReadKeyboardByte(uint8_t* byte) {
  kit::Key key = screen_.ReadKey();
  if (key.Is(kit::KeyName::kInputEnded)) return StopRequested() ? EINTR : -1;
  *byte = key.Code();
  return 0;
}

void ScreenConsolePlatform::Exit(int code) {
  // The screen ends first, so the message the program ends with is printed
  // below the restored terminal.
  screen_.End();
  base_.Exit(code);
  std::abort();  // Exit never returns
}

}  // namespace quelm::editor
