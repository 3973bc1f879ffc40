/*
 * Maps keys to DOS codes and replays scripted keys from a queue: Type adds at the back, ReadKey
 * takes from the front.
 */
#include "platform/screen/keys.h"

namespace quelm::screen {

uint8_t Key::Code() const {
  switch (name) {
    case KeyName::kCharacter: return ch;
    case KeyName::kEnter: return 13;
    case KeyName::kEscape: return 27;
    case KeyName::kBackspace: return 8;
    default: return 0;
  }
}

void ScriptedKeys::Type(const std::string& typed) {
  for (char c : typed) {
    // Each of the two gives its own Enter, so a CR LF pair counts as two keys.
    if (c == '\r' || c == '\n') {
      keys_.push_back(Key::Named(KeyName::kEnter));
    } else if (c == '\x1b') {
      keys_.push_back(Key::Named(KeyName::kEscape));
    } else if (c == '\b') {
      keys_.push_back(Key::Named(KeyName::kBackspace));
    } else {
      keys_.push_back(Key::Char(static_cast<uint8_t>(c)));
    }
  }
}

Key ScriptedKeys::ReadKey() {
  // Reads after the script has run out count too.
  ++reads_;
  if (keys_.empty()) return Key::Named(KeyName::kInputEnded);
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace quelm::screen
