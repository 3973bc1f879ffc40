// The configuration reader on a file of the fuzzer's bytes.
// Input: a byte with the section's length (low 4 bits), a byte with the key's
// length (low 4 bits), the section, the key, then the file.
#include <algorithm>
#include <string>

#include "common/config.h"
#include "fuzz/fuzz_check.h"
#include "testing/memory_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t section_length = data[0] & 15;
  size_t key_length = data[1] & 15;
  size_t at = 2;
  auto take = [&](size_t n) {
    n = std::min(n, size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  };
  const std::string section = take(section_length);
  const std::string key = take(key_length);

  quelm::testing::MemoryPlatform os;
  const std::string file = "QUELM.CFG";
  os.PutFile(file, data + at, size - at);

  std::string optional;
  const bool found = quelm::ReadOptionalConfigValue(os, file, section, key, &optional);
  std::string value;
  int exit_code = -1;
  try {
    value = quelm::ReadConfigValue(os, file, section, key);
  } catch (const quelm::testing::ProgramExit& e) {
    exit_code = e.code;
  }
  if (found) {
    FUZZ_CHECK(exit_code == -1, "found by one lookup, refused by the other");
    FUZZ_CHECK(value == optional, "the two lookups give different values");
    // A line holds at most 255 characters and the value comes after a "=".
    FUZZ_CHECK(value.size() <= 254, "value longer than a line");
  } else {
    FUZZ_CHECK(exit_code == 10, "missing setting ended with code " + std::to_string(exit_code));
  }
  // Nothing the lookups did may change the file.
  const auto& after = os.FileBytes(file);
  FUZZ_CHECK(after.size() == size - at && std::equal(after.begin(), after.end(), data + at),
             "the lookup changed the file");
  return 0;
}
