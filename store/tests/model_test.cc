// The index against std::map: random inserts, removals, lookups, seeks and
// walks both ways, with the whole file checked after every batch and after
// closing and reopening.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "store/key_index.h"
#include "store/tests/store_test_support.h"

namespace quelm::testing {
namespace {

// Enough for a fourth level (from 39,365 keys on at the earliest).
constexpr int kLargeKeys = 200000;

// Runs the same operations on the index and on a std::map and compares every result. The map is
// the reference, so it must change exactly when the index reports a change.
class ModelTest : public ::testing::Test, public StoreFixture {
 protected:
  TempDir dir;
  KeyIndex ix;
  std::string path = dir / "MODEL.NDX";
  std::map<std::string, int32_t> model;
  // The fixed seed makes each run repeat the same operations, so a failure can be reproduced. An
  // added or removed draw shifts everything after it.
  std::mt19937 rng{20240601};
  uint8_t k = 36;

  // Draws from the first alphabet characters of kChars, with a length from 1 to max_len. There are
  // 27 characters, so alphabet must not exceed 27. A small alphabet and short keys make repeats
  // frequent.
  std::string RandomKey(int alphabet, int max_len) {
    static const char kChars[] = "AaBbCcDdEeFfGgHh 0123456789";
    std::string key(1 + rng() % max_len, ' ');
    for (char& c : key) c = kChars[rng() % alphabet];
    return key;
  }

  // Flushes first because the checker reads the file, not the cache. The sizes are compared before
  // the walk in step, which would otherwise run past the model's end.
  void CheckFile() {
    FlushKeyIndex(st, ix);
    std::vector<IndexEntry> entries;
    const std::vector<std::string> problems = CheckIndexFile(os, path, k, false, &entries);
    ASSERT_TRUE(problems.empty()) << problems[0];
    ASSERT_EQ(entries.size(), model.size());
    auto it = model.begin();
    for (const IndexEntry& e : entries) {
      ASSERT_EQ(e.Key, it->first);
      ASSERT_EQ(e.RecNo, it->second);
      ++it;
    }
  }

  // Of ten draws, 0-3 insert, 4-6 remove, 7 looks up and 8-9 seek, so trees tend to fill while
  // removals stay common.
  void Batch(int operations, int alphabet, int max_len) {
    for (int op = 0; op < operations; op++) {
      std::string key = RandomKey(alphabet, max_len);
      // The index cuts keys to k characters, so the model must use the cut form. With k = 5 and
      // lengths up to 10, different random keys can become the same one.
      std::string trimmed = key.substr(0, k);
      int32_t rec = static_cast<int32_t>(rng() % 1000000) + 1;
      const int choice = static_cast<int>(rng() % 10);
      if (choice < 4) {
        const bool added = InsertKey(st, ix, rec, key);
        ASSERT_EQ(added, model.count(trimmed) == 0);
        ASSERT_EQ(key, trimmed);
        if (added) model[trimmed] = rec;
      } else if (choice < 7) {
        const bool removed = RemoveKey(st, ix, rec, key);
        auto it = model.find(trimmed);
        ASSERT_EQ(removed, it != model.end());
        if (removed) {
          ASSERT_EQ(rec, it->second);
          model.erase(it);
        }
      } else if (choice < 8) {
        const bool found = LocateKey(st, ix, rec, key);
        auto it = model.find(trimmed);
        ASSERT_EQ(found, it != model.end());
        if (found) {
          ASSERT_EQ(rec, it->second);
        }
        // From a failed search the next entry is the first greater one.
        if (!found) {
          auto next = model.upper_bound(trimmed);
          std::string got;
          int32_t got_rec = 0;
          ASSERT_EQ(ReadNextKey(st, ix, got_rec, got), next != model.end());
          if (next != model.end()) {
            ASSERT_EQ(got, next->first);
          }
        }
      } else {
        // A seek matches lower_bound: the key itself or the first greater one. Draw 8 then steps
        // forward and draw 9 backward.
        const bool found = SeekKey(st, ix, rec, key);
        auto it = model.lower_bound(trimmed);
        ASSERT_EQ(found, it != model.end());
        if (!found) continue;
        ASSERT_EQ(key, it->first);
        ASSERT_EQ(rec, it->second);
        // A few steps each way from there.
        const bool forward = choice == 8;
        std::string got;
        int32_t got_rec = 0;
        for (int step = 0; step < 5; step++) {
          bool more;
          if (forward) {
            ++it;
            more = it != model.end();
            ASSERT_EQ(ReadNextKey(st, ix, got_rec, got), more);
          } else {
            more = it != model.begin();
            if (more) --it;
            ASSERT_EQ(ReadPrevKey(st, ix, got_rec, got), more);
          }
          // After a step past either end the index starts over from the other end, which the map's
          // iterator does not, so the comparison has to stop here.
          if (!more) break;
          ASSERT_EQ(got, it->first);
          ASSERT_EQ(got_rec, it->second);
        }
      }
    }
  }

