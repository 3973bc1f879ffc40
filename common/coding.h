// Fixed-width little-endian numbers and length-prefixed texts at byte
// offsets: every file format of the system goes through these, never through
// a cast of a buffer to a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quelm {

inline uint16_t DecodeFixed16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t DecodeFixed64(const uint8_t* p) {
  return static_cast<uint64_t>(DecodeFixed32(p)) |
         (static_cast<uint64_t>(DecodeFixed32(p + 4)) << 32);
}

// Two's complement.
inline int16_t DecodeFixedInt16(const uint8_t* p) { return static_cast<int16_t>(DecodeFixed16(p)); }
inline int32_t DecodeFixedInt32(const uint8_t* p) { return static_cast<int32_t>(DecodeFixed32(p)); }

inline void EncodeFixed16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void EncodeFixed32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void EncodeFixed64(uint8_t* p, uint64_t v) {
  EncodeFixed32(p, static_cast<uint32_t>(v));
  EncodeFixed32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void EncodeFixedInt16(uint8_t* p, int16_t v) { EncodeFixed16(p, static_cast<uint16_t>(v)); }
inline void EncodeFixedInt32(uint8_t* p, int32_t v) { EncodeFixed32(p, static_cast<uint32_t>(v)); }

// A length-prefixed text: a length byte, then room for `capacity` bytes.
// False, *out untouched, when the length byte exceeds the room.
inline bool DecodeLengthPrefixed(const uint8_t* p, size_t capacity, std::string* out) {
  if (p[0] > capacity) return false;
  out->assign(reinterpret_cast<const char*>(p + 1), p[0]);
  return true;
}

// Writes text cut to `capacity` bytes; the rest of the room is left as it is.
inline void EncodeLengthPrefixed(uint8_t* p, size_t capacity, const std::string& text) {
  const size_t len = text.size() < capacity ? text.size() : capacity;
  p[0] = static_cast<uint8_t>(len);
  std::memcpy(p + 1, text.data(), len);
}

}  // namespace quelm
