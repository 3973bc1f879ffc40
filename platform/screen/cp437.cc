/*
 * Translates between code page 437 bytes and Unicode through two tables, one for bytes below 32
 * and one for those from 128 up. The functions that write UTF-8 look a byte up with Cp437ToUnicode
 * and encode it with AppendUtf8; they differ in which bytes they leave alone. Utf8ToCp437 goes the
 * other way by decoding a sequence and searching the tables. No state is kept between calls.
 */
#include "platform/screen/cp437.h"

namespace quelm::screen {
namespace {

// Indexed by the byte itself. Entry 0 is an ordinary space, so a reverse search has to skip it.
const char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by the byte minus 128; the number after a row is the byte of its first entry.
const char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes at most three bytes, enough for the 16-bit table values; anything above 0xFFFF would come
// out wrong. 0x2500 gives E2 94 80.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Bytes from first up as UTF-8, the ones below first unchanged.
std::string ToUtf8From(const std::string& text, uint8_t first) {
  // Most lines are plain ASCII, which reads the same in UTF-8: 32 to 126
  // stand for themselves, and bytes below first stay as they are.
  bool plain = true;
  for (char c : text) {
    // 127 leaves the shortcut because it needs its glyph when first is 32. When first is 128 the
    // loop below copies it unchanged.
    if (static_cast<uint8_t>(c) >= 127) {
      plain = false;
      break;
    }
  }
  if (plain) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < first) {
      out += c;
    } else {
      AppendUtf8(Cp437ToUnicode(b), &out);
    }
  }
  return out;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte == 127) return 0x2302;
  if (byte < 128) return byte;
  return kHigh[byte - 128];
}

bool UnicodeToCp437(char32_t c, uint8_t* byte) {
  // 127 is left out because that byte shows as 0x2302, not U+007F. Control characters and the low
  // glyphs also end in false, with *byte untouched, so Utf8ToCp437 handles them itself.
  if (c >= 32 && c < 127) {
    *byte = static_cast<uint8_t>(c);
    return true;
  }
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == c) {
      *byte = static_cast<uint8_t>(128 + i);
      return true;
    }
  }
  return false;
}

std::string Cp437ToUtf8(const std::string& text) { return ToUtf8From(text, 32); }

std::string Cp437HighToUtf8(const std::string& text) { return ToUtf8From(text, 128); }

std::string Cp437WithoutControls(const std::string& text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    const bool control = (b < 32 && b != '\r' && b != '\n' && b != '\b') || b == 127;
    if (utf8) {
      if (control || b >= 128) {
        AppendUtf8(Cp437ToUnicode(b), &out);
      } else {
        out += c;
      }
    } else {
      // The condition groups as control or the 128 to 159 range, and either one gives the question
      // mark.
      out += control || (b >= 128 && b < 160) ? '?' : c;
    }
  }
  return out;
}

std::string Cp437TextToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), &out);
  return out;
}

// On false, *out holds the part converted so far; *unknown is written only then.
bool Utf8ToCp437(const std::string& text, std::string* out, std::string* unknown) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07;
    }
    // Length stays 0 for a byte that cannot start a sequence, such as 0x80. The bound keeps the
    // loop from reading past a sequence cut off at the end of the text.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      // Each continuation byte adds six bits: E2 94 80 starts as 2, becomes 0x94, then 0x2500,
      // which is byte 196.
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no UTF-8 either.
    if (valid && ((length == 2 && c < 0x80) || (length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
                  (length == 4 && (c < 0x10000 || c > 0x10FFFF)))) {
      valid = false;
    }
    // Only the lead byte is consumed, so the next byte gets its own chance to start a sequence.
    if (!valid) {
      *out += text[i++];
      continue;
    }
    // Final for ASCII, controls included; for larger values the cut-off cast is overwritten before
    // use.
    uint8_t byte = static_cast<uint8_t>(c);
    bool known = c < 0x80 || UnicodeToCp437(c, &byte);
    for (int low = 1; !known && low < 32; ++low) {
      if (kLow[low] == c) {
        byte = static_cast<uint8_t>(low);
        known = true;
      }
    }
    if (!known && c == 0x2302) {
      byte = 127;
      known = true;
    }
    if (!known) {
      *unknown = text.substr(i, length);
      return false;
    }
    *out += static_cast<char>(byte);
    i += length;
  }
  return true;
}

std::string Cp437ToAscii(const std::string& text) {
  std::string out;
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    char32_t u = Cp437ToUnicode(b);
    // Tested before the glyph, so control characters pass through as they are.
    if (b < 128) {
      out += c;
    } else if (u == 0x2500 || u == 0x2550) {
      out += '-';
    } else if (u == 0x2502 || u == 0x2551) {
      out += '|';
    } else if (u >= 0x2500 && u <= 0x256C) {
      // The plain lines were taken above, leaving corners, tees and crossings: 205 gives a minus,
      // 201 a plus. Block 219 is 0x2588, past the range, and becomes a question mark.
      out += '+';
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace quelm::screen
