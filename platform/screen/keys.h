// A key from the local keyboard: a character (code page 437) or a named key.
// Cursor and function keys arrive as named keys, never as a 0 followed by a
// scan code, so they can never be mistaken for a letter.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>

namespace quelm::screen {

enum class KeyName {
  kCharacter,  // a character key; see Key::ch
  kEnter,
  kEscape,
  kBackspace,
  kDelete,
  kInsert,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kFunction,  // F1..F12; see Key::function
  kOther,     // a key with no character and no name here
  // No key will ever come: end of input, a stop signal, or no terminal.
  kInputEnded,
};

struct Key {
  KeyName name = KeyName::kInputEnded;
  uint8_t ch = 0;    // for kCharacter
  int function = 0;  // for kFunction, 1..12

  static Key Char(uint8_t c) { return Key{KeyName::kCharacter, c, 0}; }
  static Key Named(KeyName n) { return Key{n, 0, 0}; }
  static Key F(int n) { return Key{KeyName::kFunction, 0, n}; }

  bool IsChar() const { return name == KeyName::kCharacter; }
  bool Is(KeyName n) const { return name == n; }
  // The key's character code: the character itself, 13 for Enter, 27 for
  // Esc, 8 for Backspace; 0 for keys without one.
  uint8_t Code() const;
  bool operator==(const Key& o) const { return name == o.name && ch == o.ch && function == o.function; }
};

// Where keys come from: the terminal, or a script in tests.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key.
  virtual Key ReadKey() = 0;
  // A key is waiting (no wait).
  virtual bool KeyWaiting() = 0;
  // As ReadKey, but a change of the terminal's size ends the wait as well:
  // false then, and no key was taken.
  virtual bool ReadKeyOrResize(Key* key) {
    *key = ReadKey();
    return true;
  }
};

// Keys given in advance; after the last one every read gives kInputEnded.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  ScriptedKeys(std::initializer_list<Key> keys) : keys_(keys) {}
  // Each character of the text as a character key; "\r" gives Enter and
  // "\x1b" Esc, so a test can write "250\r".
  explicit ScriptedKeys(const std::string& typed) { Type(typed); }

  void Add(Key key) { keys_.push_back(key); }
  void Type(const std::string& typed);

  Key ReadKey() override;
  bool KeyWaiting() override { return !keys_.empty(); }
  size_t left() const { return keys_.size(); }
  int reads() const { return reads_; }

 private:
  std::deque<Key> keys_;
  int reads_ = 0;
};

}  // namespace quelm::screen
