// The line-edit field of the kit (see Screen::LineEdit).
#include <algorithm>

#include "kit/frames.h"
#include "kit/screen.h"

namespace quelm::kit {

using screen::Key;
using screen::KeyName;
using screen::Rect;

LineEditResult Screen::LineEdit(int column, int row, int width, const std::string& prompt,
                                int frame, const std::string& text) {
  width = std::max(width, 1);
  const int field = column + static_cast<int>(prompt.size());
  std::string edited = text.substr(0, static_cast<size_t>(width));
  // Where the cursor rests at the end of the text: after it, or on its last
  // character when the text fills the field.
  auto end_position = [&] { return std::min(static_cast<int>(edited.size()), width - 1); };
  int pos = end_position();

  FlushPendingLine();
  if (frame != 0) DrawBox(Rect{column - 1, row - 1, field + width, row + 1}, text_attr_, frame);
  for (size_t i = 0; i < prompt.size(); ++i)
    model_.Put(column + static_cast<int>(i), row, static_cast<uint8_t>(prompt[i]), text_attr_);
  if (plain()) PlainLine(prompt + edited);

  for (;;) {
    for (int i = 0; i < width; ++i) {
      uint8_t ch = i < static_cast<int>(edited.size()) ? static_cast<uint8_t>(edited[i]) : ' ';
      model_.Put(field + i, row, ch, text_attr_);
    }
    model_.cursor_column = field + pos;
    model_.cursor_row = row;
    Changed();

    Key key = ReadKey();
    const int length = static_cast<int>(edited.size());
    switch (key.name) {
      case KeyName::kEnter:
        return LineEditResult{edited, true, false};
      case KeyName::kEscape:
        return LineEditResult{text, false, false};
      case KeyName::kInputEnded:
        return LineEditResult{text, false, true};
      case KeyName::kCharacter:
        if (key.ch < 32 || key.ch == 127) break;
        if (pos < length) {
          edited[pos] = static_cast<char>(key.ch);
        } else {
          edited += static_cast<char>(key.ch);
        }
        pos = std::min(pos + 1, width - 1);
        break;
      case KeyName::kLeft:
        if (pos > 0) --pos;
        break;
      case KeyName::kRight:
        if (pos < length && pos < width - 1) ++pos;
        break;
      case KeyName::kHome:
        pos = 0;
        break;
      case KeyName::kEnd:
        pos = end_position();
        break;
      case KeyName::kBackspace:
        if (length == width && pos == width - 1) {
          // Resting on the last character of a full field stands for "after
          // the text": Backspace takes that character.
          edited.erase(static_cast<size_t>(pos), 1);
        } else if (pos > 0) {
          edited.erase(static_cast<size_t>(pos - 1), 1);
          --pos;
        }
        break;
      case KeyName::kDelete:
        if (pos < length) edited.erase(static_cast<size_t>(pos), 1);
        break;
      default:
        break;  // keys without a meaning here are ignored
    }
  }
}

}  // namespace quelm::kit
