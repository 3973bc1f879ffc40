// The host BBS's last-user record, "Lastus" + task + ".Dat", record 0 of a
// file of 1083-byte records, little-endian:
//
//   offset  size  field
//   0       36    UserName, ended by a NUL (the caller's name: at most 35 bytes)
//   138     1     Privilege
//   139     1     MenuStyleBits
//   141     1     LanguageNumber
//   146     2     DisplayFlags: 0x0020 ANSI, 0x0100 AVATAR, 0x0200 plain text
//   156     2     DepositTally, grows by every deposit (16-bit wrap)
//   172     1     ScreenWidth
//   200     4     DepositTallyLong, grows by every deposit
//   250     2     PromptFlags: bit 0 single-key answers, bit 4 time left in prompts
//   1024    2     LineSpeed in bit/s; 0 = local call
//   1026    1     PortNumber
//   1030    2     CallMinutes (16-bit wrap)
//   1036    4     CallEndTime, signed seconds since 1970 UTC
//
// Every other byte belongs to the BBS and goes back exactly as it was read.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/coding.h"
#include "platform/platform.h"

namespace quelm {

inline constexpr size_t kHostUserRecSize = 1083;
inline constexpr uint8_t kLocalPort = 255;

// DisplayFlags bits.
inline constexpr uint16_t kDisplayAnsi = 0x0020;
inline constexpr uint16_t kDisplayAvatar = 0x0100;
inline constexpr uint16_t kDisplayPlain = 0x0200;

struct HostUserRec {
  // Offsets of the fields in the layout above.
  static constexpr size_t kUserNameAt = 0;
  static constexpr size_t kUserNameSize = 36;
  // The longest caller's name: the field ends with a NUL.
  static constexpr size_t kLongestUserName = kUserNameSize - 1;
  static constexpr size_t kPrivilegeAt = 138;
  static constexpr size_t kMenuStyleBitsAt = 139;
  static constexpr size_t kLanguageNumberAt = 141;
  static constexpr size_t kDisplayFlagsAt = 146;
  static constexpr size_t kDepositTallyAt = 156;
  static constexpr size_t kScreenWidthAt = 172;
  static constexpr size_t kDepositTallyLongAt = 200;
  static constexpr size_t kPromptFlagsAt = 250;
  static constexpr size_t kLineSpeedAt = 1024;
  static constexpr size_t kPortNumberAt = 1026;
  static constexpr size_t kCallMinutesAt = 1030;
  static constexpr size_t kCallEndTimeAt = 1036;

  std::array<uint8_t, kHostUserRecSize> bytes{};

  // Derived at the read, and by DeriveHostUserValues after the setters.
  std::string caller_name;  // UserName up to its first NUL, at most 35 bytes
  uint8_t port = kLocalPort;  // 255 when LineSpeed is 0, else PortNumber

  uint8_t Privilege() const { return bytes[kPrivilegeAt]; }
  uint8_t MenuStyleBits() const { return bytes[kMenuStyleBitsAt]; }
  uint8_t LanguageNumber() const { return bytes[kLanguageNumberAt]; }
  uint16_t DisplayFlags() const { return DecodeFixed16(&bytes[kDisplayFlagsAt]); }
  uint16_t DepositTally() const { return DecodeFixed16(&bytes[kDepositTallyAt]); }
  uint8_t ScreenWidth() const { return bytes[kScreenWidthAt]; }
  uint32_t DepositTallyLong() const { return DecodeFixed32(&bytes[kDepositTallyLongAt]); }
  uint16_t PromptFlags() const { return DecodeFixed16(&bytes[kPromptFlagsAt]); }
  uint16_t LineSpeed() const { return DecodeFixed16(&bytes[kLineSpeedAt]); }
  uint8_t PortNumber() const { return bytes[kPortNumberAt]; }
  uint16_t CallMinutes() const { return DecodeFixed16(&bytes[kCallMinutesAt]); }
  int32_t CallEndTime() const { return static_cast<int32_t>(DecodeFixed32(&bytes[kCallEndTimeAt])); }

