// A table of small damages, each against one rule of the index's checks or
// the rebuild's refusal, run through the built door, purge, editor and
// qmtool: each program ends with the fatal error 1006 and its exit code,
// logs it where it has a log, and leaves the pair byte for byte as it was;
// `qmtool check` reports each.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "common/coding.h"
#include "stress/damage/damage_site.h"

namespace quelm::damage {
namespace {

struct Damage {
  const char* what;
  // Changes the sound pair; caller receives a name whose lookup meets the damage.
  std::function<void(Pair& pair, std::string* caller)> make;
  std::set<Program> programs;  // those the damage stops
};

std::string KeyBytes(const std::string& key) { return std::string(1, static_cast<char>(key.size())) + key; }

TEST(DamageThroughThePrograms, EachEndsWithError1006AndTheFilesAsTheyWere) {
  const char* bin = getenv("QUELM_BIN");
  ASSERT_NE(bin, nullptr);
  const IndexShape shape = ShapeOf(SoundPair().ndx);
  ASSERT_GE(shape.left_count, 26);
  ASSERT_GE(shape.right_count, 26);
  const std::set<Program> all(std::begin(kPrograms), std::end(kPrograms));
  const Damage damages[] = {
      {"a root page with no items",
       [&](Pair& p, std::string* caller) {
         p.ndx[shape.root] = 0;
         *caller = AccountName(100);
       },
       all},
      {"a leaf's item count lowered from 26 to 20",
       [&](Pair& p, std::string* caller) {
         p.ndx[shape.left_leaf] = 20;
         *caller = AccountName(3);
       },
       all},
      {"two items of a leaf swapped",
       [&](Pair& p, std::string* caller) {
         const std::string first = p.ndx.substr(ItemAt(shape.left_leaf, 1), kItemSize);
         p.ndx.replace(ItemAt(shape.left_leaf, 1), kItemSize, p.ndx.substr(ItemAt(shape.left_leaf, 2), kItemSize));
         p.ndx.replace(ItemAt(shape.left_leaf, 2), kItemSize, first);
         *caller = AccountName(3);
       },
       all},
      {"a leaf key below the parent's key that bounds it",
       [&](Pair& p, std::string* caller) {
         p.ndx.replace(ItemAt(shape.right_leaf, 1) + kItemKeyAt, 11, KeyBytes(AccountName(0)));
         *caller = KeyAt(p.ndx, shape.right_leaf, 5);
       },
       all},
      {"a root that lost its last items",
       [&](Pair& p, std::string* caller) {
         p.ndx[shape.root] = 2;
         *caller = AccountName(kAccounts - 1);
       },
       all},
      {"the root moved onto a leaf",
       [&](Pair& p, std::string* caller) {
         EncodeFixedInt32(reinterpret_cast<uint8_t*>(&p.ndx[kRootPageAt]), static_cast<int32_t>(shape.left_leaf / kPage));
         *caller = AccountName(3);
       },
       all},
      {"a key naming the record of another account",
       [&](Pair& p, std::string* caller) {
         const int32_t other = DecodeFixedInt32(reinterpret_cast<const uint8_t*>(p.ndx.data()) + ItemAt(shape.right_leaf, 5));
         EncodeFixedInt32(reinterpret_cast<uint8_t*>(&p.ndx[ItemAt(shape.left_leaf, 3)]), other);
         *caller = KeyAt(p.ndx, shape.left_leaf, 3);
       },
       all},
      // Only a rebuild copies every account: the door and the list see a
      // pair whose index lacks one key but is otherwise sound.
      {"a record in use that no key names",
       [&](Pair& p, std::string* caller) {
         uint8_t bytes[AccountRecSize];
         AccountRec rec;
         rec.Name = "Caller lost";
         rec.LastUse = {2024, 1, 2, 2, 0, 0, 0, 0};
         EncodeAccountRec(rec, bytes);
         p.dat.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
         *caller = AccountName(4);
       },
       {Program::kPurge, Program::kEditor}},
  };

  DamageSite site(bin);
  for (const Damage& d : damages) {
    Pair damaged = SoundPair();
    std::string caller;
    d.make(damaged, &caller);
    // What stops a program, the check reports.
    site.WritePair(damaged);
    const load::ProgramRun check =
        load::RunProgram(site.site(), "qmtool", {"check", "--data", site.site().dir + "/"});
    EXPECT_EQ(check.code, 1) << d.what << "\n" << check.out << check.err;
    EXPECT_TRUE(site.ReadPair() == damaged) << d.what << ", qmtool check";
    for (Program p : kPrograms) {
      if (d.programs.count(p) == 0) continue;
      site.WritePair(damaged);
      // The purge erases nothing, so that an untouched pair is the only
      // right outcome of a refused rebuild too.
      const Outcome o = site.Run(p, caller, false);
      const std::string where = std::string(d.what) + ", " + ProgramName(p);
      EXPECT_EQ(o.code, FatalExitCode(p)) << where << "\n" << o.out << o.err;
      if (p == Program::kList) {
        EXPECT_NE(o.err.find("store error 1006"), std::string::npos) << where << ": " << o.err;
      } else {
        EXPECT_EQ(o.store_error, 1006) << where;
        EXPECT_NE(o.log.find("Record Store Error 1006: "), std::string::npos) << where << ": " << o.log;
      }
      EXPECT_TRUE(site.ReadPair() == damaged) << where;
    }
  }
}

}  // namespace
}  // namespace quelm::damage
