// A browser for tests: account files in a scratch directory, the kit's
// screen model with scripted keys, and a record of what the screen showed
// each time a key was read, so a test sees the message boxes too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/browser.h"
#include "kit/screen.h"
#include "testing/fake_platform.h"
#include "store/bank_files.h"
#include "testing/fake_display.h"
#include "testing/sync_counting_platform.h"
#include "testing/test_support.h"

namespace quelm::editor {

// Scripted keys that keep the screen's rows as they were at every read.
class WatchingKeys : public screen::ScriptedKeys {
 public:
  const kit::Screen* screen = nullptr;
  std::vector<std::vector<std::string>> seen;  // rows 1..25 at each read, [0] unused
  // Runs at each read (its number from 0), while the browser waits for the sysop.
  std::function<void(size_t read)> on_read;

  screen::Key ReadKey() override {
    std::vector<std::string> rows(screen::kScreenRows + 1);
    for (int row = 1; row <= screen::kScreenRows; ++row) rows[row] = screen->model().RowText(row);
    seen.push_back(rows);
    if (on_read) on_read(seen.size() - 1);
    return screen::ScriptedKeys::ReadKey();
  }
};

struct TestAccount {
  std::string name;
  int32_t balance;
};

using testing::CountingDisplay;

class BrowserFixture {
 public:
  explicit BrowserFixture(const std::vector<TestAccount>& accounts) {
    InitStore(st, os);
    path = dir.path() + "/";
    MakeBankFiles(st, files, path + kBankDataName, kBankRecordLength, path + kBankIndexName,
                  kBankKeyLength);
    for (const TestAccount& a : accounts) {
      AccountRec rec;
      rec.Name = a.name;
      rec.Balance = a.balance;
      rec.LastUse.Year = 1993;
      rec.LastUse.Month = 6;
      rec.LastUse.Day = 14;
      std::string key = a.name;
      StoreByKey(st, files, rec, key);
      total += a.balance;
    }
    FlushBankFiles(st, files);
    auto d = std::make_unique<CountingDisplay>();
    auto k = std::make_unique<WatchingKeys>();
    display = d.get();
    keys = k.get();
    screen = std::make_unique<kit::Screen>(os, std::move(d), std::move(k));
    keys->screen = screen.get();
    browser = std::make_unique<Browser>(*screen, st, files, total);
  }
  ~BrowserFixture() { CloseBankFiles(st, files); }

  // Types the keys and browses until they run out or Quit.
  void Run(const std::string& typed) {
    keys->Type(typed);
    Browse(*browser);
  }

  // The text at a place now, or as it was at key read n.
  std::string Now(int column, int row, int length) const {
    return screen->model().TextAt(column, row, length);
  }
  std::string SeenAt(size_t read, int column, int row, int length) const {
    return keys->seen.at(read)[row].substr(column - 1, length);
  }
  // Some key read found the text on that row.
  bool WasShown(const std::string& text, int row) const {
    for (const auto& rows : keys->seen)
      if (rows[row].find(text) != std::string::npos) return true;
    return false;
  }
  int TimesShown(const std::string& text, int row) const {
    int n = 0;
    for (const auto& rows : keys->seen)
      if (rows[row].find(text) != std::string::npos) ++n;
    return n;
  }
  std::string PanelUser() const { return Trim(Now(12, 9, 58)); }
  std::string PanelRecord() const { return Trim(Now(12, 10, 30)); }
  std::string PanelBalance() const { return Trim(Now(12, 11, 58)); }
  std::string PanelTotal() const { return Trim(Now(12, 13, 58)); }

  // The balance of the account as it is in the data file on disk.
  int32_t BalanceOnDisk(const std::string& name) {
    AccountRec rec;
    std::string key = name;
    if (!FindRecord(st, files, rec, key, true)) return INT32_MIN;
    std::string bytes = testing::ReadFileBytes(path + kBankDataName);
    size_t at = static_cast<size_t>(st.CurrentRecNo) * AccountRecSize;
    AccountRec on_disk;
    DecodeAccountRec(reinterpret_cast<const uint8_t*>(bytes.data()) + at, &on_disk);
    return on_disk.Balance;
  }

  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  testing::TempDir dir;
  std::string path;
  // Counts the commits, for the tests of where the commands commit.
  testing::SyncCountingPlatform<testing::FakePlatform> os;
  Store st;
  BankFiles files;
  int32_t total = 0;
  CountingDisplay* display = nullptr;
  WatchingKeys* keys = nullptr;
  std::unique_ptr<kit::Screen> screen;
  std::unique_ptr<Browser> browser;
};

}  // namespace quelm::editor