  void WalkBothWays() {
    std::string key;
    int32_t rec = 0;
    ResetPosition(ix);
    for (auto it = model.begin(); it != model.end(); ++it) {
      ASSERT_TRUE(ReadNextKey(st, ix, rec, key));
      ASSERT_EQ(key, it->first);
    }
    // The failing read is needed, not just checked: it moves the position past the end, so the
    // first ReadPrevKey returns the last key instead of the one before it.
    ASSERT_FALSE(ReadNextKey(st, ix, rec, key));
    for (auto it = model.rbegin(); it != model.rend(); ++it) {
      ASSERT_TRUE(ReadPrevKey(st, ix, rec, key));
      ASSERT_EQ(key, it->first);
    }
    ASSERT_FALSE(ReadPrevKey(st, ix, rec, key));
  }

  void Reopen() {
    CloseKeyIndex(st, ix);
    ASSERT_TRUE(OpenKeyIndex(st, ix, path, k, false));
  }
};

// Repeats the run with 36-byte and 5-byte keys on the same path. The first batch can produce at
// most 4 + 16 = 20 different keys, fewer than a page holds, and later batches widen the choice.
TEST_F(ModelTest, SmallTreesWithManyCollisions) {
  for (uint8_t key_length : {36, 5}) {
    k = key_length;
    model.clear();
    ASSERT_TRUE(CreateKeyIndex(st, ix, path, k, false));
    for (int batch = 0; batch < 30; batch++) {
      // Alphabet and length vary, so the tree grows and shrinks through one,
      // two and three levels.
      Batch(400, 4 + batch % 10, 2 + batch % 9);
      CheckFile();
      if (batch % 7 == 6) {
        Reopen();
        CheckFile();
      }
    }
    WalkBothWays();
    CloseKeyIndex(st, ix);
  }
}

TEST_F(ModelTest, LargeTreePastThreeLevels) {
  ASSERT_TRUE(CreateKeyIndex(st, ix, path, 36, false));
  std::vector<std::string> keys;
  for (int i = 0; i < kLargeKeys; i++) {
    std::string key = RandomKey(27, 20);
    // The key is passed by reference, so the model gets a copy. At most 20 characters long, it is
    // not cut at 36.
    const std::string copy = key;
    if (InsertKey(st, ix, i + 1, key)) {
      model[copy] = i + 1;
      keys.push_back(copy);
    }
  }
  CheckFile();
  // Walk down to the first leaf to see the depth.
  std::string key;
  int32_t rec = 0;
  ResetPosition(ix);
  ASSERT_TRUE(ReadNextKey(st, ix, rec, key));
  // The path runs from the root to the first leaf, so its depth is the number of levels.
  EXPECT_GE(ix.PathDepth, 4);
  Reopen();
  Batch(20000, 27, 20);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size() * 3 / 4; i++) {
    key = keys[i];
    // The batch before may have removed some of these keys, so the model decides whether each
    // removal should succeed. Keys the batch added are not in the list and stay in the tree.
    const bool present = model.erase(keys[i]) == 1;
    ASSERT_EQ(RemoveKey(st, ix, rec, key), present);
  }
  Reopen();
  CheckFile();
  WalkBothWays();
  CloseKeyIndex(st, ix);
}

}  // namespace
}  // namespace quelm::testing
