// The line-edit field of the kit (see Screen::LineEdit).
#include <algorithm>

#include "kit/frames.h"
#include "kit/screen.h"

namespace quelm::kit {

using screen::Key;
using screen::KeyName;
using screen::Rect;

namespace {

// The text in the field and the cursor's place in it, 0 on the first cell.
struct FieldText {
  std::string text;
  int width;
  int pos = 0;

  // Where the cursor rests at the end of the text: after it, or on its last
  // character when the text fills the field.
  int EndPosition() const { return std::min(static_cast<int>(text.size()), width - 1); }
};

// A typed character or an editing key applied to the field; other keys
// change nothing.
void EditField(const Key& key, FieldText* f) {
  const int length = static_cast<int>(f->text.size());
  switch (key.name) {
    case KeyName::kCharacter:
      if (key.ch < 32 || key.ch == 127) break;
      if (f->pos < length) {
        f->text[f->pos] = static_cast<char>(key.ch);
      } else {
        f->text += static_cast<char>(key.ch);
      }
      f->pos = std::min(f->pos + 1, f->width - 1);
      break;
    case KeyName::kLeft:
      if (f->pos > 0) --f->pos;
      break;
    case KeyName::kRight:
      if (f->pos < length && f->pos < f->width - 1) ++f->pos;
      break;
    case KeyName::kHome:
      f->pos = 0;
      break;
    case KeyName::kEnd:
      f->pos = f->EndPosition();
      break;
    case KeyName::kBackspace:
      if (length == f->width && f->pos == f->width - 1) {
        // Resting on the last character of a full field stands for "after
        // the text": Backspace takes that character.
        f->text.erase(static_cast<size_t>(f->pos), 1);
      } else if (f->pos > 0) {
        f->text.erase(static_cast<size_t>(f->pos - 1), 1);
        --f->pos;
      }
      break;
    case KeyName::kDelete:
      if (f->pos < length) f->text.erase(static_cast<size_t>(f->pos), 1);
      break;
    default:
      break;  // keys without a meaning here are ignored
  }
}

}  // namespace

LineEditResult Screen::LineEdit(int column, int row, int width, const std::string& prompt,
                                int frame, const std::string& text) {
  width = std::max(width, 1);
  const int field = column + static_cast<int>(prompt.size());
  FieldText edited{text.substr(0, static_cast<size_t>(width)), width};
  edited.pos = edited.EndPosition();

  FlushPendingLine();
  if (frame != 0) DrawBox(Rect{column - 1, row - 1, field + width, row + 1}, text_attr_, frame);
  for (size_t i = 0; i < prompt.size(); ++i)
    model_.Put(column + static_cast<int>(i), row, static_cast<uint8_t>(prompt[i]), text_attr_);
  if (plain()) PlainLine(prompt + edited.text);

  for (;;) {
    for (int i = 0; i < width; ++i) {
      uint8_t ch = i < static_cast<int>(edited.text.size()) ? static_cast<uint8_t>(edited.text[i]) : ' ';
      model_.Put(field + i, row, ch, text_attr_);
    }
    model_.cursor_column = field + edited.pos;
    model_.cursor_row = row;
    Changed();

    const Key key = ReadKey();
    if (key.Is(KeyName::kEnter)) return LineEditResult{edited.text, true, false};
    if (key.Is(KeyName::kEscape)) return LineEditResult{text, false, false};
    if (key.Is(KeyName::kInputEnded)) return LineEditResult{text, false, true};
    EditField(key, &edited);
  }
}

}  // namespace quelm::kit
