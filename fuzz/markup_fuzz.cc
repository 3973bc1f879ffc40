// RenderMarkup on any text in any mode byte.
// Input: the mode byte, then the text.
#include <string>

#include "door/terminal/markup.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const quelm::DisplayMode mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string out = quelm::RenderMarkup(text, mode);
  FUZZ_CHECK(out.size() <= quelm::kMaxText, "rendering longer than 255");
  // Only the first 255 characters are the text; without a "[" among them
  // every character is plain.
  const std::string head = quelm::CutText(text, quelm::kMaxText);
  if (head.find('[') == std::string::npos) FUZZ_CHECK(out == head, "plain text changed by the renderer");
  // The renderer is pure.
  FUZZ_CHECK(quelm::RenderMarkup(text, mode) == out, "two renderings differ");
  for (quelm::DisplayMode m = 0; m <= 4; ++m) {
    FUZZ_CHECK(quelm::RenderMarkup(text, m).size() <= quelm::kMaxText, "rendering longer than 255");
  }
  if (mode == quelm::kPlainMode) {
    // Plain mode adds no escape or AVATAR bytes of its own.
    size_t escapes_in = 0, escapes_out = 0;
    for (char c : head) escapes_in += c == 27 || c == 22;
    for (char c : out) escapes_out += c == 27 || c == 22;
    FUZZ_CHECK(escapes_out <= escapes_in, "plain mode sent terminal codes");
  }
  return 0;
}
