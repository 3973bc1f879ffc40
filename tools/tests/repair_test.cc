// qmtool repair on real files: damaged pairs made by the store and then cut
// or broken at known places, run through the built tool.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/flag_file.h"
#include "testing/fake_platform.h"
#include "store/bank_files.h"
#include "testing/test_support.h"
#include "store/account_check.h"
#include "tools/tests/run_tool.h"

namespace quelm::testing {
namespace {

class RepairTest : public ::testing::Test {
 protected:
  TempDir dir;
  FakePlatform os;
  Store st;
  std::string path = dir.path() + "/";

  void SetUp() override { InitStore(st, os); }
  std::string Dat() const { return path + kBankDataName; }
  std::string Ndx() const { return path + kBankIndexName; }

  static AccountRec Account(const std::string& name, int32_t balance, int day = 1) {
    AccountRec rec;
    rec.Name = name;
    rec.Balance = balance;
    rec.LastUse = {2024, 3, static_cast<uint16_t>(day), 0, 12, 30, 0, 0};
    return rec;
  }

  // Accounts Caller 000 ... on n, then the given ones deleted.
  void MakePair(int n, const std::vector<int>& deleted = {}) {
    BankFiles pair;
    ASSERT_TRUE(MakeBankFiles(st, pair, Dat(), kBankRecordLength, Ndx(), kBankKeyLength));
    for (int i = 0; i < n; ++i) {
      AccountRec rec = Account(Name(i), i);
      std::string key = rec.Name;
      StoreByKey(st, pair, rec, key);
    }
    for (int i : deleted) {
      std::string key = Name(i);
      ASSERT_TRUE(DeleteByKey(st, pair, key));
    }
    CloseBankFiles(st, pair);
  }
  static std::string Name(int i) {
    char text[16];
    snprintf(text, sizeof text, "Caller %03d", i);
    return text;
  }

  // The accounts of the current pair, through the store.
  std::map<std::string, AccountRec> Accounts() {
    std::map<std::string, AccountRec> out;
    BankFiles pair;
    EXPECT_TRUE(OpenBankFiles(st, pair, Dat(), kBankRecordLength, Ndx(), kBankKeyLength));
    AccountRec rec;
    std::string key;
    while (NextRecord(st, pair, rec, key)) out[key] = rec;
    CloseBankFiles(st, pair);
    return out;
  }

  ToolRun Repair() { return RunTool({"repair", "--data", dir.path()}); }

