/*
 * Keeps one model of the screen's cells and cursor, which console output, direct writes and boxes
 * all change. With a display, Changed reports a new state and Flush has it shown before a key read
 * or a pause. Without one, console text also gathers in a pending line, which comes out when its
 * row is left, when a direct write with visible text follows, or when the screen ends. Open boxes
 * form a stack, so they close in reverse order of opening.
 */
#include "kit/screen.h"

#include <algorithm>

#include "kit/frames.h"
#include "platform/screen/cp437.h"

namespace quelm::kit {

using screen::Cell;
using screen::ClipToScreen;
using screen::ColourAttribute;
using screen::Cp437ToUtf8;
using screen::Display;
using screen::ForegroundOf;
using screen::Key;
using screen::KeyName;
using screen::KeySource;
using screen::Rect;
using screen::ScreenModel;
using screen::kScreenColumns;
using screen::kScreenRows;

namespace {

// The growing box: this many frames, this long apart (40 ms in all).
constexpr int kGrowSteps = 4;
constexpr int kGrowStepMs = 10;

bool AllBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

}  // namespace

Screen::Screen(Platform& platform, std::unique_ptr<Display> display, std::unique_ptr<KeySource> keys)
    : platform_(platform), display_(std::move(display)), keys_(std::move(keys)) {}

Screen::~Screen() { End(); }

void Screen::Changed() {
  if (display_) display_->Update(model_, false);
}

void Screen::Flush() {
  if (display_) display_->Update(model_, true);
}

void Screen::End() {
  if (ended_) return;
  ended_ = true;
  FlushPendingLine();
  if (display_) display_->End(model_);
}

// --- plain-mode lines

void Screen::PlainLine(const std::string& text) {
  // Translated only here, as a whole line: the pending text keeps one byte for a column, which its
  // offsets rely on, while a UTF-8 character can take several.
  std::string line = platform_.LocaleIsUtf8() ? Cp437ToUtf8(text) : text;
  platform_.WriteStdout(line + "\n");
}

void Screen::FlushPendingLine() {
  if (!pending_) return;
  pending_ = false;
  PlainLine(pending_text_);
  pending_text_.clear();
}

// --- console

void Screen::ClearScreen() {
  FlushPendingLine();
  model_.Fill(Rect{}, ' ', text_attr_);
  window_ = Rect{};
  saved_.clear();
  model_.cursor_column = 1;
  model_.cursor_row = 1;
  Changed();
}

void Screen::SetWindow(int left, int top, int right, int bottom) {
  Rect clipped;
  if (!ClipToScreen(Rect{left, top, right, bottom}, &clipped)) return;
  window_ = clipped;
  GotoXY(window_.left, window_.top);
}

void Screen::ResetWindow() { window_ = Rect{}; }

void Screen::GotoXY(int column, int row) {
  column = std::clamp(column, 1, kScreenColumns);
  row = std::clamp(row, 1, kScreenRows);
  if (plain() && pending_) {
    if (row != pending_row_) {
      FlushPendingLine();
    } else if (column < pending_left_) {
      // The line grows to the left: with "abc" pending from column 10, a move to column 7 puts
      // three blanks in front and makes 7 the start. A move to the right needs nothing here, as
      // ConsoleChar fills the gap with blanks.
      pending_text_.insert(0, static_cast<size_t>(pending_left_ - column), ' ');
      pending_left_ = column;
    }
  }
  model_.cursor_column = column;
  model_.cursor_row = row;
  Changed();
}

// The pending line must go out before the model moves: at the window's bottom the row number stays
// the same after scrolling, so the next line would otherwise write over this one's text.
void Screen::NewLine() {
  if (plain()) {
    if (pending_) {
      FlushPendingLine();
    } else {
      PlainLine("");
    }
  }
  NextModelRow();
}

void Screen::NextModelRow() {
  model_.cursor_column = window_.left;
  if (model_.cursor_row >= window_.bottom) {
    ScrollUp(window_.left, window_.top, window_.right, window_.bottom);
    model_.cursor_row = window_.bottom;
  } else {
    ++model_.cursor_row;
  }
}

void Screen::ConsoleChar(uint8_t ch) {
  ScreenModel& m = model_;
  // Output that starts outside the window is brought inside it first.
  m.cursor_row = std::clamp(m.cursor_row, window_.top, window_.bottom);
  // One column past the right edge is a valid place, where a full line waits for its wrap. In an
  // 80-column window the 80th character leaves the cursor at 81, and a newline then moves down
  // just one row.
  m.cursor_column = std::clamp(m.cursor_column, window_.left, window_.right + 1);
  switch (ch) {
    case '\n':
      NewLine();
      return;
    case '\r':
      m.cursor_column = window_.left;
      return;
    case '\b':
      if (m.cursor_column > window_.left) --m.cursor_column;
      return;
    case 7:
      if (!plain()) {
        Beep();
        return;
      }
      break;  // a bell in a plain line stays in the line, as the program wrote it
    default:
      break;
  }
  if (m.cursor_column > window_.right) {
    if (plain() && pending_ && pending_row_ == m.cursor_row) {
      // A long line stays one plain line: the model wraps, the line goes on.
      const int length = static_cast<int>(pending_text_.size());
      NextModelRow();
      pending_row_ = m.cursor_row;
      // The start may go below 1: 80 characters from column 1 wrap to column 1 with a start of 1 -
      // 80 = -79, so the next character lands at offset 1 + 79 = 80, right after the text.
      pending_left_ = m.cursor_column - length;
    } else {
      NewLine();
    }
  }
  if (plain()) {
    if (!pending_ || pending_row_ != m.cursor_row) {
      FlushPendingLine();
      pending_ = true;
      pending_row_ = m.cursor_row;
      pending_left_ = m.cursor_column;
    }
    size_t at = static_cast<size_t>(m.cursor_column - pending_left_);
    if (pending_text_.size() <= at) pending_text_.resize(at + 1, ' ');
    pending_text_[at] = static_cast<char>(ch);
  }
  // A bell gets here only in plain mode; it takes a column, to keep the text offsets in step, but
  // leaves the cell as it was.
  if (ch != 7) m.Put(m.cursor_column, m.cursor_row, ch, text_attr_);
  // The wrap waits for the next character, so a line that fills the window
  // and then ends takes one line, not two.
  ++m.cursor_column;
}

void Screen::Write(const std::string& text) {
  for (char c : text) ConsoleChar(static_cast<uint8_t>(c));
  Changed();
}

void Screen::ClearToEndOfLine() {
  int row = std::clamp(model_.cursor_row, window_.top, window_.bottom);
  int from = std::max(model_.cursor_column, window_.left);
  model_.Fill(Rect{from, row, window_.right, row}, ' ', text_attr_);
  if (plain() && pending_ && pending_row_ == row) {
    size_t at = static_cast<size_t>(std::max(from - pending_left_, 0));
    if (pending_text_.size() > at) pending_text_.resize(at);
  }
  Changed();
}

// --- direct writes and areas

void Screen::WriteAt(int column, int row, uint8_t attr, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i)
    model_.Put(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
  // Blank text only erases cells, so it makes no plain line, and an empty string counts as blank.
  // Otherwise the pending line goes first, to keep the output in the order of the calls.
  if (plain() && !AllBlank(text)) {
    FlushPendingLine();
    PlainLine(text);
  }
  Changed();
}

void Screen::ScrollUp(int left, int top, int right, int bottom) {
  Rect r;
  if (!ClipToScreen(Rect{left, top, right, bottom}, &r)) return;
  // Goes from top to bottom, so a row is copied up before it is overwritten itself; a one-row area
  // skips the loop and is just blanked.
  for (int row = r.top; row < r.bottom; ++row)
    for (int column = r.left; column <= r.right; ++column) {
      Cell below = model_.At(column, row + 1);
      model_.Put(column, row, below.ch, below.attr);
    }
  model_.Fill(Rect{r.left, r.bottom, r.right, r.bottom}, ' ', text_attr_);
  Changed();
}

// --- box windows

void Screen::DrawBox(const Rect& box, uint8_t attr, int style) {
  model_.Fill(box, ' ', attr);
  FrameChars f;
  if (!FrameStyleChars(style, &f)) return;
  for (int column = box.left + 1; column < box.right; ++column) {
    model_.Put(column, box.top, f.across, attr);
    model_.Put(column, box.bottom, f.across, attr);
  }
  for (int row = box.top + 1; row < box.bottom; ++row) {
    model_.Put(box.left, row, f.down, attr);
    model_.Put(box.right, row, f.down, attr);
  }
  model_.Put(box.left, box.top, f.top_left, attr);
  model_.Put(box.right, box.top, f.top_right, attr);
  model_.Put(box.left, box.bottom, f.bottom_left, attr);
  model_.Put(box.right, box.bottom, f.bottom_right, attr);
}

bool Screen::SaveArea(const Rect& box) {
  SavedArea saved;
  if (!ClipToScreen(box, &saved.area)) return false;
  for (int row = saved.area.top; row <= saved.area.bottom; ++row)
    for (int column = saved.area.left; column <= saved.area.right; ++column)
      saved.cells.push_back(model_.At(column, row));
  saved.cursor_column = model_.cursor_column;
  saved.cursor_row = model_.cursor_row;
  saved.window = window_;
  saved_.push_back(std::move(saved));
  return true;
}

bool Screen::OpenBox(int left, int top, int right, int bottom, int foreground, int background,
                     int style) {
  Rect box{left, top, right, bottom};
  // A refused box leaves nothing on the stack, so a CloseBox after a false result would take away
  // the box opened before it.
  if (left > right || top > bottom || !SaveArea(box)) return false;
  DrawBox(box, ColourAttribute(foreground, background), style);
  Changed();
  return true;
}

bool Screen::OpenGrowingBox(int left, int top, int right, int bottom, int foreground,
                            int background, int style) {
  if (plain()) return OpenBox(left, top, right, bottom, foreground, background, style);
  Rect box{left, top, right, bottom};
  if (left > right || top > bottom || !SaveArea(box)) return false;
  uint8_t attr = ColourAttribute(foreground, background);
  int cx = (left + right) / 2, cy = (top + bottom) / 2;
  for (int step = 1; step <= kGrowSteps; ++step) {
    // Multiplying before dividing makes the last step exactly the box asked for: for columns 24 to
    // 57 the centre is 40 and the steps cover 36-44, 32-48, 28-52 and 24-57. The area was saved
    // once, before the first step, so one CloseBox undoes them all.
    Rect r{cx - (cx - left) * step / kGrowSteps, cy - (cy - top) * step / kGrowSteps,
           cx + (right - cx) * step / kGrowSteps, cy + (bottom - cy) * step / kGrowSteps};
    DrawBox(r, attr, style);
    Flush();
    if (step < kGrowSteps) platform_.SleepMs(kGrowStepMs);
  }
  return true;
}

void Screen::CloseBox() {
  if (saved_.empty()) return;
  SavedArea saved = std::move(saved_.back());
  saved_.pop_back();
  size_t i = 0;
  for (int row = saved.area.top; row <= saved.area.bottom; ++row)
    for (int column = saved.area.left; column <= saved.area.right; ++column, ++i)
      model_.Put(column, row, saved.cells[i].ch, saved.cells[i].attr);
  window_ = saved.window;
  GotoXY(saved.cursor_column, saved.cursor_row);
}

bool Screen::OpenTitledBox(int left, int top, int right, int bottom, uint8_t attr, int style,
                           const std::string& title, const std::vector<std::string>& lines) {
  if (!OpenBox(left, top, right, bottom, ForegroundOf(attr), attr >> 4, style)) return false;
  if (!title.empty()) {
    std::string shown = " " + title + " ";
    int width = right - left + 1;
    // With columns 21 to 60 and the title "Help", the shown text has 6 characters and starts at 20
    // + 20 - 3 = 37. A title wider than the box starts at its left edge and is not cut.
    int column = std::max(left, left - 1 + width / 2 - static_cast<int>(shown.size()) / 2);
    WriteAt(column, top, attr, shown);
  }
  int row = top + 1;
  for (const std::string& line : lines) {
    if (row >= bottom) break;
    // In a box from column 21 to 60 a line is cut to 60 - 21 - 3 = 36 characters, columns 23 to
    // 58, which leaves a blank before the frame.
    WriteAt(left + 2, row++, attr, line.substr(0, std::max(0, right - left - 3)));
  }
  return true;
}

// --- keys and bell

Key Screen::ReadKey() {
  if (plain() || keys_ == nullptr) return Key::Named(KeyName::kInputEnded);
  Flush();
  return keys_->ReadKey();
}

bool Screen::ReadKeyOrResize(Key* key) {
  if (plain() || keys_ == nullptr) {
    *key = Key::Named(KeyName::kInputEnded);
    return true;
  }
  Flush();
  return keys_->ReadKeyOrResize(key);
}

bool Screen::TerminalSize(int* columns, int* rows) {
  return display_ != nullptr && display_->TerminalSize(columns, rows);
}

bool Screen::KeyWaiting() {
  // False although ReadKey would return at once here, so a loop that waits for a key with this
  // call gets no sign that input has ended.
  if (plain() || keys_ == nullptr) return false;
  return keys_->KeyWaiting();
}

void Screen::Beep() {
  if (display_) display_->Beep();
}

}  // namespace quelm::kit
