#include "platform/screen/terminal_screen.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ncursesw/curses.h>

#include "platform/screen/cp437.h"

namespace quelm::screen {
namespace {

// The terminal is drawn at most this often while a program writes fast; a
// wait, a beep or the end shows the last state at once.
constexpr long kRedrawEveryMs = 40;

// Curses is one per process, and the way out (exit(), Platform::Exit) can come
// while any object is alive, so its state is process-wide.
struct CursesState {
  bool active = false;
  bool utf8 = false;
  bool colours = false;
  bool sixteen = false;  // the terminal has 16 colours: no bold stand-in
  std::bitset<256> pairs_made;
  const ScreenModel* model = nullptr;  // the screen to print at the end
};
CursesState g_curses;

long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// PC colour numbers to curses ones (blue and red, cyan and brown swap).
int CursesColour(int pc) {
  static const int kMap[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kMap[pc & 7] + ((pc & 8) ? 8 : 0);
}

attr_t CellAttributes(uint8_t attr, short* pair) {
  *pair = 0;
  if (!g_curses.colours) return (attr & 0x70) ? A_REVERSE : ((attr & 0x08) ? A_BOLD : A_NORMAL);
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  attr_t extra = A_NORMAL;
  if (!g_curses.sixteen && fg >= 8) {
    extra = A_BOLD;
    fg -= 8;
  }
  int index = g_curses.sixteen ? bg * 16 + fg : bg * 8 + fg;
  // A terminal of 64 pairs has no room for the last one (light gray on light
  // gray); it gets the terminal's own colours.
  if (index + 1 >= COLOR_PAIRS) return extra;
  *pair = static_cast<short>(index + 1);
  if (!g_curses.pairs_made[index]) {
    init_pair(*pair, static_cast<short>(CursesColour(fg)), static_cast<short>(CursesColour(bg)));
    g_curses.pairs_made[index] = true;
  }
  return extra;
}

void Draw(const ScreenModel& model) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      Cell cell = model.At(column, row);
      short pair;
      attr_t attrs = CellAttributes(cell.attr, &pair);
      wchar_t text[2] = {L' ', 0};
      if (g_curses.utf8) {
        char32_t u = Cp437ToUnicode(cell.ch);
        text[0] = static_cast<wchar_t>(u < 32 ? U' ' : u);
      } else {
        std::string ascii = Cp437ToAscii(std::string(1, static_cast<char>(cell.ch)));
        text[0] = static_cast<unsigned char>(ascii[0]) < 32 ? L' ' : static_cast<wchar_t>(ascii[0]);
      }
      cchar_t cc;
      setcchar(&cc, text, attrs, pair, nullptr);
      mvadd_wch(row - 1, column - 1, &cc);
    }
  }
  int column = model.cursor_column > kScreenColumns ? kScreenColumns : model.cursor_column;
  move(model.cursor_row - 1, column - 1);
  refresh();
}

