// The browser's commands and its loop.
#include <algorithm>

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "editor/browser.h"
#include "store/account_pair.h"

namespace quelm::editor {
namespace {

// StoredTotal is a 32-bit sum that may wrap, as the stored balances may.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Unsigned, so that the lowest balance can be taken out without overflow.
int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The index position as the last command left it. Files opened anew know
// none: the current key gives it back, for the direction of the read to come
// (an account removed meanwhile is then between its neighbours).
void PlaceForNext(Browser& b) {
  if (b.at_reset) return ResetPosition(b.files);
  std::string key = b.key;
  int32_t record_no = 0;
  // On the key, or on the last smaller one: the next read is the first after it.
  LocateKey(b.st, b.files.Index, record_no, key);
}

void PlaceForPrevious(Browser& b) {
  if (b.at_reset) return ResetPosition(b.files);
  std::string key = b.key;
  int32_t record_no = 0;
  // On the key, or on the first greater one: the previous read is the last
  // before it; with none greater, from the reset position, the last of all.
  if (!SeekKey(b.st, b.files.Index, record_no, key)) ResetPosition(b.files);
}

bool ReadNext(Browser& b) {
  PlaceForNext(b);
  const bool read = NextRecord(b.st, b.files, b.current, b.key);
  b.at_reset = !read;
  if (!read) return false;
  b.rec_no = b.st.CurrentRecNo;
  b.has_current = true;
  return true;
}

bool ReadPrev(Browser& b) {
  PlaceForPrevious(b);
  const bool read = PrevRecord(b.st, b.files, b.current, b.key);
  b.at_reset = !read;
  if (!read) return false;
  b.rec_no = b.st.CurrentRecNo;
  b.has_current = true;
  return true;
}

// One read under the lock.
bool ReadNextUnderLock(Browser& b) {
  TakeFiles(b);
  const bool read = ReadNext(b);
  GiveFilesBack(b);
  return read;
}

bool ReadPrevUnderLock(Browser& b) {
  TakeFiles(b);
  const bool read = ReadPrev(b);
  GiveFilesBack(b);
  return read;
}

// Time and Delete act on the account the panel shows; with none shown there
// is nothing to act on.
bool NeedCurrentAccount(Browser& b) {
  if (b.has_current) return true;
  ShowMessage(b, "No account selected");
  return false;
}

}  // namespace

void TakeFiles(Browser& b) {
  const CommandFiles* f = b.per_command;
  if (f == nullptr) return;
  Platform& os = *f->os;
  TakeFlagLock(os, *f->lock, f->data_path);
  BankFilesFailure failure;
  if (!OpenAccountPair(b.st, b.files, *f->lock, f->data_path, &failure)) {
    ExitProgram(os, 4, {kCannotOpenPairMessage, FileDetail(os, failure.file, failure.error)});
  }
}

void GiveFilesBack(Browser& b) {
  b.accounts = CountUsedRecords(b.files);
  const CommandFiles* f = b.per_command;
  if (f == nullptr) return;
  CloseBankFiles(b.st, b.files);
  ReleaseFlagLock(*f->os, *f->lock);
}

void CommandNext(Browser& b) {
  if (!ReadNextUnderLock(b)) {
    ShowMessage(b, "Already at last record.");
    ReadPrevUnderLock(b);
  }
  ShowAccount(b);
}

void CommandPrevious(Browser& b) {
  if (!ReadPrevUnderLock(b)) {
    ShowMessage(b, "Already at first record.");
    ReadNextUnderLock(b);
  }
  ShowAccount(b);
}

void CommandFirst(Browser& b) {
  b.at_reset = true;
  CommandNext(b);
}

void CommandLast(Browser& b) {
  b.at_reset = true;
  CommandPrevious(b);
}

void CommandTime(Browser& b) {
  if (!NeedCurrentAccount(b)) return;
  const std::string old_text = std::to_string(b.current.Balance);
  // A balance wider than the field would come back cut on Enter: the field
  // grows to hold it, so an untouched answer never changes the balance.
  const int width = std::max(8, static_cast<int>(old_text.size()));
  AskResult answer = AskText(b, "Enter new balance : ", old_text, width);
  if (b.stopping) return;

  int32_t balance = 0;
  if (!ParseNumber(answer.text, &balance)) {
    // The closing message box puts the panel back as it was.
    ShowMessage(b, "Numbers Only Please!");
    return;
  }
  TakeFiles(b);
  // Only the balance is the sysop's: what a door wrote to the account since
  // it was shown (the day's counters, the last use) stays.
  AccountRec stored;
  std::string key = b.key;
  if (FindRecord(b.st, b.files, stored, key, true)) b.current = stored;
  b.StoredTotal = WrappingAdd(WrappingSub(b.StoredTotal, b.current.Balance), balance);
  b.current.Balance = balance;
  StoreByKey(b.st, b.files, b.current, b.key);
  b.rec_no = b.st.CurrentRecNo;
  FlushBankFiles(b.st, b.files);
  b.at_reset = false;
  GiveFilesBack(b);
  ShowAccount(b);
}

void CommandDelete(Browser& b) {
  if (!NeedCurrentAccount(b)) return;
  if (AskLetter(b, "Delete this record! ?") != 'Y') {
    ShowAccount(b);
    return;
  }
  TakeFiles(b);
  // The balance taken out of the total is the one the files hold now.
  AccountRec stored;
  std::string key = b.key;
  if (FindRecord(b.st, b.files, stored, key, true)) {
    DeleteReadAccount(b.st, b.files, b.key);
    b.StoredTotal = WrappingSub(b.StoredTotal, stored.Balance);
    FlushBankFiles(b.st, b.files);
  }
  // The panel may show only what was read after the deletion; when nothing
  // is left there is no current account.
  b.has_current = false;
  b.rec_no = 0;
  // The deletion reset the position: this is the first account.
  b.at_reset = true;
  ReadNext(b);
  GiveFilesBack(b);
  ShowAccount(b);
}

void CommandSearch(Browser& b) {
  for (;;) {
    AskResult answer = AskText(b, "User Name to search for ?", "", AccountNameLength);
    if (b.stopping) return;
    const std::string wanted = UpperText(answer.text.substr(0, AccountNameLength));

    TakeFiles(b);
    b.at_reset = true;
    // Only an account read by this search can match: after a failed first
    // read the current account is not one of the files' accounts.
    bool read = ReadNext(b);
    while (read && UpperText(b.key) != wanted) read = ReadNext(b);
    GiveFilesBack(b);
    if (!read) ShowMessage(b, "Name not found");
    if (b.stopping) return;
    ShowAccount(b);

    uint8_t again = AskLetter(b, "Search again ? ");
    ShowAccount(b);
    if (again == 'N' || b.stopping) return;
  }
}

void Browse(Browser& b) {
  b.at_reset = true;
  ReadNextUnderLock(b);
  ShowAccount(b);
  while (!b.stopping) {
    uint8_t command = ReadCommand(b, kCommandMenu);
    if (b.stopping) return;
    switch (command) {
      case 'Q': case 'q': return;
      case 'T': case 't': CommandTime(b); break;
      case 'D': case 'd': CommandDelete(b); break;
      case 'N': case 'n': CommandNext(b); break;
      case 'P': case 'p': CommandPrevious(b); break;
      case 'F': case 'f': CommandFirst(b); break;
      case 'L': case 'l': CommandLast(b); break;
      case 'S': case 's': CommandSearch(b); break;
      default: break;
    }
  }
}


}  // namespace quelm::editor
