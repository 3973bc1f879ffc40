// The account browser of qmedit: one account at a time in name order, in a
// framed panel, with the one-letter commands Time, Delete, Next, Previous,
// First, Last, Search and Quit. Every change is stored and flushed at once.
//
// The browser draws on a kit Screen and works on an open pair of account
// files, both given by the caller, so tests run it on the screen model with
// scripted keys.
#pragma once

#include <cstdint>
#include <string>

#include "common/flag_file.h"
#include "common/usage.h"
#include "kit/screen.h"
#include "store/bank_files.h"

namespace quelm::editor {

constexpr const char* kEditorVersion = kQuelmVersion;
constexpr const char* kCommandMenu =
    "(T)ime, (D)elete, (N)ext, (P)revious, (F)irst, (L)ast, (S)earch, (Q)uit";

// How the editor reaches the account files for one command: under the flag
// file, which it takes for the command and gives back, the files closed,
// before it waits for the sysop again.
struct CommandFiles {
  Platform* os = nullptr;
  FlagLock* lock = nullptr;
  std::string data_path;  // a plain prefix
};

struct Browser {
  Browser(kit::Screen& screen, Store& st, BankFiles& files, int32_t& stored_total)
      : screen(screen), st(st), files(files), StoredTotal(stored_total) {}

  kit::Screen& screen;
  Store& st;
  BankFiles& files;
  int32_t& StoredTotal;

  // The current account: replaced only by a read that succeeds. has_current
  // is false until the first such read, and again after the account shown
  // was deleted and no other could be read: Time and Delete then refuse, so
  // nothing can be stored that the panel did not show.
  AccountRec current;
  std::string key = "A";
  int32_t rec_no = 0;
  bool has_current = false;

  // No key will ever come (a stop signal, the terminal gone): every step
  // returns at once without changing anything, and browsing ends.
  bool stopping = false;

  // Set: each command takes the lock and opens the files (TakeFiles) and
  // closes them and gives the lock back (GiveFilesBack) before the sysop is
  // waited for, and the index position is found again by the current key.
  // Unset: the files are open throughout (tests on files they hold).
  const CommandFiles* per_command = nullptr;
  // The index position between commands: reset, or on the current key.
  bool at_reset = true;
  int32_t accounts = 0;  // in the files as the last command saw them
};

// The first account, then commands until Quit (or until no key will come).
// With per_command, files that cannot be opened end the editor with "ERROR -
// Cannot open Quelm.Dat" and its detail on the console, exit code 4.
void Browse(Browser& b);

// The files for one command, and their end (see per_command).
void TakeFiles(Browser& b);
void GiveFilesBack(Browser& b);

// --- the screens

// A terminal smaller than the screen (80 columns, 25 rows) would lose the
// panel's right side and the command line: a message with the size it has
// until it grows (true, the screen cleared), or until the sysop quits with Q
// or Esc or no key will come (false). A terminal that tells no size is taken
// as it is.
bool WaitForFullTerminal(kit::Screen& screen);

// Clears the screen and draws the title and the panel of the current account.
void ShowAccount(Browser& b);

// The menu at row 22, "Select ? " at row 23, then keys until one is a command
// letter (either case); others beep. Returns the key's character as typed, or
// 0 when no key will come.
uint8_t ReadCommand(Browser& b, const std::string& menu);

// A message in a box over the screen until any key; the screen comes back.
void ShowMessage(Browser& b, const std::string& text);

struct AskResult {
  std::string text;
  bool accepted = false;  // Enter (false: Esc, or no key will come)
};

// A box with a line-edit field holding the default text.
AskResult AskText(Browser& b, const std::string& prompt, const std::string& default_text,
                  int width);

// A one-letter question with the default "N", asked until the answer is Y, N
// or Enter on an emptied field. Returns 'Y', 'N' or 13 (upper-cased); 'N'
// when no key will come.
uint8_t AskLetter(Browser& b, const std::string& question);

// The box of ShowMessage and AskText: columns left to right, rows 15 to 19.
struct BoxColumns {
  int left = 0, right = 0;
};
BoxColumns MessageBoxColumns(int text_length);
BoxColumns AskBoxColumns(int prompt_length, int width);

// "05 Jan 1991" for the panel.
std::string LastUseText(const StoreDateTime& date);

// --- the commands (each ends with the screen the sysop is to see next)

void CommandNext(Browser& b);
void CommandPrevious(Browser& b);
void CommandFirst(Browser& b);
void CommandLast(Browser& b);
void CommandTime(Browser& b);
void CommandDelete(Browser& b);
void CommandSearch(Browser& b);

}  // namespace quelm::editor