// The size the terminal driver has for standard output.
bool WindowSize(int* columns, int* rows) {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

void WriteOut(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Ends curses and prints the last screen's rows, from the first to the last
// that holds anything, as plain lines.
void EndCurses() {
  if (!g_curses.active) return;
  g_curses.active = false;
  endwin();
  if (g_curses.model == nullptr) return;
  const ScreenModel& m = *g_curses.model;
  int first = 0, last = 0;
  std::string rows[kScreenRows + 1];
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text = m.RowText(row);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    rows[row] = g_curses.utf8 ? Cp437ToUtf8(text) : Cp437ToAscii(text);
    if (!text.empty()) {
      if (first == 0) first = row;
      last = row;
    }
  }
  std::string out;
  for (int row = first; first != 0 && row <= last; ++row) out += rows[row] + "\n";
  WriteOut(out);
  g_curses.model = nullptr;
}

class CursesDisplay : public Display {
 public:
  ~CursesDisplay() override {
    if (g_curses.model != nullptr && g_curses.active) {
      // The screen goes away first: end now, while its model is still there.
      EndCurses();
    }
    g_curses.model = nullptr;
  }

  void Update(const ScreenModel& model, bool show_now) override {
    g_curses.model = &model;
    if (!g_curses.active) return;
    long now = NowMs();
    if (!show_now && !repaint_ && now - last_draw_ms_ < kRedrawEveryMs) return;
    if (repaint_) clearok(curscr, TRUE);
    repaint_ = false;
    Draw(model);
    last_draw_ms_ = now;
  }

  // The next update paints the whole screen: the terminal has changed its
  // size, and what it still shows is its own business.
  void RepaintAtNextUpdate() { repaint_ = true; }

  void Redraw(const ScreenModel& model) {
    if (!g_curses.active) return;
    clearok(curscr, TRUE);
    Draw(model);
  }

  void Beep() override {
    if (g_curses.active) beep();
  }

  void End(const ScreenModel& model) override {
    g_curses.model = &model;
    EndCurses();
  }

  bool TerminalSize(int* columns, int* rows) override { return WindowSize(columns, rows); }

  const ScreenModel* model() const { return g_curses.model; }

 private:
  long last_draw_ms_ = -kRedrawEveryMs;
  bool repaint_ = false;
};

Key DecodeFunctionKey(wint_t code) {
  switch (code) {
    case KEY_LEFT: return Key::Named(KeyName::kLeft);
    case KEY_RIGHT: return Key::Named(KeyName::kRight);
    case KEY_UP: return Key::Named(KeyName::kUp);
    case KEY_DOWN: return Key::Named(KeyName::kDown);
    case KEY_HOME: case KEY_BEG: case KEY_FIND: case KEY_A1: return Key::Named(KeyName::kHome);
    case KEY_END: case KEY_SELECT: case KEY_C1: case KEY_LL: return Key::Named(KeyName::kEnd);
    case KEY_PPAGE: case KEY_A3: return Key::Named(KeyName::kPageUp);
    case KEY_NPAGE: case KEY_C3: return Key::Named(KeyName::kPageDown);
    case KEY_IC: return Key::Named(KeyName::kInsert);
    case KEY_DC: return Key::Named(KeyName::kDelete);
    case KEY_BACKSPACE: return Key::Named(KeyName::kBackspace);
    case KEY_ENTER: return Key::Named(KeyName::kEnter);
    default: break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(12)) return Key::F(static_cast<int>(code - KEY_F0));
  return Key::Named(KeyName::kOther);
}

Key DecodeCharacter(wint_t c) {
  if (c == 13 || c == 10) return Key::Named(KeyName::kEnter);
  if (c == 27) return Key::Named(KeyName::kEscape);
  if (c == 8 || c == 127) return Key::Named(KeyName::kBackspace);
  if (c < 32) return Key::Char(static_cast<uint8_t>(c));
  uint8_t byte;
  if (UnicodeToCp437(static_cast<char32_t>(c), &byte)) return Key::Char(byte);
  return Key::Named(KeyName::kOther);
}

class CursesKeys : public KeySource {
 public:
  CursesKeys(Platform& platform, CursesDisplay* display) : platform_(platform), display_(display) {}

  Key ReadKey() override {
    Key key;
    Wait(false, &key);
    return key;
  }

  bool ReadKeyOrResize(Key* key) override { return Wait(true, key); }

  bool KeyWaiting() override {
    if (has_ahead_) return true;
    has_ahead_ = TryKey(&ahead_, false) == Got::kKey;
    return has_ahead_;
  }

 private:
  enum class Got { kNothing, kKey, kResized };

  // The next key (true); with resize_ends, false as soon as the terminal's
  // size changes.
  bool Wait(bool resize_ends, Key* key) {
    if (has_ahead_) {
      has_ahead_ = false;
      *key = ahead_;
      return true;
    }
    int columns = 0, rows = 0;
    const bool sized = WindowSize(&columns, &rows);
    int empty_reads = 0;
    for (;;) {
      const Got got = TryKey(key, resize_ends);
      if (got != Got::kNothing) return got == Got::kKey;
      if (platform_.StopRequested() || !g_curses.active) {
        *key = Key::Named(KeyName::kInputEnded);
        return true;
      }
      // Where curses does not see the change itself.
      int now_columns = 0, now_rows = 0;
      if (resize_ends && WindowSize(&now_columns, &now_rows) &&
          (!sized || now_columns != columns || now_rows != rows)) {
        display_->RepaintAtNextUpdate();
        return false;
      }
      // Waiting here rather than in curses lets a stop signal or a hang-up end
      // the wait within a tenth of a second.
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      int ready = poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) {
        *key = Key::Named(KeyName::kInputEnded);
        return true;
      }
      if (ready <= 0) continue;
      // A terminal that has gone (with or without a hang-up signal) reports
      // a hang-up; one at its end of input or failing reports input that
      // curses then cannot read. Either way no key will come.
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        if (TryKey(key, false) != Got::kKey) *key = Key::Named(KeyName::kInputEnded);
        return true;
      }
      if (++empty_reads >= 2) {
        *key = Key::Named(KeyName::kInputEnded);
        return true;
      }
    }
  }

  // One key if curses has one now. A change of size redraws the screen, and
  // with resize_ends is told as such.
  Got TryKey(Key* key, bool resize_ends) {
    if (!g_curses.active) return Got::kNothing;
    for (;;) {
      wint_t code;
      wtimeout(stdscr, 0);
      int r = wget_wch(stdscr, &code);
      if (r == ERR) return Got::kNothing;
      if (r == KEY_CODE_YES) {
        if (code == KEY_RESIZE) {
          // The reader that asked for the change draws the screen anew.
          if (resize_ends) {
            display_->RepaintAtNextUpdate();
            return Got::kResized;
          }
          if (display_->model() != nullptr) display_->Redraw(*display_->model());
          continue;
        }
        *key = DecodeFunctionKey(code);
      } else {
        *key = DecodeCharacter(code);
      }
      return Got::kKey;
    }
  }

  Platform& platform_;
  CursesDisplay* display_;
  bool has_ahead_ = false;
  Key ahead_;
};

bool StartCurses(Platform& platform) {
  g_curses.utf8 = platform.LocaleIsUtf8();
  // Curses leaves signals alone that already have a handler: the stop
  // signals stay ours and end the next key wait.
  platform.CatchStopSignals();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return false;
  set_term(screen);
  g_curses.active = true;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(EndCurses);
  }
  platform.AtExit(EndCurses);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(1);
  if (has_colors() && start_color() == OK) {
    g_curses.colours = true;
    g_curses.sixteen = COLORS >= 16 && COLOR_PAIRS > 128;
    if (COLOR_PAIRS < 16) g_curses.colours = false;
  }
  return true;
}

}  // namespace

bool TerminalAvailable(Platform& platform) {
  std::string term;
  return platform.StdinIsTerminal() && platform.StdoutIsTerminal() &&
         platform.GetEnv("TERM", &term) && !term.empty() && term != "dumb";
}

bool StartTerminal(Platform& platform, LocalTerminal* terminal) {
  if (!TerminalAvailable(platform) || g_curses.active || !StartCurses(platform)) return false;
  auto display = std::make_unique<CursesDisplay>();
  terminal->keys = std::make_unique<CursesKeys>(platform, display.get());
  terminal->display = std::move(display);
  return true;
}

}  // namespace quelm::screen