  // UserName: the first 35 bytes of name, then NULs to the field's end.
  void SetUserName(const std::string& name);
  void SetPrivilege(uint8_t v) { bytes[kPrivilegeAt] = v; }
  void SetMenuStyleBits(uint8_t v) { bytes[kMenuStyleBitsAt] = v; }
  void SetLanguageNumber(uint8_t v) { bytes[kLanguageNumberAt] = v; }
  void SetDisplayFlags(uint16_t v) { EncodeFixed16(&bytes[kDisplayFlagsAt], v); }
  void SetDepositTally(uint16_t v) { EncodeFixed16(&bytes[kDepositTallyAt], v); }
  void SetScreenWidth(uint8_t v) { bytes[kScreenWidthAt] = v; }
  void SetDepositTallyLong(uint32_t v) { EncodeFixed32(&bytes[kDepositTallyLongAt], v); }
  void SetPromptFlags(uint16_t v) { EncodeFixed16(&bytes[kPromptFlagsAt], v); }
  void SetLineSpeed(uint16_t v) { EncodeFixed16(&bytes[kLineSpeedAt], v); }
  void SetPortNumber(uint8_t v) { bytes[kPortNumberAt] = v; }
  void SetCallMinutes(uint16_t v) { EncodeFixed16(&bytes[kCallMinutesAt], v); }
  void SetCallEndTime(int32_t v) { EncodeFixed32(&bytes[kCallEndTimeAt], static_cast<uint32_t>(v)); }

  // The record as the file holds it.
  std::string Encoded() const { return std::string(bytes.begin(), bytes.end()); }
};

// The keys of the privilege classes in "MaxDeposit" and "MaxWithdraw",
// indexed by Privilege div 16.
extern const std::array<const char*, 15> PrivilegeNames;

// The key of a privilege level. Levels 240 to 255 have no class and use the
// empty key, as the unnamed classes do.
std::string PrivilegeKey(uint8_t privilege);

// The caller's display mode from DisplayFlags: 1 plain text, 2 ANSI, 3
// AVATAR. The plain bit wins over AVATAR, AVATAR over ANSI; no bit is plain.
uint8_t DisplayModeOf(uint16_t display_flags);

// path + "Lastus" + TwoDigits(task) + ".Dat", nothing inserted after path.
std::string HostUserFileName(const std::string& path, uint8_t task);

// Sets caller_name and port from the bytes.
void DeriveHostUserValues(HostUserRec* rec);

// Reads record 0 of a last-user file into *rec and derives the name and
// port, never ending the program. got below a record's size: the file is short.
struct HostUserLoad {
  int open_error = 0;
  int read_error = 0;
  size_t got = 0;
};
HostUserLoad LoadHostUserRec(Platform& os, const std::string& file_name, OpenMode mode, HostUserRec* rec);

// Reads record 0 of the task's last-user file and derives the name and port.
// Returns only after a good read: a file that cannot be opened or is shorter
// than one record ends the program with exit code 2 (console line, two lines
// in log_file); a read error ends it with the error number.
HostUserRec ReadHostUserRec(Platform& os, const std::string& path, uint8_t task,
                            const std::string& log_file);

// A record the door cannot serve ends the program like an unreadable file
// (exit code 2, the reason in its detail line): one with an empty caller's
// name (no account can have it), and one whose call ended more than 12 hours
// before now, left from a call that is over (withdrawing into it would lose
// the minutes). A call just over still comes in, with no time left.
inline constexpr int32_t kEndedCallSeconds = 12 * 3600;
void RefuseUnusableCall(Platform& os, const std::string& path, uint8_t task, const std::string& log_file,
                     const HostUserRec& rec);

// Writes the whole record as record 0 of file_name opened with mode
// (kReadWrite keeps the rest of the file, kCreate makes or replaces it):
// the error number, 0 when written.
int WriteHostUserFile(Platform& os, const std::string& file_name, OpenMode mode, const HostUserRec& rec);

// Writes the whole record over record 0 of the task's file without
// truncating it. Any failure ends the program with the error number.
void WriteHostUserRec(Platform& os, const std::string& path, uint8_t task, const HostUserRec& rec);

}  // namespace quelm
