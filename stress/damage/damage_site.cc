/*
 * Builds one sound pair of account files through the store, keeps it in memory as two strings, and
 * lets tests damage copies of it and run the real programs on them. ShapeOf and KeyAt find places
 * in the index for chosen damages, while Mutate draws random ones. A DamageSite owns a temporary
 * directory where the programs run. The order for each trial is WritePair, Run, ReadPair:
 * WritePair clears away the logs and error report of the run before, which Run would otherwise
 * pick up as its own.
 */
#include "stress/damage/damage_site.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/coding.h"
#include "platform/linux_platform.h"
#include "store/bank_files.h"
#include "store/repair.h"
#include "stress/load/site_setup.h"
#include "testing/program_runner.h"
#include "testing/test_support.h"

namespace quelm::damage {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

// The date is the local one with a fixed time of 9:30. struct tm counts years from 1900 and months
// from 0, so 124 and 0 become 2024 and 1.
StoreDateTime Today() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
          static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_wday), 9, 30, 0, 0};
}

Pair MakeSoundPair() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/quelm-damage-XXXXXX";
  const std::string dir = mkdtemp(name);
  LinuxPlatform os;
  Store st;
  InitStore(st, os);
  BankFiles pair;
  MakeBankFiles(st, pair, dir + "/QUELM.DAT", kBankRecordLength, dir + "/QUELM.NDX", kBankKeyLength);
  for (int i = 0; i < kAccounts; ++i) {
    AccountRec rec;
    rec.Name = AccountName(i);
    rec.LastUse = IsOld(i) ? StoreDateTime{2001, 6, 1, 5, 12, 0, 0, 0} : Today();
    rec.Balance = BalanceOf(i);
    std::string key = rec.Name;
    StoreByKey(st, pair, rec, key);
  }
  // The files are read only after the store has closed them, and the directory then goes, so the
  // strings are all that remains.
  CloseBankFiles(st, pair);
  Pair out{ReadFileBytes(dir + "/QUELM.DAT"), ReadFileBytes(dir + "/QUELM.NDX")};
  std::filesystem::remove_all(dir);
  return out;
}

