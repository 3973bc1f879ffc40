// The browser's commands and its loop.
#include <algorithm>

#include "common/detail.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "editor/browser.h"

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

bool ReadNext(Browser& b) {
  if (!NextRecord(b.st, b.files, b.current, b.key)) return false;
  b.rec_no = b.st.CurrentRecNo;
  b.has_current = true;
  return true;
}

bool ReadPrev(Browser& b) {
  if (!PrevRecord(b.st, b.files, b.current, b.key)) return false;
  b.rec_no = b.st.CurrentRecNo;
  b.has_current = true;
  return true;
}

// Time and Delete act on the account the panel shows; with none shown there
// is nothing to act on.
bool NeedCurrentAccount(Browser& b) {
  if (b.has_current) return true;
  ShowMessage(b, "No account selected");
  return false;
}

}  // namespace

void CommandNext(Browser& b) {
  if (!ReadNext(b)) {
    ShowMessage(b, "Already at last record.");
    ReadPrev(b);
  }
  ShowAccount(b);
}

void CommandPrevious(Browser& b) {
  if (!ReadPrev(b)) {
    ShowMessage(b, "Already at first record.");
    ReadNext(b);
  }
  ShowAccount(b);
}

void CommandFirst(Browser& b) {
  ResetPosition(b.files);
  CommandNext(b);
}

void CommandLast(Browser& b) {
  ResetPosition(b.files);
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
  b.StoredTotal = WrappingAdd(WrappingSub(b.StoredTotal, b.current.Balance), balance);
  b.current.Balance = balance;
  StoreByKey(b.st, b.files, b.current, b.key);
  b.rec_no = b.st.CurrentRecNo;
  FlushBankFiles(b.st, b.files);
  ShowAccount(b);
}

void CommandDelete(Browser& b) {
  if (!NeedCurrentAccount(b)) return;
  if (AskLetter(b, "Delete this record! ?") != 'Y') {
    ShowAccount(b);
    return;
  }
  DeleteReadAccount(b.st, b.files, b.key);
  b.StoredTotal = WrappingSub(b.StoredTotal, b.current.Balance);
  FlushBankFiles(b.st, b.files);
  // The panel may show only what was read after the deletion; when nothing
  // is left there is no current account.
  b.has_current = false;
  b.rec_no = 0;
  // The deletion reset the position: this is the first account.
  ReadNext(b);
  ShowAccount(b);
}

void CommandSearch(Browser& b) {
  for (;;) {
    AskResult answer = AskText(b, "User Name to search for ?", "", 36);
    if (b.stopping) return;
    const std::string wanted = UpperText(answer.text.substr(0, 36));

    ResetPosition(b.files);
    // Only an account read by this search can match: after a failed first
    // read the current account is not one of the files' accounts.
    bool read = ReadNext(b);
    while (read && UpperText(b.key) != wanted) read = ReadNext(b);
    if (!read) ShowMessage(b, "Name not found");
    if (b.stopping) return;
    ShowAccount(b);

    uint8_t again = AskLetter(b, "Search again ? ");
    ShowAccount(b);
    if (again == 'N' || b.stopping) return;
  }
}

void BrowseOpenFiles(Browser& b) {
  ResetPosition(b.files);
  ReadNext(b);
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

void Browse(Platform& os, Browser& b, const std::string& data_path) {
  if (!OpenBankFiles(b.st, b.files, data_path + kBankDataName, kBankRecordLength,
                     data_path + kBankIndexName, kBankKeyLength)) {
    const BankFilesFailure failure =
        FailedBankFile(b.st, b.files, data_path + kBankDataName, data_path + kBankIndexName);
    ExitProgram(os, 4, {"ERROR - Cannot open Quelm.Dat", FileDetail(os, failure.file, failure.error)});
  }
  BrowseOpenFiles(b);
}

}  // namespace quelm::editor
