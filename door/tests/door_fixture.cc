/*
 * Builds what one run of the door needs in a scratch directory, starts the program there and reads
 * back what it left. The configuration lives in memory: SetValue and ini() change only the string,
 * RunLocal writes it to quelm.ini, and a test that starts the program from Options has to write it
 * itself. Host records and accounts go straight to disk, so they must be in place before the
 * start. Each account method opens and closes the store files within the call, so no handle is
 * kept between a test's steps and the door's run.
 */
#include "door/tests/door_fixture.h"

#include <cstdlib>

#include "common/clock.h"
#include "platform/platform.h"
#include "store/bank_files.h"
#include "store/store.h"

namespace quelm::testing {

// The pattern fill must come before the setters, which then overwrite only their own fields. It
// wraps at a byte: byte 0 is 3, byte 36 is 255 and byte 37 is 6.
std::string HostRecordBytes(const HostSpec& h) {
  HostUserRec rec;
  // Bytes the door must carry through unchanged.
  for (size_t i = 0; i < rec.bytes.size(); ++i) rec.bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  rec.SetUserName(h.name);
  rec.SetPrivilege(h.privilege);
  rec.SetMenuStyleBits(h.menu_style_bits);
  rec.SetLanguageNumber(h.language);
  rec.SetDisplayFlags(h.display_flags);
  rec.SetDepositTally(h.deposit_tally);
  rec.SetScreenWidth(h.screen_width);
  rec.SetDepositTallyLong(h.deposit_tally_long);
  rec.SetPromptFlags(h.prompt_flags);
  rec.SetLineSpeed(h.line_speed);
  rec.SetPortNumber(h.port);
  rec.SetCallMinutes(h.call_minutes);
  // Counted from the clock at this call, so write the record shortly before the run that checks
  // the minutes.
  rec.SetCallEndTime(CallEndTimeFromNow(SystemPlatform(), h.minutes));
  return rec.Encoded();
}

AccountRec Account(const std::string& name, int32_t balance) {
  AccountRec a;
  a.Name = name;
  a.Balance = balance;
  a.LastUse = StoreDateTimeFrom(SystemPlatform().Now());
  return a;
}

std::string SampleConfig() {
  // QUELM_SOURCE when the test runner sets it, else the tree this was built from.
  const char* source = getenv("QUELM_SOURCE");
  return ReadFileBytes(std::string(source != nullptr ? source : QUELM_SOURCE_DIR) + "/examples/quelm.ini");
}

DoorNode::DoorNode() : ini_(SampleConfig()) {}

// The header is matched with a line break on both sides, so a longer section name that contains
// this one does not match. A missing section is added at the end of the text.
void DoorNode::SetValue(const std::string& section, const std::string& key, const std::string& value) {
  size_t header = ini_.find("\n[" + section + "]\n");
  if (header == std::string::npos) {
    ini_ += "[" + section + "]\n" + key + "=" + value + "\n";
    return;
  }
  size_t at = ini_.find("\n" + key + "=", header + 1);
  if (at == std::string::npos) {
    // header is the line break before "[", so the header line with both breaks is the name plus 4
    // characters: for "Ports" the new line goes in at header + 9.
    ini_.insert(header + section.size() + 4, key + "=" + value + "\n");
    return;
  }
  // at is the line break before the key, and both breaks stay in place. On a last line without
  // one, end is npos and the replacement stops at the end of the text.
  size_t end = ini_.find('\n', at + 1);
  ini_.replace(at + 1, end - at - 1, key + "=" + value);
}

void DoorNode::WriteHost(const HostSpec& h, uint8_t task) {
  WriteFileBytes(HostUserFileName(dir_.path() + "/", task), HostRecordBytes(h));
}

std::string DoorNode::HostBytes(uint8_t task) const {
  return ReadFileBytes(HostUserFileName(dir_.path() + "/", task));
}

void DoorNode::StoreAccounts(const std::vector<AccountRec>& accounts) {
  Store st;
  InitStore(st, SystemPlatform());
  BankFiles pair;
  const std::string data = Path(kBankDataName), index = Path(kBankIndexName);
  // Existing files are added to, so several calls build up one bank; only when the pair cannot be
  // opened is it closed and made anew.
  if (!OpenBankFiles(st, pair, data, kBankRecordLength, index, kBankKeyLength)) {
    CloseBankFiles(st, pair);
    MakeBankFiles(st, pair, data, kBankRecordLength, index, kBankKeyLength);
  }
  for (const AccountRec& a : accounts) {
    std::string key = a.Name;
    StoreByKey(st, pair, a, key);
  }
  CloseBankFiles(st, pair);
}

// Also false when the files cannot be opened, and *out is then left untouched.
bool DoorNode::ReadAccount(const std::string& name, AccountRec* out) const {
  Store st;
  InitStore(st, SystemPlatform());
  BankFiles pair;
  bool found = false;
  if (OpenBankFiles(st, pair, Path(kBankDataName), kBankRecordLength, Path(kBankIndexName), kBankKeyLength)) {
    std::string key = name;
    found = FindRecord(st, pair, *out, key, true);
  }
  CloseBankFiles(st, pair);
  return found;
}

std::vector<AccountRec> DoorNode::AllAccounts() const {
  Store st;
  InitStore(st, SystemPlatform());
  BankFiles pair;
  std::vector<AccountRec> all;
  if (OpenBankFiles(st, pair, Path(kBankDataName), kBankRecordLength, Path(kBankIndexName), kBankKeyLength)) {
    AccountRec a;
    std::string key;
    // The walk starts from a reset position and runs until NextRecord gives false. Without account
    // files the result is empty.
    ResetPosition(pair);
    while (NextRecord(st, pair, a, key)) all.push_back(a);
  }
  CloseBankFiles(st, pair);
  return all;
}

// The file name has the task in at least two digits: task 3 reads Quelm03.Log, task 12 reads
// Quelm12.Log.
std::string DoorNode::Log(uint8_t task) const {
  std::string t = std::to_string(task);
  if (t.size() < 2) t = "0" + t;
  return ReadFileBytes(Path("Quelm" + t + ".Log"));
}

ProgramOptions DoorNode::Options(const std::vector<std::string>& args) const {
  ProgramOptions o;
  o.path = BuiltProgram("quelm");
  o.args = args;
  o.cwd = dir_.path();
  o.env["QUELM"] = dir_ / "quelm.ini";
  // A fixed zone and locale make runs the same on every machine. The door ends with exit code 15
  // when TZ is missing, so a test of that case has to remove it.
  o.env["TZ"] = "GMT0";
  o.env["LANG"] = "C";
  o.env["LC_ALL"] = "C";
  return o;
}

RunResult DoorNode::RunLocal(const std::vector<std::string>& args, const std::string& keys,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const std::vector<std::string>& unset_env) {
  WriteFileBytes(dir_ / "quelm.ini", ini_);
  ProgramOptions o = Options(args);
  o.terminal = false;
  // Extra values are set first and the unset names erased after them, so a name in both lists ends
  // up unset.
  for (const auto& [name, value] : env) o.env[name] = value;
  o.unset_env = unset_env;
  for (const std::string& name : unset_env) o.env.erase(name);
  ProgramUnderTest p;
  RunResult r;
  // A failed start is told by code staying -1, with the reason in err.
  if (!p.Start(o)) {
    r.err = p.error();
    return r;
  }
  p.TypeKeys(keys);
  // All keys are queued and then the input ends, so a door that asks for more keys than it was
  // given exits as on a lost carrier instead of waiting.
  p.CloseKeyboard();
  r.code = p.WaitExit();
  r.screen = p.screen();
  r.err = p.stderr_output();
  return r;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // The search moves on by one character, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace quelm::testing
