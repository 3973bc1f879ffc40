// The store's program-wide state and its fatal-error report.
//
// Each program makes one Store at start-up with InitStore, before its own
// start-up code, and passes it to every store operation. The Store holds the
// shared status (StoreOk, StoreError), the page cache shared by all open
// indexes, the one ScratchRecord, CurrentRecNo of the account-file pair, the
// program's StoreErrorHook and the screen the error box is drawn on. All of
// its memory is taken in InitStore; no store operation allocates afterwards.
//
// A Store must not be copied or moved once initialised: cache slots point at
// the KeyIndex handles that own them, and those handles at nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quelm {

// Limits and sizes shared by the record files and the indexes.
constexpr int MaxRecordLength = 61;  // largest data-file record (AccountRec)
constexpr int MinRecordLength = 14;  // the header must fit into record 0
constexpr int MaxKeyLength = 36;
constexpr int PageItems = 52;
constexpr int HalfPage = 26;
constexpr int CacheSlots = 27;
constexpr int CacheBuckets = 64;  // of the lookup by (index, page number)
constexpr int ItemSize = 45;                          // in-memory item: 4 + 4 + 37
constexpr int PageImageSize = 5 + PageItems * ItemSize;  // 2,345 bytes
constexpr int ScratchRecordSize = 2354;               // any record of any store file
constexpr int MaxFileNameLength = 66;
static_assert(2 * HalfPage == PageItems, "a split gives two pages of HalfPage items");
static_assert(ScratchRecordSize >= PageImageSize && ScratchRecordSize >= MaxRecordLength);
static_assert(CacheSlots <= INT8_MAX, "slot numbers are kept in int8_t and uint8_t");

// The exit code of the purge and the editor after a fatal store error.
constexpr int kFatalStoreErrorExit = 6;

// Store status codes of our own (the others are the platform's error numbers).
constexpr uint16_t kErrorReadFailed = 100;
constexpr uint16_t kErrorWriteFailed = 101;
constexpr uint16_t kErrorRecordTooLong = 1000;
constexpr uint16_t kErrorRecordTooShort = 1001;
constexpr uint16_t kErrorKeyTooLong = 1002;
constexpr uint16_t kErrorRecordLengthDiffers = 1003;
constexpr uint16_t kErrorPageSizeDiffers = 1004;
constexpr uint16_t kErrorNoMemory = 1005;
// A header, page or free-chain link read from a file breaks the format: a
// damaged or foreign file.
constexpr uint16_t kErrorDamagedFile = 1006;

struct KeyIndex;

// One page of the cache, in the in-memory form (45-byte items whatever K is).
struct CacheSlot {
  uint8_t* Image = nullptr;   // PageImageSize bytes inside the cache's memory
  KeyIndex* Owner = nullptr;  // none when the slot is free
  int32_t PageNo = 0;
  bool Dirty = false;
  int8_t NextInBucket = -1;  // the next slot of the same lookup bucket; -1 at the end
};

struct PageCache {
  CacheSlot Slots[CacheSlots];
  // Slot numbers (0-based), least recently used first.
  uint8_t SlotOrder[CacheSlots] = {};
  // The slots holding a page, chained by the hash of (owner, page number):
  // the first slot of each bucket, -1 for none.
  int8_t Buckets[CacheBuckets] = {};
};

// What the fatal-error box shows, at the places of an 80 by 25 text screen
// (columns and rows from 1). The frame is double-lined, white on black.
struct StoreErrorBox {
  static constexpr int Left = 5, Top = 18, Right = 75, Bottom = 23;
  std::string Title;       // " Record Store Error ", in the top frame line
  int TitleColumn = 29;
  std::string ErrorLine;   // StoreError and the hint, e.g. "1003: Check the disk ..."
  int ErrorRow = 20, ErrorColumn = 8;
  std::string StatusLine;  // "See QMSTORE.ERR for more information" or the other one
  int StatusRow = 22;
  int StatusColumn = 0;    // centred in the text area (columns 7 to 73)
};