Outcome RunEditor(const load::Site& site) {
  testing::ProgramOptions o;
  o.path = site.bin + "/qmedit";
  o.cwd = site.dir;
  o.env = {{"QUELM", site.config}, {"TZ", "GMT0"}, {"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}};
  o.guard_ms = 15000;
  testing::ProgramUnderTest editor;
  Outcome outcome;
  // When the editor does not start, only err is filled in and the other fields keep their initial
  // values.
  if (!editor.Start(o)) {
    outcome.err = editor.error();
    return outcome;
  }
  // Quit at the first prompt; a report box waits for a key.
  const int seen = editor.WaitForScreenAny({"Select ? ", "Record Store Error"});
  // The result is the position of the text that appeared: 0 for the prompt, 1 for the error box.
  // Any other value types nothing and goes straight to waiting for the exit.
  if (seen == 0) {
    editor.TypeKeys("q");
    // The final rebuild may meet the damage.
    if (editor.WaitForScreenAny({"Record Store Error"}) == 0) editor.TypeKeys(" ");
  }
  if (seen == 1) editor.TypeKeys(" ");
  outcome.code = editor.WaitExit();
  outcome.out = editor.screen();
  outcome.err = editor.stderr_output();
  return outcome;
}

}  // namespace

// Three digits make names sort in number order up to 999: 7 gives "Caller 007", which comes before
// "Caller 010".
std::string AccountName(int i) {
  char text[16];
  snprintf(text, sizeof text, "Caller %03d", i);
  return text;
}

// Old and recent accounts alternate, so neighbours in key order differ in age.
bool IsOld(int i) { return i % 2 == 1; }
// Each account gets its own balance, so a record that ends up under the wrong name shows: 0 gives
// 7, 3 gives 37.
int32_t BalanceOf(int i) { return 10 * i + 7; }

// Built on the first call and shared for the rest of the process. Callers copy it before they
// damage it.
const Pair& SoundPair() {
  static const Pair pair = MakeSoundPair();
  return pair;
}

// Page numbers in the index become byte offsets by multiplying by kPage. The index must be sound,
// with a root of at least one item whose children are leaves, since no offset is checked against
// the size.
IndexShape ShapeOf(const std::string& ndx) {
  const auto* n = reinterpret_cast<const uint8_t*>(ndx.data());
  IndexShape s;
  s.root = static_cast<size_t>(DecodeFixedInt32(n + kRootPageAt)) * kPage;
  s.left_leaf = static_cast<size_t>(DecodeFixedInt32(n + s.root + kLeftChildAt)) * kPage;
  // The child to the right of item 1 is the leaf next to left_leaf, not the last leaf of the
  // index.
  s.right_leaf = static_cast<size_t>(DecodeFixedInt32(n + ItemAt(s.root, 1) + kItemRightChildAt)) * kPage;
  s.left_count = n[s.left_leaf];
  s.right_count = n[s.right_leaf];
  return s;
}

// Items count from 1. A key is a length byte followed by its text, so a byte of 10 means the next
// ten bytes are the key. The unsigned cast keeps lengths above 127 from turning negative.
std::string KeyAt(const std::string& ndx, size_t page, int item) {
  const size_t at = ItemAt(page, item) + kItemKeyAt;
  return ndx.substr(at + 1, static_cast<unsigned char>(ndx[at]));
}

const char* ProgramName(Program p) {
  switch (p) {
    case Program::kDoor: return "quelm";
    case Program::kPurge: return "qmpurge";
    case Program::kEditor: return "qmedit";
    case Program::kList: return "qmtool list";
  }
  return "?";
}

// The door exits with 0 even after a fatal error, so its exit code alone proves nothing; the
// store_error and log that Run collects have to tell.
int FatalExitCode(Program p) {
  switch (p) {
    case Program::kDoor: return 0;
    case Program::kPurge: case Program::kEditor: return 6;
    case Program::kList: return 1;
  }
  return -1;
}

DamageSite::DamageSite(const std::string& bin) {
  char name[] = "/tmp/quelm-damage-XXXXXX";
  temp_ = mkdtemp(name);
  site_.bin = bin;
  site_.dir = temp_;
  site_.config = temp_ + "/quelm.ini";
  // The configuration must be there before the first program runs, because site_ names it for
  // RunProgram.
  WriteFileBytes(site_.config, load::LoadConfiguration());
  load::RunProgram(site_, "qmtool",
                   {"caller", "--task", "1", "--name", AccountName(0), "--privilege", "Sysop", "--minutes", "60"});
}

DamageSite::~DamageSite() { std::filesystem::remove_all(temp_); }

void DamageSite::WritePair(const Pair& pair) {
  for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
    const std::string file = entry.path().filename().string();
    // rfind with position 0 tests only the start of the name, so everything except quelm.ini and
    // names beginning with "Lastus" is removed.
    if (file != "quelm.ini" && file.rfind("Lastus", 0) != 0) std::filesystem::remove_all(entry.path());
  }
  WriteFileBytes(temp_ + "/QUELM.DAT", pair.dat);
  WriteFileBytes(temp_ + "/QUELM.NDX", pair.ndx);
}

Pair DamageSite::ReadPair() const {
  return {ReadFileBytes(temp_ + "/QUELM.DAT"), ReadFileBytes(temp_ + "/QUELM.NDX")};
}

// caller matters only to the door, and erase only to the purge.
Outcome DamageSite::Run(Program p, const std::string& caller, bool erase) {
  Outcome outcome;
  load::ProgramRun run;
  switch (p) {
    case Program::kDoor:
      // This sets up the caller that the door then serves, so it has to run first.
      load::RunProgram(site_, "qmtool",
                       {"caller", "--task", "1", "--name", caller, "--privilege", "Sysop", "--minutes", "60"});
      run = load::RunProgram(site_, "quelm", {"-K", "-T1"}, "d\r5\re\r", 15000);
      break;
    case Program::kPurge:
      run = load::RunProgram(site_, "qmpurge", {erase ? "-D365" : "-D65535"}, "", 15000);
      break;
    case Program::kEditor:
      outcome = RunEditor(site_);
      break;
    case Program::kList:
      run = load::RunProgram(site_, "qmtool", {"list", "--csv"}, "", 15000);
      break;
  }
  // RunEditor has already filled in the outcome; copying the unused run over it would lose the
  // result.
  if (p != Program::kEditor) {
    outcome.code = run.code;
    outcome.out = run.out;
    outcome.err = run.err;
  }
  const std::string report = ReadFileBytes(temp_ + "/QMSTORE.ERR");
  const size_t at = report.find("\r\nError ");
  // The searched text is 8 characters long, so the number starts at + 8, and atoi stops at the
  // first character that is not a digit. Only the first error in the report counts. Without one,
  // store_error keeps its initial value.
  if (at != std::string::npos) outcome.store_error = atoi(report.c_str() + at + 8);
  for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
    if (entry.path().extension() == ".LOG") outcome.log += ReadFileBytes(entry.path().string());
  }
  return outcome;
}

