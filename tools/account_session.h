// The account files as the tool opens them through the store: the store set
// up with a report screen of messages, a hook that closes the pair (and
// gives the flag file back) and ends the tool with exit code 1, and a move
// left half-finished by a crashed rebuild completed first.
#pragma once

#include <string>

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
  bool holds_flag = false;

  std::string DataName() const { return data_path + kBankDataName; }
  std::string IndexName() const { return data_path + kBankIndexName; }
};

// Sets up the store and completes a half-finished move. Then opens the pair;
// create: makes it when there is no data file yet. False with a message when
// the pair cannot be opened (or made).
bool OpenAccountSession(AccountSession& s, const std::string& data_path, bool create, std::string* error);

// Takes the door's flag file (waits while a door holds it); call before
// OpenAccountSession when the tool is going to write.
void TakeFlagFile(AccountSession& s, const std::string& data_path);

// Closes the pair and gives the flag file back when held.
void CloseAccountSession(AccountSession& s);

}  // namespace quelm
