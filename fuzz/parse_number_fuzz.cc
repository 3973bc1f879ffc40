// ParseNumber against a model written straight from its rules.
#include <string>

#include "common/helpers.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Expected {
  bool ok = false;
  int32_t value = 0;
};

// Spaces, one optional sign, then decimal digits or '$' with hex digits, which must run to the
// very end: a trailing space or a second sign is refused.
Expected Model(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  size_t digits = 0;
  if (i < s.size() && s[i] == '$') {
    for (++i; i < s.size(); ++i, ++digits) {
      char c = s[i];
      int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return {};
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
      // Checked after each digit, so the 64-bit magnitude cannot overflow. Hex may fill all 32
      // bits: $FFFFFFFF is accepted and becomes -1.
      if (magnitude > 0xFFFFFFFFull) return {};
    }
  } else {
    for (; i < s.size(); ++i, ++digits) {
      if (s[i] < '0' || s[i] > '9') return {};
      magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
      // The limit holds before the sign is applied: -2147483648 is refused, while -$80000000 gives
      // that value.
      if (magnitude > 2147483647ull) return {};
    }
  }
  // An empty text, a lone sign and a lone '$' end here.
  if (digits == 0) return {};
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return {true, static_cast<int32_t>(bits)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Start values that neither outcome allows: success requires position 0 and failure requires
  // value 0, so an output left unwritten shows up.
  int32_t value = 12345;
  int position = -7;
  const bool ok = quelm::ParseNumber(text, &value, &position);
  const Expected want = Model(text);
  FUZZ_CHECK(ok == want.ok, "accepted or refused wrongly: \"" + text + "\"");
  if (ok) {
    FUZZ_CHECK(value == want.value, "wrong value " + std::to_string(value) + " for \"" + text + "\"");
    FUZZ_CHECK(position == 0, "error position set on success");
  } else {
    FUZZ_CHECK(value == 0, "value not 0 on failure");
    // Positions count from 1, and one past the end is allowed; for an empty text only 1 passes.
    FUZZ_CHECK(position >= 1 && static_cast<size_t>(position) <= text.size() + 1,
               "error position " + std::to_string(position) + " outside the text");
  }
  // Without the position the answer is the same.
  int32_t again = 0;
  FUZZ_CHECK(quelm::ParseNumber(text, &again) == ok && again == value, "answer depends on position pointer");
  return 0;
}
