// The account record, 61 bytes, little-endian:
//
//   offset  size  field
//   0       37    Name            length byte (0..36), then 36 character bytes
//   37      16    LastUse         eight unsigned 16-bit numbers: year, month,
//                                 day, day of week (0 = Sunday), hour, minute,
//                                 second, hundredths
//   53      2     DepositedToday  signed: minutes deposited on LastUse's day
//   55      2     WithdrawnToday  signed: minutes withdrawn on LastUse's day
//   57      4     Balance         signed: minutes in the account
//
// The Name is the account's index key. Bytes after the used part of Name are
// written as zeros and never read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quelm {

constexpr int AccountRecSize = 61;
constexpr int AccountNameLength = 36;

struct StoreDateTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t DayOfWeek = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Hundredths = 0;
};

struct AccountRec {
  std::string Name;  // at most 36 characters
  StoreDateTime LastUse;
  int16_t DepositedToday = 0;
  int16_t WithdrawnToday = 0;
  int32_t Balance = 0;
};

// The clock's date and time as LastUse holds it.
StoreDateTime StoreDateTimeFrom(const LocalDateTime& now);

// Writes the 61 bytes. A Name longer than 36 characters is cut to 36.
void EncodeAccountRec(const AccountRec& rec, uint8_t* out);

// Reads the 61 bytes; false (rec untouched) when the name's length byte is
// above 36, which no account record has.
bool DecodeAccountRec(const uint8_t* bytes, AccountRec* rec);

// A record is sound when the programs could have written it; import, repair
// and the check hold to this one rule. A Name is 1 to 36 bytes, any byte but
// 0: the BBS passes control characters in callers' names and the tools take
// them. A LastUse is a moment on the calendar (years 1 to 9999, as an import
// takes them; the day of the week 0 to 6), or all eight numbers 0 for an
// account never used. A free record's link or a stray write fails.
bool AccountRecIsSound(const AccountRec& rec);
bool LastUseIsSound(const StoreDateTime& when);

// Why the name or the record is not sound, for a message; "" when it is.
std::string NameFault(const std::string& name);
std::string AccountRecFault(const AccountRec& rec);

// A key names its caller's account: the record's Name is the key, or differs
// from it in the letter case of A to Z only.
bool NameFitsKey(const std::string& name, const std::string& key);

}  // namespace quelm
