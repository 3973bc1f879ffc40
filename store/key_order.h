// The order of an index's keys: unsigned bytes, a shorter key before a longer
// one with the same start, no case folding. With duplicates allowed, equal
// keys order by record number. Every search, step, check and sort of keys
// uses these.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace quelm {

// <0, 0, >0. Eight bytes at a time, since names often share a long start
// ("Caller Number 0001..."), then byte by byte.
inline int CompareKeys(const uint8_t* a, int len_a, const uint8_t* b, int len_b) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the chunks are byte-swapped to compare");
  const int common = len_a < len_b ? len_a : len_b;
  int i = 0;
  for (; i + 8 <= common; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < common; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (len_a != len_b) return len_a < len_b ? -1 : 1;
  return 0;
}

inline int CompareKeys(const std::string& a, const std::string& b) {
  return CompareKeys(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int>(a.size()),
                     reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()));
}

// An entry of an index: its key, then, with duplicates allowed, its record.
inline int CompareEntries(const uint8_t* key_a, int len_a, int32_t rec_a, const uint8_t* key_b,
                          int len_b, int32_t rec_b, bool allow_duplicates) {
  const int keys = CompareKeys(key_a, len_a, key_b, len_b);
  if (keys != 0) return keys;
  if (!allow_duplicates || rec_a == rec_b) return 0;
  return rec_a < rec_b ? -1 : 1;
}

}  // namespace quelm
