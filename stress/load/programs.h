// The built programs run the way a BBS machine runs them: in the node's
// directory, with QUELM naming the configuration and TZ set, the door in
// local mode with the caller's keys on standard input, the editor on a
// pseudo-terminal as the sysop's screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quelm::load {

struct Site {
  std::string bin;     // directory of quelm, qmtool, qmpurge, qmedit
  std::string dir;     // the BBS directory: configuration, account files, logs
  std::string config;  // the configuration file
};

struct ProgramRun {
  int code = -1;  // -1: did not end within its bound, or could not start
  std::string out;
  std::string err;
};

// Keys go to standard input, which then ends.
ProgramRun RunProgram(const Site& site, const std::string& program, const std::vector<std::string>& args,
                      const std::string& keys = "", int bound_ms = 60000);

// The same, with a step between the keys and the last keys, taken once the
// screen shows wait_for (the program then waits for the last keys).
ProgramRun RunProgramStaged(const Site& site, const std::string& program, const std::vector<std::string>& args,
                            const std::string& keys, const std::string& wait_for,
                            const std::function<void()>& between, const std::string& last_keys,
                            int bound_ms = 60000);

// One account as `qmtool list --csv` shows it, without its record number
// (a rebuild renumbers the records).
struct AccountRow {
  std::string name;
  std::string last_use;
  long long deposited_today = 0;
  long long withdrawn_today = 0;
  long long balance = 0;
  bool operator==(const AccountRow& o) const {
    return name == o.name && last_use == o.last_use && deposited_today == o.deposited_today &&
           withdrawn_today == o.withdrawn_today && balance == o.balance;
  }
  bool operator!=(const AccountRow& o) const { return !(*this == o); }
};

// Every account in name order; false with the reason when the listing fails.
bool ListAccounts(const Site& site, std::vector<AccountRow>* rows, std::string* why);

// `qmtool check`: false with its findings.
bool CheckAccounts(const Site& site, std::string* report);

// Editor sessions: search the account by name, then set its balance, or
// delete it. False with the reason and the screen when a step fails.
bool EditorSetBalance(const Site& site, const std::string& name, long long balance, std::string* why);
bool EditorDelete(const Site& site, const std::string& name, std::string* why);

}  // namespace quelm::load