  // Repairs, expects the counts and a sound pair, and the damaged pair kept.
  void ExpectRepaired(const std::string& dat, const std::string& ndx, int kept, int skipped) {
    const ToolRun run = Repair();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(": " + std::to_string(kept) + " accounts kept, " + std::to_string(skipped) +
                           (skipped == 1 ? " record" : " records") + " skipped;"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(CheckAccountFiles(os, path).Sound());
    EXPECT_EQ(ReadFileBytes(path + kBankDamagedDataName), dat);
    EXPECT_EQ(ReadFileBytes(path + kBankDamagedIndexName), ndx);
    EXPECT_FALSE(PathExists(path + kBankTempDataName));
    EXPECT_FALSE(PathExists(path + kFlagFileName));
  }
};

TEST_F(RepairTest, AnIndexCutShortLosesNoAccount) {
  MakePair(200);
  const std::string dat = ReadFileBytes(Dat());
  std::string ndx = ReadFileBytes(Ndx());
  ndx.resize(ndx.size() / 2 + 100);
  WriteFileBytes(Ndx(), ndx);
  ASSERT_FALSE(CheckAccountFiles(os, path).Sound());

  ExpectRepaired(dat, ndx, 200, 0);
  const std::map<std::string, AccountRec> accounts = Accounts();
  ASSERT_EQ(accounts.size(), 200u);
  EXPECT_EQ(accounts.at(Name(137)).Balance, 137);
  EXPECT_EQ(accounts.at(Name(137)).LastUse.Minute, 30);
}

TEST_F(RepairTest, ABrokenFreeChainLeavesTheFreedRecordsOut) {
  MakePair(20, {3, 7, 11});
  std::string dat = ReadFileBytes(Dat());
  EncodeFixedInt32(reinterpret_cast<uint8_t*>(&dat[0]), 9999);  // FreeHead outside the file
  WriteFileBytes(Dat(), dat);
  const std::string ndx = ReadFileBytes(Ndx());

  // The freed records hold free-chain links, which are no account records.
  ExpectRepaired(dat, ndx, 17, 3);
  const std::map<std::string, AccountRec> accounts = Accounts();
  EXPECT_EQ(accounts.size(), 17u);
  EXPECT_EQ(accounts.count(Name(7)), 0u);
}

TEST_F(RepairTest, ANameGivenTwiceKeepsTheLaterLastUse) {
  MakePair(5);
  // Two stray records of Caller 002 that no key names: one used later than
  // the indexed one, one earlier; and a record that is no account.
  std::string dat = ReadFileBytes(Dat());
  uint8_t bytes[AccountRecSize];
  EncodeAccountRec(Account(Name(2), 500, 9), bytes);
  dat.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  EncodeAccountRec(Account(Name(2), -1, 0), bytes);
  dat.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  dat.append(std::string(AccountRecSize, '\x07'));
  WriteFileBytes(Dat(), dat);
  const std::string ndx = ReadFileBytes(Ndx());

  ExpectRepaired(dat, ndx, 5, 3);
  EXPECT_EQ(Accounts().at(Name(2)).Balance, 500);
}

TEST_F(RepairTest, ASoundPairComesOutTheSameAndTheOldGenerationStays) {
  MakePair(60, {10, 20});
  WriteFileBytes(path + kBankOldDataName, "previous");
  const std::map<std::string, AccountRec> before = Accounts();
  ExpectRepaired(ReadFileBytes(Dat()), ReadFileBytes(Ndx()), 58, 0);
  const std::map<std::string, AccountRec> after = Accounts();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, rec] : before) EXPECT_EQ(after.at(name).Balance, rec.Balance) << name;
  EXPECT_EQ(ReadFileBytes(path + kBankOldDataName), "previous");
}

// Every last use that an import takes is an account's: none is lost to the
// salvage of the pair it made.
TEST_F(RepairTest, AccountsImportedWithAnyLastUseTheToolTakesAreKept) {
  const std::string csv = path + "in.csv";
  WriteFileBytes(csv,
                 "name,last_use,deposited_today,withdrawn_today,balance\n"
                 "Early Bird,1975-06-01,0,0,11\n"
                 "Year One,0001-01-01 00:00,0,0,12\n"
                 "Never,0000-00-00,0,0,13\n"
                 "Far Ahead,9999-12-31 23:59:59.99,0,0,14\n");
  const ToolRun import = RunTool({"import", csv, "--data", dir.path()});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  ExpectRepaired(ReadFileBytes(Dat()), ReadFileBytes(Ndx()), 4, 0);
  const std::map<std::string, AccountRec> accounts = Accounts();
  ASSERT_EQ(accounts.size(), 4u);
  EXPECT_EQ(accounts.at("Early Bird").LastUse.Year, 1975);
  EXPECT_EQ(accounts.at("Year One").Balance, 12);
}

// Callers whose names hold control bytes, as the BBS passes them and `set
// --create` takes them: every byte but 0, in names of 36 bytes, and names
// like those of the door. A repair of their sound pair keeps them all.
TEST_F(RepairTest, NamesWithControlBytesAreKept) {
  std::vector<std::string> names;
  for (int first = 1; first <= 255; first += 36) {
    std::string name;
    for (int b = first; b < first + 36 && b <= 255; ++b) name += static_cast<char>(b);
    names.push_back(name);
  }
  for (const char* name : {"Ann\x01", "\x1b[2JBob", "Tab\tbed", "Del\x7f", "\x80\x9b\xff", "Plain Caller"}) {
    names.push_back(name);
  }
  ASSERT_EQ(names[0].size(), 36u);
  for (size_t i = 0; i < names.size(); ++i) {
    // Bytes as they are: no locale turns them into characters.
    const ToolRun set =
        RunTool({"set", names[i], std::to_string(i + 1), "--create", "--data", dir.path()}, {{"LC_ALL", "C"}});
    ASSERT_EQ(set.exit_code, 0) << i << ": " << set.err;
  }
  ASSERT_TRUE(CheckAccountFiles(os, path).Sound());

  const std::string dat = ReadFileBytes(Dat()), ndx = ReadFileBytes(Ndx());
  ExpectRepaired(dat, ndx, static_cast<int>(names.size()), 0);
  const std::map<std::string, AccountRec> accounts = Accounts();
  ASSERT_EQ(accounts.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(accounts.count(names[i]), 1u) << i;
    EXPECT_EQ(accounts.at(names[i]).Balance, static_cast<int32_t>(i + 1)) << i;
  }
}

// A record no program writes is skipped: a day the calendar lacks, a name
// with a byte 0 or none at all.
TEST_F(RepairTest, RecordsNoProgramWritesAreSkipped) {
  MakePair(3);
  std::string dat = ReadFileBytes(Dat());
  uint8_t bytes[AccountRecSize];
  AccountRec feb30 = Account("Feb Thirty", 1);
  feb30.LastUse = {2021, 2, 30, 2, 12, 0, 0, 0};
  AccountRec leap = Account("Leap Day", 2);
  leap.LastUse = {2020, 2, 29, 6, 12, 0, 0, 0};
  AccountRec zero = Account(std::string("Nul\0Byte", 8), 3);
  AccountRec empty = Account("", 4);
  for (const AccountRec& rec : {feb30, leap, zero, empty}) {
    EncodeAccountRec(rec, bytes);
    dat.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  WriteFileBytes(Dat(), dat);
  const std::string ndx = ReadFileBytes(Ndx());

  ExpectRepaired(dat, ndx, 4, 3);
  const std::map<std::string, AccountRec> accounts = Accounts();
  EXPECT_EQ(accounts.count("Leap Day"), 1u);
  EXPECT_EQ(accounts.count("Feb Thirty"), 0u);
}

TEST_F(RepairTest, WithoutADataFileNothingIsMade) {
  const ToolRun run = Repair();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot read " + Dat()), std::string::npos) << run.err;
  EXPECT_FALSE(PathExists(Dat()));
  EXPECT_FALSE(PathExists(Ndx()));
  EXPECT_FALSE(PathExists(path + kFlagFileName));
}

}  // namespace
}  // namespace quelm::testing
