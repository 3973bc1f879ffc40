// The line-edit field driven by scripted keys.
#include <gtest/gtest.h>

#include "kit/tests/kit_test_support.h"

namespace quelm::kit {
namespace {

using screen::Key;
using screen::KeyName;

const Key kLeft = Key::Named(KeyName::kLeft);
const Key kRight = Key::Named(KeyName::kRight);
const Key kHome = Key::Named(KeyName::kHome);
const Key kEnd = Key::Named(KeyName::kEnd);
const Key kBack = Key::Named(KeyName::kBackspace);
const Key kDel = Key::Named(KeyName::kDelete);
const Key kEnter = Key::Named(KeyName::kEnter);
const Key kEsc = Key::Named(KeyName::kEscape);

// One run of the field: the starting text, the keys and the expected end. Where accepted is false,
// result must be the starting text, cut to nothing and edited by nothing, because unaccepted edits
// are dropped.
struct Case {
  const char* what;
  std::string text;
  int width;
  std::vector<Key> keys;
  std::string result;
  bool accepted;
};

// Makes one key of each byte, then adds the closing keys: Enter unless told otherwise, or an empty
// list to let the keys run out. The cast keeps a byte such as 0x82 from turning negative where
// char is signed.
std::vector<Key> Typed(const std::string& s, std::vector<Key> then = {kEnter}) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(Key::Char(static_cast<uint8_t>(c)));
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

TEST(LineEditTest, ScriptedKeySequences) {
  // Many rows turn on where the cursor rests. In a field with room it stands after the text, so
  // Left then 5 makes 125 of 120. In a full field it rests on the last character: typing abcd in
  // width 3 gives abd, as d replaces c. Backspace there removes the character under the cursor,
  // while elsewhere it removes the one before it, so abc with two Backspaces and x becomes ax.
  const Case kCases[] = {
      {"Enter at once keeps the text", "120", 8, {kEnter}, "120", true},
      {"typing goes after the text", "0", 8, Typed("25"), "025", true},
      {"edits without Enter change nothing", "120", 8, {kBack, kBack, kBack}, "120", false},
      {"clear and type", "120", 8, {kBack, kBack, kBack, Key::Char('2'), Key::Char('5'), Key::Char('0'), kEnter}, "250", true},
      {"Home then typing replaces", "120", 8, {kHome, Key::Char('9'), kEnter}, "920", true},
      {"Left then typing replaces", "120", 8, {kLeft, Key::Char('5'), kEnter}, "125", true},
      {"Delete under the cursor", "12a", 8, {kLeft, kDel, kEnter}, "12", true},
      {"Delete in the middle", "12345", 8, {kHome, kRight, kDel, kDel, kEnter}, "145", true},
      {"Backspace in the middle", "12345", 8, {kHome, kRight, kRight, kBack, kEnter}, "1345", true},
      {"Backspace at the start does nothing", "12", 8, {kHome, kBack, kEnter}, "12", true},
      {"Right stops after the text", "12", 8, {kHome, kRight, kRight, kRight, Key::Char('3'), kEnter}, "123", true},
      {"End goes after the text", "12", 8, {kHome, kEnd, Key::Char('3'), kEnter}, "123", true},
      {"Esc leaves the text unchanged", "120", 8, Typed("99", {kEsc}), "120", false},
      {"no more keys is Esc", "120", 8, Typed("99", {}), "120", false},
      {"a full field: typing replaces the last", "N", 1, Typed("y"), "y", true},
      {"a full field: typing twice", "N", 1, Typed("xy"), "y", true},
      {"a full field: Backspace empties it", "N", 1, {kBack, kEnter}, "", true},
      {"a full field: Delete empties it", "N", 1, {kDel, kEnter}, "", true},
      {"the text is cut to the width", "123456789", 8, {kEnter}, "12345678", true},
      {"the field never grows past its width", "", 3, Typed("abcd"), "abd", true},
      {"Backspace on a full field's end", "abc", 3, {kBack, kBack, Key::Char('x'), kEnter}, "ax", true},
      {"cursor and function keys are ignored", "7", 8,
       {Key::Named(KeyName::kUp), Key::F(1), Key::Named(KeyName::kPageDown), Key::Char(3), kEnter}, "7", true},
      {"code page 437 letters are taken", "", 8, Typed("Caf\x82"), "Caf\x82", true},
  };
  for (const Case& c : kCases) {
    TerminalScreen t;
    // The screen owns the key source, so the script is filled through the pointer the fixture
    // kept, and before LineEdit starts to read.
    for (const Key& k : c.keys) t.keys->Add(k);
    LineEditResult r = t.screen->LineEdit(27, 17, c.width, "Enter new balance : ", 0, c.text);
    EXPECT_EQ(r.text, c.result) << c.what;
    EXPECT_EQ(r.accepted, c.accepted) << c.what;
    // Esc as the last key also leaves no keys over, so it has to be ruled out by name. What
    // remains is a script that ran dry before Enter or Esc. back() needs a row with at least one
    // key, which each row has.
    EXPECT_EQ(r.input_ended, !c.accepted && t.keys->left() == 0 && !(c.keys.back() == kEsc)) << c.what;
  }
}

TEST(LineEditTest, ShowsPromptAndFieldAndPlacesTheCursor) {
  TerminalScreen t("\x1b");
  Screen& s = *t.screen;
  s.SetTextAttr(0x03);
  s.LineEdit(27, 17, 8, "Enter new balance : ", 0, "120");
  // The prompt takes 20 cells from column 27, so the field covers 47 to 54. With three characters
  // in it, the cursor stands at 50.
  EXPECT_EQ(s.model().TextAt(27, 17, 28), "Enter new balance : 120     ");
  EXPECT_EQ(s.model().At(47, 17).attr, 0x03);
  EXPECT_EQ(s.model().cursor_column, 50) << "after the text";
  EXPECT_EQ(s.model().cursor_row, 17);
  EXPECT_GE(t.display->shown_now, 1) << "shown before the wait";

  TerminalScreen full("\x1b");
  // The prompt is 22 cells long, so the one-cell field is at column 32. The text fills it, and the
  // cursor stays on the N instead of moving to 33.
  full.screen->LineEdit(10, 5, 1, "Delete this record! ? ", 0, "N");
  EXPECT_EQ(full.screen->model().cursor_column, 32) << "on the last character of a full field";
}

TEST(LineEditTest, CursorFollowsTheEditing) {
  // No Enter or Esc follows, so LineEdit returns when the script is used up and the model keeps
  // the last cursor place. The field starts at column 3, after the two cells of the prompt;
  // without Home the cursor would be at 6.
  TerminalScreen t;
  t.keys->Add(Key::Named(KeyName::kHome));
  t.screen->LineEdit(1, 1, 8, "> ", 0, "abc");
  // The keys ran out after Home: the screen shows where the cursor was last.
  EXPECT_EQ(t.screen->model().cursor_column, 3);
}

TEST(LineEditTest, AFrameStyleDrawsAFrameAroundTheField) {
  TerminalScreen t("\r");
  t.screen->LineEdit(10, 5, 4, "Go: ", 1, "");
  // The prompt and field fill columns 10 to 17 of row 5. The frame goes one cell outside them,
  // from 9,4 to 18,6, so it also takes the rows above and below.
  EXPECT_EQ(t.screen->model().At(9, 4).ch, 218);
  EXPECT_EQ(t.screen->model().At(18, 6).ch, 217);
}

}  // namespace
}  // namespace quelm::kit
