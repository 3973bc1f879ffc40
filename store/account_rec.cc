// The 61-byte account record; layout in account_rec.h.
#include "store/account_rec.h"

#include <cstring>

#include "common/coding.h"

namespace quelm {

namespace {
constexpr int kNameOffset = 0;
constexpr int kLastUseOffset = 37;
constexpr int kDepositedOffset = 53;
constexpr int kWithdrawnOffset = 55;
constexpr int kBalanceOffset = 57;
// The length byte and 36 characters end at 0 + 1 + 36 = 37, eight 2-byte numbers end at 37 + 16 =
// 53, and Balance ends at 57 + 4 = 61.
static_assert(kLastUseOffset == kNameOffset + 1 + AccountNameLength && kDepositedOffset == kLastUseOffset + 16);
static_assert(kBalanceOffset + 4 == AccountRecSize);
}  // namespace

// Values are copied unconverted, so day_of_week must already count from 0 = Sunday.
StoreDateTime StoreDateTimeFrom(const LocalDateTime& now) {
  StoreDateTime stamp;
  stamp.Year = static_cast<uint16_t>(now.year);
  stamp.Month = static_cast<uint16_t>(now.month);
  stamp.Day = static_cast<uint16_t>(now.day);
  stamp.DayOfWeek = static_cast<uint16_t>(now.day_of_week);
  stamp.Hour = static_cast<uint16_t>(now.hour);
  stamp.Minute = static_cast<uint16_t>(now.minute);
  stamp.Second = static_cast<uint16_t>(now.second);
  stamp.Hundredths = static_cast<uint16_t>(now.hundredths);
  return stamp;
}

void EncodeAccountRec(const AccountRec& rec, uint8_t* out) {
  // Callers may pass an uninitialised buffer; clearing it keeps stray memory out of the file after
  // a short name.
  std::memset(out, 0, AccountRecSize);
  EncodeLengthPrefixed(out + kNameOffset, AccountNameLength, rec.Name);
  const StoreDateTime& t = rec.LastUse;
  // This order is the file format and must match the list in DecodeAccountRec: DayOfWeek, at i =
  // 3, lands at 37 + 6 = 43.
  const uint16_t fields[8] = {t.Year, t.Month, t.Day, t.DayOfWeek,
                              t.Hour, t.Minute, t.Second, t.Hundredths};
  for (int i = 0; i < 8; i++) EncodeFixed16(out + kLastUseOffset + 2 * i, fields[i]);
  EncodeFixedInt16(out + kDepositedOffset, rec.DepositedToday);
  EncodeFixedInt16(out + kWithdrawnOffset, rec.WithdrawnToday);
  EncodeFixedInt32(out + kBalanceOffset, rec.Balance);
}

bool DecodeAccountRec(const uint8_t* bytes, AccountRec* rec) {
  // The name is the only part that can be refused, so it goes first; the numbers below are taken
  // as they come, even a month of 13.
  if (!DecodeLengthPrefixed(bytes + kNameOffset, AccountNameLength, &rec->Name)) return false;
  StoreDateTime& t = rec->LastUse;
  uint16_t* fields[8] = {&t.Year, &t.Month, &t.Day, &t.DayOfWeek,
                         &t.Hour, &t.Minute, &t.Second, &t.Hundredths};
  for (int i = 0; i < 8; i++) *fields[i] = DecodeFixed16(bytes + kLastUseOffset + 2 * i);
  rec->DepositedToday = DecodeFixedInt16(bytes + kDepositedOffset);
  rec->WithdrawnToday = DecodeFixedInt16(bytes + kWithdrawnOffset);
  rec->Balance = DecodeFixedInt32(bytes + kBalanceOffset);
  return true;
}

bool NameFitsKey(const std::string& name, const std::string& key) {
  if (name.size() != key.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(key[i]);
    // 'a' (97) matches 'A' (65), but '{' (123) does not match '[' (91) although they too lie 32
    // apart: the range tests admit letters only. Bytes above 127 must be equal.
    if (a != b && !(a >= 'a' && a <= 'z' && a - 32 == b) && !(b >= 'a' && b <= 'z' && b - 32 == a)) return false;
  }
  return true;
}

}  // namespace quelm
