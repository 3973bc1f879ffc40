#include "door/tests/door_fixture.h"

#include <cstdlib>

#include "platform/platform.h"
#include "store/bank_files.h"
#include "store/store.h"

namespace quelm::testing {

std::string HostRecordBytes(const HostSpec& h) {
  std::string b(kHostUserRecSize, '\0');
  // Bytes the door must carry through unchanged.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  for (size_t i = 0; i < 36; ++i) b[i] = i < h.name.size() ? h.name[i] : '\0';
  auto u8 = [&](size_t at, uint8_t v) { b[at] = static_cast<char>(v); };
  auto u16 = [&](size_t at, uint16_t v) { EncodeFixed16(reinterpret_cast<uint8_t*>(&b[at]), v); };
  auto u32 = [&](size_t at, uint32_t v) { EncodeFixed32(reinterpret_cast<uint8_t*>(&b[at]), v); };
  u8(138, h.privilege);
  u8(139, h.menu_style_bits);
  u8(141, h.language);
  u16(146, h.display_flags);
  u16(156, h.deposit_tally);
  u8(172, h.screen_width);
  u32(200, h.deposit_tally_long);
  u16(250, h.prompt_flags);
  u16(1024, h.line_speed);
  u8(1026, h.port);
  u16(1030, h.call_minutes);
  u32(1036, static_cast<uint32_t>(time(nullptr) + h.minutes * 60 + 30));
  return b;
}

std::string SampleConfig() {
  // QUELM_SOURCE when the test runner sets it, else the tree this was built from.
  const char* source = getenv("QUELM_SOURCE");
  return ReadFileBytes(std::string(source != nullptr ? source : QUELM_SOURCE_DIR) + "/examples/quelm.ini");
}

DoorNode::DoorNode() : ini_(SampleConfig()) {}

void DoorNode::SetValue(const std::string& section, const std::string& key, const std::string& value) {
  size_t header = ini_.find("\n[" + section + "]\n");
  if (header == std::string::npos) {
    ini_ += "[" + section + "]\n" + key + "=" + value + "\n";
    return;
  }
  size_t at = ini_.find("\n" + key + "=", header + 1);
  if (at == std::string::npos) {
    ini_.insert(header + section.size() + 4, key + "=" + value + "\n");
    return;
  }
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
    ResetPosition(pair);
    while (NextRecord(st, pair, a, key)) all.push_back(a);
  }
  CloseBankFiles(st, pair);
  return all;
}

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
  for (const auto& [name, value] : env) o.env[name] = value;
  o.unset_env = unset_env;
  for (const std::string& name : unset_env) o.env.erase(name);
  ProgramUnderTest p;
  RunResult r;
  if (!p.Start(o)) {
    r.err = p.error();
    return r;
  }
  p.TypeKeys(keys);
  p.CloseKeyboard();
  r.code = p.WaitExit();
  r.screen = p.screen();
  r.err = p.stderr_output();
  return r;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace quelm::testing
