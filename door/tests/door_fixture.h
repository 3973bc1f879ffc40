// A scratch BBS node for the door's end-to-end tests: the sample
// configuration (with changes a test asks for), a last-user record, account
// files made through the store, and a run of the built quelm.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/host_user_rec.h"
#include "store/account_rec.h"
#include "testing/program_runner.h"
#include "testing/test_support.h"
#include "testing/utc_day.h"

namespace quelm::testing {

struct HostSpec {
  std::string name = "Ann Example";
  uint8_t privilege = 80;  // Normal: 30 minutes a day each way in the sample
  uint8_t language = 0;
  uint16_t display_flags = 0x0020;  // ANSI
  uint8_t menu_style_bits = 6;      // full menu
  uint16_t prompt_flags = 0;
  uint8_t screen_width = 80;
  uint16_t line_speed = 0;  // local call
  uint8_t port = 0;
  int minutes = 60;  // time left
  uint16_t call_minutes = 90;
  uint16_t deposit_tally = 7;
  uint32_t deposit_tally_long = 70000;
};

// An account of that balance, last used now.
AccountRec Account(const std::string& name, int32_t balance);

// The bytes of examples/quelm.ini.
std::string SampleConfig();

// The record's bytes. The end time is the minutes from now as a BBS sets
// it: the door shows exactly the minutes asked for.
std::string HostRecordBytes(const HostSpec& h);

struct RunResult {
  int code = -1;
  std::string screen;  // standard output: console lines and the local screen
  std::string err;
  std::string line;    // what the caller received
};

class DoorNode {
 public:
  DoorNode();

  const TempDir& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string& ini() { return ini_; }

  // Replaces the value of the first "key=" line after the section's header.
  void SetValue(const std::string& section, const std::string& key, const std::string& value);
  void WriteHost(const HostSpec& h, uint8_t task = 0);
  std::string HostBytes(uint8_t task = 0) const;

  // Account files through the store.
  void StoreAccounts(const std::vector<AccountRec>& accounts);
  bool ReadAccount(const std::string& name, AccountRec* out) const;
  std::vector<AccountRec> AllAccounts() const;

  std::string Log(uint8_t task = 0) const;

  // Runs quelm in local mode semantics of the arguments given, keys on a
  // pipe as standard input (its end is the local caller hanging up).
  RunResult RunLocal(const std::vector<std::string>& args, const std::string& keys,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     const std::vector<std::string>& unset_env = {});

  ProgramOptions Options(const std::vector<std::string>& args) const;

 private:
  TempDir dir_;
  std::string ini_;
};

size_t Count(const std::string& haystack, const std::string& needle);

}  // namespace quelm::testing