// The records come from the data file alone, without an index. The bytes go through a temporary
// file because SalvageAccounts takes a path. When two records share a name, the later one replaces
// the earlier.
std::map<std::string, AccountRec> RecordsOf(const std::string& dat, int* skipped) {
  char name[] = "/tmp/quelm-damage-XXXXXX";
  const std::string dir = mkdtemp(name);
  WriteFileBytes(dir + "/QUELM.DAT", dat);
  LinuxPlatform os;
  SalvagedAccounts salvaged;
  std::string error;
  SalvageAccounts(os, dir + "/QUELM.DAT", &salvaged, &error);
  std::filesystem::remove_all(dir);
  if (skipped != nullptr) *skipped = salvaged.skipped;
  std::map<std::string, AccountRec> out;
  for (AccountRec& rec : salvaged.accounts) out[rec.Name] = rec;
  return out;
}

namespace {

// One random damage in the making: the sound pair, the copy being damaged,
// and the index page drawn for it. Every kind below draws its numbers in a
// fixed order, so a seed gives the same damages on every run.
struct Damage {
  // The kinds find and read what they need mostly in sound and write only to out, so an earlier
  // change cannot alter what a later step reads.
  const Pair& sound;
  Pair& out;
  std::mt19937& rng;
  size_t pages = 0;  // index pages, the header page included
  size_t page = 0;   // offset of the drawn page (never the header)
  int count = 0;     // that page's item count