// The local screen the store draws its error box on. Each program gives its
// own: the door ANSI on the local console, the editor and purge their window
// kit. PlainReportScreen writes the texts as console lines.
class StoreReportScreen {
 public:
  virtual ~StoreReportScreen() = default;
  // The report's tone, 220 Hz for 200 ms; on a terminal, its bell.
  virtual void Tone(int hertz, int milliseconds) = 0;
  virtual void ShowBox(const StoreErrorBox& box) = 0;
  // Waits for one key. Called only when the local keyboard is a terminal.
  virtual void WaitForKey() = 0;
  // Gives the whole screen back, cursor at column 1 of row 24, that row
  // cleared in low intensity.
  virtual void Restore() = 0;
};

class PlainReportScreen : public StoreReportScreen {
 public:
  explicit PlainReportScreen(Platform& os) : os_(os) {}
  void Tone(int hertz, int milliseconds) override;
  void ShowBox(const StoreErrorBox& box) override;
  void WaitForKey() override;
  void Restore() override;

 private:
  Platform& os_;
};

struct Store {
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Platform* os = nullptr;
  bool StoreOk = true;
  uint16_t StoreError = 0;
  // Closes the program's open store files after a fatal error. Called once.
  std::function<void()> StoreErrorHook;
  // Runs before the report waits for a key: nobody may hold the account
  // files' lock while a person is waited for, so the program closes its
  // pair (nothing is written after a fatal error) and gives the lock back.
  std::function<void()> BeforeKeyWait;
  bool FatalInProgress = false;
  // Runs once, first, when a fatal error is reported: a step under way shows
  // where it stopped (the rebuild's progress line).
  std::function<void()> BeforeReport;
  // Appends a line to the program's activity log, once its name is known:
  // a fatal error then also goes there (FatalLogLine).
  std::function<void(const std::string& text)> LogFatalError;
  // The exit code after a fatal error: 0 for the door, whose BBS goes on
  // either way; the sysop's programs give 6, so cron sees a failure.
  int FatalExitCode = 0;
  // The record number of the account last found, read, added or removed.
  int32_t CurrentRecNo = 0;
  // Tells the sysop what the store did on its own (a journal set aside), one
  // line a call: the program's console or standard error, and its log. None:
  // standard error.
  std::function<void(const std::string& line)> Notice;
  // Where the error box goes; the plain screen until the program sets its own.
  StoreReportScreen* Screen = nullptr;

  PageCache Cache;
  uint8_t* ScratchRecord = nullptr;  // ScratchRecordSize bytes

  std::unique_ptr<uint8_t[]> memory;  // the cache images and ScratchRecord
  std::unique_ptr<PlainReportScreen> plain_screen;
};

// Sets the status, allocates the page cache and ScratchRecord. screen may be
// null (the plain screen is used); a program may set st.Screen later. From
// here on an allocation that fails anywhere in the program is the fatal
// error 1005 of this store (a reserve is given back for the report), never
// an abort.
void InitStore(Store& st, Platform& os, StoreReportScreen* screen = nullptr);

// As InitStore, with the free-memory figure given, so tests can provoke 1005.
void InitStoreWithFreeMemory(Store& st, Platform& os, StoreReportScreen* screen,
                             uint64_t free_memory);

struct RecordFile;

// Nothing while StoreError is 0; otherwise the fatal report for that file
// and record number.
void CheckStoreError(Store& st, const RecordFile& file, int32_t record_no);

// Sets StoreError and reports it for that file and record (a damaged file).
[[noreturn]] void FailStore(Store& st, const RecordFile& file, int32_t record_no,
                            uint16_t code);

// Writes QMSTORE.ERR, logs the error, shows the box, waits for a key where
// there is a local keyboard, runs the hook once, ends the program with
// FatalExitCode.
[[noreturn]] void RaiseStoreError(Store& st, int32_t record_no, const std::string& file_name);

// "Record Store Error 1006: /bbs/QUELM.NDX, record 3": the log's line of a
// fatal error; the file and record only when a file is concerned.
std::string FatalLogLine(uint16_t code, const std::string& file_name, int32_t record_no);

// Writes QMSTORE.ERR in the current directory; false when it could not be created.
bool WriteErrorFile(Store& st, const std::string& file_name, int32_t record_no,
                    const std::string& hint);

}  // namespace quelm
