// Record 0 of every record file, its header (all numbers little-endian):
//
//   offset  size   field
//   0       4      FreeHead      record freed most recently; -1 when none
//   4       4      FreeCount     records in the free chain
//   8       4      RootPage      0 in a data file; the B-tree root in an index
//   12      2      RecordLength  L
//   14      L-14   zeros
//
// A free record holds the number of the next free record in its bytes 0-3,
// -1 at the end of the chain. A sound chain starts at FreeHead, has every
// link inside the file (records 1 to RecordCount - 1), reaches no record
// twice and holds FreeCount records.
#pragma once

#include <cstdint>

#include "common/coding.h"

namespace quelm {

constexpr int RecordFileHeaderSize = 14;
constexpr int kFreeHeadAt = 0;
constexpr int kFreeCountAt = 4;
constexpr int kRootPageAt = 8;
constexpr int kRecordLengthAt = 12;
constexpr int32_t kEndOfFreeChain = -1;

struct RecordFileHeader {
  int32_t FreeHead = kEndOfFreeChain;
  int32_t FreeCount = 0;
  int32_t RootPage = 0;
  uint16_t RecordLength = 0;
};

// The first RecordFileHeaderSize bytes of record 0.
inline void EncodeRecordFileHeader(const RecordFileHeader& h, uint8_t* out) {
  EncodeFixedInt32(out + kFreeHeadAt, h.FreeHead);
  EncodeFixedInt32(out + kFreeCountAt, h.FreeCount);
  EncodeFixedInt32(out + kRootPageAt, h.RootPage);
  EncodeFixed16(out + kRecordLengthAt, h.RecordLength);
}

inline RecordFileHeader DecodeRecordFileHeader(const uint8_t* bytes) {
  RecordFileHeader h;
  h.FreeHead = DecodeFixedInt32(bytes + kFreeHeadAt);
  h.FreeCount = DecodeFixedInt32(bytes + kFreeCountAt);
  h.RootPage = DecodeFixedInt32(bytes + kRootPageAt);
  h.RecordLength = DecodeFixed16(bytes + kRecordLengthAt);
  return h;
}

inline int32_t DecodeFreeLink(const uint8_t* record) { return DecodeFixedInt32(record); }
inline void EncodeFreeLink(uint8_t* record, int32_t next) { EncodeFixedInt32(record, next); }

// A record after the header: what a free-chain link, a page number or a
// key's record number may name.
inline bool RecordInFile(int32_t record_no, int32_t record_count) {
  return record_no >= 1 && record_no < record_count;
}

// The first rule of the free chain a walk finds broken.
enum class FreeChainFault {
  kNone,
  kLinkOutside,   // a link outside the file
  kLoop,          // a record reached twice
  kUnreadable,    // a link that cannot be read
  kCountDiffers,  // an end after another number of records than FreeCount
};

struct FreeChainWalk {
  FreeChainFault fault = FreeChainFault::kNone;
  int32_t from = 0;  // the record whose link broke the rule; 0 for FreeHead
  int32_t link = kEndOfFreeChain;  // that link
  int32_t length = 0;              // records of the chain walked
};

// One step of a walk of a chain of a file of record_count records: the
// record walk.link taken into the chain and its link read. False when the
// walk stops instead: at the chain's end (walk.link is kEndOfFreeChain) or
// at the first broken rule (walk.fault). read_link(record_no, &next) reads a
// link (false: it cannot); mark(record_no) takes a record into the chain
// (false: taken already, a loop).
template <typename ReadLink, typename Mark>
bool StepFreeChain(FreeChainWalk& walk, int32_t record_count, ReadLink&& read_link, Mark&& mark) {
  if (walk.link == kEndOfFreeChain || walk.fault != FreeChainFault::kNone) return false;
  if (!RecordInFile(walk.link, record_count)) {
    walk.fault = FreeChainFault::kLinkOutside;
    return false;
  }
  if (!mark(walk.link)) {
    walk.fault = FreeChainFault::kLoop;
    return false;
  }
  int32_t next = kEndOfFreeChain;
  if (!read_link(walk.link, &next)) {
    walk.fault = FreeChainFault::kUnreadable;
    return false;
  }
  walk.length++;
  walk.from = walk.link;
  walk.link = next;
  return true;
}

// The count's rule at a walk's end: FreeCount records.
inline void EndFreeChain(FreeChainWalk& walk, int32_t free_count) {
  if (walk.fault == FreeChainFault::kNone && walk.length != free_count) {
    walk.fault = FreeChainFault::kCountDiffers;
  }
}

// Walks a chain from head to its end, stopping at the first broken rule.
template <typename ReadLink, typename Mark>
FreeChainWalk WalkFreeChain(int32_t head, int32_t free_count, int32_t record_count,
                            ReadLink&& read_link, Mark&& mark) {
  FreeChainWalk walk;
  walk.link = head;
  while (StepFreeChain(walk, record_count, read_link, mark)) {
  }
  EndFreeChain(walk, free_count);
  return walk;
}

}  // namespace quelm