  // Both bounds of the distribution are inclusive, so Pick(256) gives 0 to 255. n must be at least
  // 1, as 0 would wrap round to the largest size_t.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  std::string PageNo() const { return std::to_string(page / kPage); }
};

// A byte of the index's used part.
std::string DamageIndexByte(Damage& d) {
  // The used part runs from the start of the page to the end of its last counted item; bytes
  // beyond that are not drawn.
  const size_t at = d.page + d.Pick(kFirstItemAt + static_cast<size_t>(d.count) * kItemSize);
  d.out.ndx[at] = static_cast<char>(d.Pick(256));
  return "index byte " + std::to_string(at);
}

// A byte of the data file.
std::string DamageDataByte(Damage& d) {
  const size_t at = d.Pick(d.sound.dat.size());
  d.out.dat[at] = static_cast<char>(d.Pick(256));
  return "data byte " + std::to_string(at);
}

std::string DamageItemCount(Damage& d) {
  // Gives 0 to 52.
  const int to = static_cast<int>(d.Pick(53));
  d.out.ndx[d.page] = static_cast<char>(to);
  return "item count of page " + d.PageNo() + " to " + std::to_string(to);
}

// A child link; a leaf, which has none, loses an item instead.
std::string DamageChildLink(Damage& d) {
  // A left child of 0 marks a leaf.
  if (DecodeFixedInt32(reinterpret_cast<const uint8_t*>(d.sound.ndx.data()) + d.page + kLeftChildAt) == 0 ||
      d.count == 0) {
    d.out.ndx[d.page] = static_cast<char>(d.count > 0 ? d.count - 1 : 1);
    return "item count of leaf " + d.PageNo() + " lowered";
  }
  // A page has one link more than it has items: 0 is the left child, and 1 to count are the right
  // children of the items. A count of 3 gives links 0 to 3.
  const int item = static_cast<int>(d.Pick(static_cast<size_t>(d.count) + 1));
  const size_t at = item == 0 ? d.page + kLeftChildAt : ItemAt(d.page, item) + kItemRightChildAt;
  // Reaches past both ends of the usable pages: with 5 pages, 0 is the header, and 5 and 6 lie
  // beyond the file.
  const int32_t to = static_cast<int32_t>(d.Pick(d.pages + 2));
  EncodeFixedInt32(reinterpret_cast<uint8_t*>(&d.out.ndx[at]), to);
  return "child " + std::to_string(item) + " of page " + d.PageNo() + " to " + std::to_string(to);
}

// Two items' keys swapped; a page with fewer than two is emptied instead.
std::string SwapKeys(Damage& d) {
  if (d.count < 2) {
    d.out.ndx[d.page] = 0;
    return "item count of page " + d.PageNo() + " to 0";
  }
  // Both draws may give the same item, and the page then stays as it was.
  const int a = 1 + static_cast<int>(d.Pick(static_cast<size_t>(d.count)));
  const int b = 1 + static_cast<int>(d.Pick(static_cast<size_t>(d.count)));
  // A key is its length byte and the key length's bytes.
  const size_t key = 1 + AccountNameLength;
  const std::string ka = d.sound.ndx.substr(ItemAt(d.page, a) + kItemKeyAt, key);
  // Only the keys move. Record numbers and child links stay in place, so each key now names the
  // other's record. Both keys are read from sound, so the first replacement cannot spoil the
  // second.
  d.out.ndx.replace(ItemAt(d.page, a) + kItemKeyAt, key, d.sound.ndx.substr(ItemAt(d.page, b) + kItemKeyAt, key));
  d.out.ndx.replace(ItemAt(d.page, b) + kItemKeyAt, key, ka);
  return "keys " + std::to_string(a) + " and " + std::to_string(b) + " of page " + d.PageNo() + " swapped";
}

// The record number of an item.
std::string DamageRecordNumber(Damage& d) {
  // An empty page counts as having one item, which keeps Pick from being called with 0.
  const int item = 1 + static_cast<int>(d.Pick(static_cast<size_t>(std::max(d.count, 1))));
  const int32_t to = static_cast<int32_t>(d.Pick(kAccounts + 5));
  EncodeFixedInt32(reinterpret_cast<uint8_t*>(&d.out.ndx[ItemAt(d.page, item)]), to);
  return "record number of item " + std::to_string(item) + " of page " + d.PageNo() + " to " +
         std::to_string(to);
}

// A header field of either file.
std::string DamageHeaderField(Damage& d) {
  const bool index = d.Pick(2) == 0;
  // The field is at offset 0, 4 or 8, and the value drawn next runs from -1 to 6.
  const size_t field = d.Pick(3) * 4;
  const int32_t to = static_cast<int32_t>(d.Pick(8)) - 1;
  EncodeFixedInt32(reinterpret_cast<uint8_t*>(&(index ? d.out.ndx : d.out.dat)[field]), to);
  return std::string(index ? "index" : "data") + " header field " + std::to_string(field) + " to " +
         std::to_string(to);
}

// Either file cut short.
std::string CutFile(Damage& d) {
  const bool index = d.Pick(2) == 0;
  std::string& file = index ? d.out.ndx : d.out.dat;
  // The new size is at most one byte less than the old, and 0 empties the file.
  const size_t to = d.Pick(file.size());
  file.resize(to);
  return std::string(index ? "index" : "data") + " cut to " + std::to_string(to);
}

// The kinds in the order of the number drawn for them.
std::string (*const kDamages[])(Damage&) = {
    DamageIndexByte, DamageDataByte,     DamageItemCount,   DamageChildLink,
    SwapKeys,        DamageRecordNumber, DamageHeaderField, CutFile,
};

}  // namespace

// Draws the page, then the kind, then the kind's own numbers. The page is drawn even for kinds
// that ignore it, such as a data byte. Changing this order, or that of kDamages, changes which
// damages a seed gives. The generator moves on with each call, so one seed yields a series.
Pair Mutate(const Pair& sound, std::mt19937& rng, std::string* what) {
  Pair out = sound;
  Damage d{sound, out, rng};
  d.pages = sound.ndx.size() / kPage;
  // Adding 1 leaves out the header: 5 pages give 1 to 4. The index needs at least two pages for
  // this draw.
  d.page = (1 + d.Pick(d.pages - 1)) * kPage;
  d.count = static_cast<unsigned char>(sound.ndx[d.page]);
  *what = kDamages[d.Pick(std::size(kDamages))](d);
  return out;
}

}  // namespace quelm::damage
