// The account files against std::map under ordinary use: names that differ
// only in letter case, names with code page 437 letters, names of 36
// characters and longer, deletes down to an empty tree and growth back, with
// the pair closed and reopened between rounds so that every page is checked
// again as it is read. No sound pair may be taken for a damaged one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "store/bank_files.h"
#include "store/tests/store_test_support.h"

namespace quelm::testing {
namespace {

class BankModelTest : public ::testing::Test, public StoreFixture {
 protected:
  TempDir dir;
  BankFiles pair;
  std::string dat = dir / kBankDataName;
  std::string ndx = dir / kBankIndexName;
  std::map<std::string, int32_t> model;
  std::mt19937 rng{19940307};

  std::string RandomName(int population) {
    static const char* const kStems[] = {"john smith", "ANNA",  "\x8e" "rger", "\x99" "sterreich",
                                         "Caller Number 0000000000000000000000001",
                                         "z",          "\x81" "ber"};
    const int n = static_cast<int>(rng() % static_cast<unsigned>(population));
    std::string name = kStems[n % 7] + std::to_string(n / 7);
    // Letter case flipped at random: a different account.
    for (char& c : name) {
      if (rng() % 4 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
    }
    return name;
  }

  void Round(int operations, int population, int delete_share) {
    for (int op = 0; op < operations; op++) {
      std::string name = RandomName(population);
      std::string trimmed = name.substr(0, 36);
      std::string key = name;
      if (static_cast<int>(rng() % 10) < delete_share) {
        const bool removed = DeleteByKey(st, pair, key);
        ASSERT_EQ(removed, model.erase(trimmed) == 1) << trimmed;
      } else {
        AccountRec rec;
        rec.Name = trimmed;
        rec.Balance = static_cast<int32_t>(rng() % 1000);
        rec.LastUse = {1994, 3, 7, 1, 9, 5, 3, 50};
        ASSERT_TRUE(StoreByKey(st, pair, rec, key));
        model[trimmed] = rec.Balance;
      }
    }
  }

  void Reopen() {
    CloseBankFiles(st, pair);
    ASSERT_TRUE(OpenBankFiles(st, pair, dat, 61, ndx, 36));
  }

  // Every account found by name, then the walk in full.
  void CheckAll() {
    AccountRec rec;
    for (const auto& [name, balance] : model) {
      std::string key = name;
      ASSERT_TRUE(FindRecord(st, pair, rec, key, true)) << name;
      ASSERT_EQ(rec.Balance, balance);
    }
    ASSERT_EQ(CountUsedRecords(pair), static_cast<int32_t>(model.size()));
    Reopen();
    std::string key;
    FullWalkCheck walk(pair);
    ResetPosition(pair);
    auto it = model.begin();
    while (NextRecord(st, pair, rec, key)) {
      walk.Account(st, pair, key, st.CurrentRecNo);
      ASSERT_TRUE(it != model.end());
      ASSERT_EQ(key, it->first);
      ++it;
    }
    walk.End(st, pair);
    ASSERT_TRUE(it == model.end());
  }
};

TEST_F(BankModelTest, OrdinaryUseNeverLooksDamaged) {
  ASSERT_TRUE(MakeBankFiles(st, pair, dat, 61, ndx, 36));
  // Populations and delete shares vary so the tree grows through three
  // levels, shrinks to nothing and grows again on reused pages.
  const int kRounds[][3] = {{3000, 4000, 2}, {3000, 4000, 8}, {800, 60, 5},   {4000, 300, 9},
                            {6000, 9000, 1}, {9000, 9000, 7}, {2000, 40, 10}, {3000, 3000, 4}};
  for (int pass = 0; pass < 2; pass++) {
    for (const auto& r : kRounds) {
      Round(r[0], r[1], r[2]);
      Reopen();
      CheckAll();
    }
    // Down to an empty tree, checked on the way.
    std::vector<std::string> names;
    for (const auto& entry : model) names.push_back(entry.first);
    std::shuffle(names.begin(), names.end(), rng);
    for (size_t i = 0; i < names.size(); i++) {
      std::string key = names[i];
      ASSERT_TRUE(DeleteByKey(st, pair, key));
      model.erase(names[i]);
      if (i % 997 == 0 || model.size() < 60) {
        Reopen();
        CheckAll();
      }
    }
  }
  CloseBankFiles(st, pair);
}

}  // namespace
}  // namespace quelm::testing
