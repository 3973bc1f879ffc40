// Asking the caller: the menu prompt in its styles, the line prompt, and the
// reading of answers. There is no line editing: every key, a backspace
// included, becomes part of the answer. Answers keep at most 255 keys; keys
// beyond that are dropped and the reading goes on to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/terminal/caller_terminal.h"
#include "door/terminal/markup.h"

namespace quelm {

struct MenuDescriptor {
  uint8_t count = 0;             // entries in use
  std::string title;             // at most 80 characters
  std::string prompt;            // at most 80 characters
  std::vector<std::string> entries;  // up to 50, at most 18 characters; first character is the hot key
};

// Menu styles.
inline constexpr uint8_t kFullMenu = 1;
inline constexpr uint8_t kLettersPrompt = 2;
inline constexpr uint8_t kTitlePrompt = 4;
inline constexpr uint8_t kHotKeyBar = 8;
inline constexpr uint8_t kNoMenu = 16;

// Input style flags.
inline constexpr uint8_t kSingleKey = 1;
inline constexpr uint8_t kTimeInPrompts = 2;

// The style of the next menu; a pending full-menu request gives 1 once.
uint8_t MenuStyle(CallerTerminal& t);
uint8_t InputStyle(CallerTerminal& t);

// Keys up to and including the carriage return, or one key in single-key style.
std::string ReadAnswer(CallerTerminal& t);
// Keys up to and including the carriage return.
std::string ReadLine(CallerTerminal& t);

// Shows prompt and reads a line. Empty without reading when the carrier has
// gone (outside the hot-key bar style).
std::string PromptLine(CallerTerminal& t, const MarkupText& prompt);

// Shows the menu in the caller's style and returns the answer. With no menu
// (style 16) nothing is shown and the answer is read all the same.
std::string MenuPrompt(CallerTerminal& t, const MenuDescriptor& menu);

// The hot-key bar on the top line, paged with the space bar; three Enters ask
// for the full menu and return the carriage return.
uint8_t HotKeyBar(CallerTerminal& t, const MenuDescriptor& menu);

// The minutes left in decimal, at most 5 characters.
std::string TimeText(CallerTerminal& t);

// Renders for the caller and sends, then renders as ANSI and writes locally.
void ShowBothSides(CallerTerminal& t, const MarkupText& text);

}  // namespace quelm
