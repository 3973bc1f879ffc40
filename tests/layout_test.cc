// Every include of the source tree points down the floors of the layout: a
// program uses the subsystems, the support and the ground; a subsystem the
// floors below it (the kit also the store, whose error box and rebuild it
// draws); the support the ground. A room's tests and benchmarks use their
// room, the floors below it and testing/; testing/, stress/ and fuzz/ use
// the rooms, and nothing uses stress/, fuzz/ or another room's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace quelm {
namespace {

namespace fs = std::filesystem;

struct Room {
  const char* path;
  int floor;  // 4 programs, 3 subsystems, 2 support, 1 ground, 0 beside
};

// The longer path first, so that door/terminal is not taken for door.
const Room kRooms[] = {
    {"door/terminal", 3}, {"door", 4}, {"editor", 4},  {"purge", 4},   {"tools", 4},
    {"kit", 3},           {"store", 3}, {"common", 2}, {"platform", 1}, {"testing", 0},
    {"stress", 0},        {"fuzz", 0},  {"tests", 0},
};

const Room* RoomOf(const std::string& path) {
  for (const Room& r : kRooms) {
    const std::string p = r.path;
    if (path.compare(0, p.size() + 1, p + "/") == 0) return &r;
  }
  return nullptr;
}

bool InTests(const std::string& path) {
  return path.find("/tests/") != std::string::npos || path.find("/bench/") != std::string::npos;
}

// Why the include breaks the layout; empty when it does not.
std::string Breach(const std::string& from, const std::string& to) {
  const Room* a = RoomOf(from);
  const Room* b = RoomOf(to);
  if (a == nullptr || b == nullptr) return "";
  const std::string room_a = a->path, room_b = b->path;
  if (to.find("/tests/") != std::string::npos && fs::path(to).parent_path() != fs::path(from).parent_path() &&
      !(room_a == room_b && InTests(from))) {
    return "another room's tests";
  }
  if (room_a == room_b) return "";
  if (room_b == "stress" || room_b == "fuzz" || room_b == "tests") return "nothing uses " + room_b + "/";
  if (a->floor == 0) return "";
  if (b->floor == 0) return InTests(from) && room_b == "testing" ? "" : "code uses " + room_b + "/";
  if (room_a == "kit" && room_b == "store") return "";
  if (b->floor >= a->floor) return "not a floor down";
  return "";
}

TEST(LayoutTest, EveryIncludePointsDownTheFloors) {
  const fs::path root = QUELM_SOURCE_DIR;
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> breaches;
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name[0] == '.' || name.compare(0, 5, "build") == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
    const std::string from = fs::relative(it->path(), root).generic_string();
    ++files;
    std::ifstream in(it->path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string why = Breach(from, m[1].str());
      if (!why.empty()) breaches.push_back(from + ":" + std::to_string(n) + " includes " + m[1].str() + ": " + why);
    }
  }
  EXPECT_GT(files, 100) << "the source tree is not at " << root;
  for (const std::string& b : breaches) ADD_FAILURE() << b;
}

// The rules themselves, on includes the tree must never have.
TEST(LayoutTest, IncludesThatBreakTheLayout) {
  struct Case { const char* from; const char* to; bool breach; };
  const Case kCases[] = {
      {"door/run.cc", "door/terminal/markup.h", false},
      {"door/terminal/markup.cc", "door/run.h", true},
      {"common/clock.cc", "store/store.h", true},
      {"platform/platform.cc", "common/exit.h", true},
      {"kit/error_box.h", "store/store.h", false},
      {"store/store.h", "kit/screen.h", true},
      {"editor/main.cc", "purge/purge_run.h", true},
      {"tools/names.cc", "platform/screen/cp437.h", false},
      {"door/run.cc", "testing/fake_platform.h", true},
      {"kit/tests/box_test.cc", "testing/fake_platform.h", false},
      {"kit/tests/box_test.cc", "door/run.h", true},
      {"editor/tests/browser_fixture.h", "kit/tests/kit_test_support.h", true},
      {"door/bench/door_run_bench.cc", "door/tests/door_fixture.h", false},
      {"fuzz/bank_files_fuzz.cc", "purge/purge_run.h", false},
      {"testing/ledger.cc", "stress/load/programs.h", true},
      {"stress/damage/damage_site.h", "stress/load/programs.h", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(!Breach(c.from, c.to).empty(), c.breach) << c.from << " -> " << c.to;
}

}  // namespace
}  // namespace quelm
