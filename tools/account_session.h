// The account files as the tool opens them through the store: under the flag
// file, which every command that opens them holds until it has closed them;
// the store set up with a report screen of messages, a hook that closes the
// pair (and gives the flag file back) and ends the tool with exit code 1, and
// a move left half-finished by a crashed rebuild completed first.
#pragma once

#include <string>

#include "common/flag_file.h"
#include "platform/platform.h"
#include "store/bank_files.h"
#include "store/store.h"

namespace quelm {

class MessageReportScreen : public StoreReportScreen {
 public:
  explicit MessageReportScreen(Platform& os) : os_(os) {}
  void Tone(int, int) override {}
  void ShowBox(const StoreErrorBox& box) override;
  void WaitForKey() override {}  // a tool never waits for a key
  void Restore() override {}

 private:
  Platform& os_;
};

struct AccountSession {
  explicit AccountSession(Platform& platform) : os(platform), screen(platform) {}
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  Platform& os;
  MessageReportScreen screen;
  Store st;
  BankFiles pair;
  std::string data_path;
  FlagLock flag;

  std::string DataName() const { return data_path + kBankDataName; }
  std::string IndexName() const { return data_path + kBankIndexName; }
};

enum class PairUse {
  kRead,          // list, export: nothing is written to the pair
  kChange,        // set, delete
  kChangeOrMake,  // import, set --create: the pair is made when there is no data file yet
};

// Sets up the store, takes the flag file (waiting while a door holds it) and
// completes a half-finished move; a cut-off change is rolled back. Then opens
// the pair for the use. False with a message when the pair cannot be opened
// (or made); the flag file is still held then.
bool OpenAccountSession(AccountSession& s, const std::string& data_path, PairUse use, std::string* error);

// The first steps of OpenAccountSession without the open: the files are
// then read as raw bytes under the lock (qmtool check).
void LockAccountFiles(AccountSession& s, const std::string& data_path);

// Closes the pair and gives the flag file back when held.
void CloseAccountSession(AccountSession& s);

}  // namespace quelm
