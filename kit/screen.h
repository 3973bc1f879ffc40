// The text-window kit: the screen the editor and the purge draw on. It keeps
// the screen model, draws boxes that put back what they covered, writes text
// at a place or at the cursor like a console, scrolls, runs the line-edit
// field, reads keys and beeps.
//
// Two modes, one set of calls:
//   - on a terminal, a Display shows the model and keys come from a KeySource;
//   - in plain mode (no terminal: cron, a pipe, no TERM) every console line and
//     every direct write comes out as one plain line on standard output, in
//     order, and nothing waits: key reads give kInputEnded at once.
// The model is kept in both modes, so tests read the same screen either way.
//
// Columns and rows count from 1 and are screen positions (not window ones).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/screen/display.h"
#include "platform/screen/keys.h"
#include "platform/screen/screen_model.h"

namespace quelm::kit {

struct LineEditResult {
  std::string text;
  bool accepted = false;     // Enter; false for Esc or no more keys (text unchanged)
  bool input_ended = false;  // no more keys will come (see screen::KeyName::kInputEnded)
};

class Screen {
 public:
  // display == nullptr means plain mode; keys may then be nullptr too.
  Screen(Platform& platform, std::unique_ptr<screen::Display> display,
         std::unique_ptr<screen::KeySource> keys);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool plain() const { return display_ == nullptr; }
  const screen::ScreenModel& model() const { return model_; }

  // --- colours and the console
  // Console output and clearing use the text attribute (light gray on black
  // at the start).
  void SetTextAttr(uint8_t attr) { text_attr_ = attr; }
  uint8_t text_attr() const { return text_attr_; }
  // Clears the whole screen, resets the console window to the whole screen
  // and the cursor to 1,1, and forgets every open box: nothing beneath them is
  // worth putting back.
  void ClearScreen();
  // The console window: console output wraps and scrolls inside it. Setting
  // it puts the cursor at its top left; the whole screen is the default.
  void SetWindow(int left, int top, int right, int bottom);
  void ResetWindow();
  void GotoXY(int column, int row);
  // Console output at the cursor. "\n" starts a new line (scrolling the window
  // at its bottom), "\r" goes to the window's left edge, "\b" one back, a bell
  // (7) beeps; other characters are shown and wrap at the window's right edge.
  void Write(const std::string& text);
  void WriteLine(const std::string& text) { Write(text + "\n"); }
  // Clears from the cursor to the window's right edge; the cursor stays.
  void ClearToEndOfLine();

  // --- direct writes and areas
  // The text at that place in that attribute; the cursor does not move.
  // Characters past the screen's edge are dropped.
  void WriteAt(int column, int row, uint8_t attr, const std::string& text);
  // The rows of the area move up by one; the bottom row becomes blank in the
  // text attribute.
  void ScrollUp(int left, int top, int right, int bottom);

  // --- box windows
  // Saves the area the box covers, with the cursor and the console window,
  // draws the frame (styles in frames.h) in the colours and clears the inside.
  // False (nothing drawn or saved) when the box has no cell on the screen.
  bool OpenBox(int left, int top, int right, int bottom, int foreground, int background, int style);
  // The same box drawn growing outwards from its centre in a few quick steps
  // (on a terminal; in plain mode it is drawn at once).
  bool OpenGrowingBox(int left, int top, int right, int bottom, int foreground, int background,
                      int style);
  // Puts back the area saved by the most recent open box, and the cursor and
  // console window. Nothing when no box is open.
  void CloseBox();
  int open_boxes() const { return static_cast<int>(saved_.size()); }
  // A framed box with a title centred in its top line and lines of text from
  // the second row on, at the box's left + 2. Closed with CloseBox.
  bool OpenTitledBox(int left, int top, int right, int bottom, uint8_t attr, int style,
                     const std::string& title, const std::vector<std::string>& lines);

  // --- the line-edit field
  // Shows the prompt at column, row in the text attribute, then a field of
  // width cells holding the text cut to the width. The cursor starts after the
  // text, or on its last character when the text fills the field. A typed
  // character replaces the one under the cursor (past the text it is added);
  // Left, Right, Home, End, Backspace and Delete edit as usual. Enter ends with
  // the edited text; Esc, or no more keys, with the text unchanged. A frame
  // style other than 0 draws that frame around prompt and field.
  LineEditResult LineEdit(int column, int row, int width, const std::string& prompt, int frame,
                          const std::string& text);

  // --- keys, bell, display
  screen::Key ReadKey();
  bool KeyWaiting();
  // As ReadKey; false, with no key, when the terminal changes its size first.
  bool ReadKeyOrResize(screen::Key* key);
  // The terminal's columns and rows now; false in plain mode or where the
  // display cannot tell.
  bool TerminalSize(int* columns, int* rows);
  void Beep();
  // Puts the model on the terminal now (a wait is coming, or a long step).
  void Flush();
  // Ends the terminal (curses) or writes out the last pending console line.
  // The destructor calls it too.
  void End();

 private:
  struct SavedArea {
    screen::Rect area;
    std::vector<screen::Cell> cells;
    int cursor_column, cursor_row;
    screen::Rect window;
  };

  void DrawBox(const screen::Rect& box, uint8_t attr, int style);
  bool SaveArea(const screen::Rect& box);
  void ConsoleChar(uint8_t ch);
  void NewLine();
  void NextModelRow();  // the cursor to the next row, scrolling at the bottom
  void Changed();
  // Plain mode: the console line being written, kept until the cursor leaves
  // its row, so a line rewritten in place comes out once, as it ends.
  void PlainLine(const std::string& text);
  void FlushPendingLine();

  Platform& platform_;
  std::unique_ptr<screen::Display> display_;
  std::unique_ptr<screen::KeySource> keys_;
  screen::ScreenModel model_;
  uint8_t text_attr_ = screen::kNormalAttr;
  screen::Rect window_;
  std::vector<SavedArea> saved_;
  bool ended_ = false;

  bool pending_ = false;
  int pending_row_ = 0;
  int pending_left_ = 1;
  std::string pending_text_;
};

}  // namespace quelm::kit
