// The 61-byte account record; layout in account_rec.h.
#include "store/account_rec.h"

#include <cstdio>
#include <cstring>

#include "common/clock.h"
#include "common/coding.h"

namespace quelm {

namespace {
// Converts an account record between its struct and its fixed 61-byte form, and judges whether a
// record's contents are plausible. Encoding and decoding share the offsets below, so a field moved
// here moves for both. Neither direction applies the soundness rules: a caller decodes first, then
// asks AccountRecIsSound, or AccountRecFault for the reason in words. Both of those rest on
// NameFault and LastUseIsSound, so the verdict and the message cannot disagree.
constexpr int kNameOffset = 0;
constexpr int kLastUseOffset = 37;
constexpr int kDepositedOffset = 53;
constexpr int kWithdrawnOffset = 55;
constexpr int kBalanceOffset = 57;
// The sums being held: 0 + 1 + 36 = 37, 37 + 16 = 53, and below 57 + 4 = 61.
static_assert(kLastUseOffset == kNameOffset + 1 + AccountNameLength && kDepositedOffset == kLastUseOffset + 16);
static_assert(kBalanceOffset + 4 == AccountRecSize);
}  // namespace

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
  // Bytes that no field writer touches come out as 0 instead of the buffer's old content. The
  // caller's buffer must have room for all 61.
  std::memset(out, 0, AccountRecSize);
  EncodeLengthPrefixed(out + kNameOffset, AccountNameLength, rec.Name);
  const StoreDateTime& t = rec.LastUse;
  // This order is the file's order and must match the pointer list in DecodeAccountRec. DayOfWeek,
  // at index 3, lands at 37 + 2 * 3 = 43.
  const uint16_t fields[8] = {t.Year, t.Month, t.Day, t.DayOfWeek,
                              t.Hour, t.Minute, t.Second, t.Hundredths};
  for (int i = 0; i < 8; i++) EncodeFixed16(out + kLastUseOffset + 2 * i, fields[i]);
  EncodeFixedInt16(out + kDepositedOffset, rec.DepositedToday);
  EncodeFixedInt16(out + kWithdrawnOffset, rec.WithdrawnToday);
  EncodeFixedInt32(out + kBalanceOffset, rec.Balance);
}

bool DecodeAccountRec(const uint8_t* bytes, AccountRec* rec) {
  // The name goes first because it is the one step that can fail, before any other field is
  // changed.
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

std::string NameFault(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > AccountNameLength) {
    return "the name has " + std::to_string(name.size()) + " characters; at most 36 fit";
  }
  const size_t zero = name.find('\0');
  // Counted from 1 for the reader: a zero found at index 2 is reported as character 3.
  if (zero != std::string::npos) return "the name holds a byte 0 at character " + std::to_string(zero + 1);
  return "";
}

bool LastUseIsSound(const StoreDateTime& t) {
  const bool never_used = t.Year == 0 && t.Month == 0 && t.Day == 0 && t.DayOfWeek == 0 && t.Hour == 0 &&
                          t.Minute == 0 && t.Second == 0 && t.Hundredths == 0;
  // Must come before the range test, which would refuse year 0.
  if (never_used) return true;
  // DayOfWeek is held to its range only, not compared with the date.
  return t.Year >= 1 && t.Year <= 9999 && DateExists(t.Year, t.Month, t.Day) && t.DayOfWeek <= 6 && t.Hour <= 23 &&
         t.Minute <= 59 && t.Second <= 59 && t.Hundredths <= 99;
}

bool AccountRecIsSound(const AccountRec& rec) { return NameFault(rec.Name).empty() && LastUseIsSound(rec.LastUse); }

std::string AccountRecFault(const AccountRec& rec) {
  std::string fault = NameFault(rec.Name);
  // A name fault hides a bad LastUse; with neither, the empty string is returned.
  if (!fault.empty() || LastUseIsSound(rec.LastUse)) return fault;
  const StoreDateTime& t = rec.LastUse;
  // Eight numbers of up to five digits and 25 fixed characters make at most 65, plus the
  // terminator.
  char when[96];
  snprintf(when, sizeof when, "%04u-%02u-%02u (day %u of the week) %02u:%02u:%02u.%02u", unsigned{t.Year},
           unsigned{t.Month}, unsigned{t.Day}, unsigned{t.DayOfWeek}, unsigned{t.Hour}, unsigned{t.Minute},
           unsigned{t.Second}, unsigned{t.Hundredths});
  return std::string("its last use ") + when + " is no date and time";
}

bool NameFitsKey(const std::string& name, const std::string& key) {
  if (name.size() != key.size()) return false;
  // Most names are the very bytes of their keys.
  if (std::memcmp(name.data(), key.data(), name.size()) == 0) return true;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(key[i]);
    // The letter range matters: '{' (123) and '[' (91) also differ by 32 but do not match.
    if (a != b && !(a >= 'a' && a <= 'z' && a - 32 == b) && !(b >= 'a' && b <= 'z' && b - 32 == a)) return false;
  }
  return true;
}

}  // namespace quelm
