// Start-up of the store and its fatal-error report.
//
// QMSTORE.ERR, written in the current directory, lines ending CR LF:
//
//   Record Store Fatal Error generated at  H:M:S M/D/YYYY
//   (empty)
//   Error <StoreError>: Check the disk and the file named below and try again.
//   (empty)
//   File: <name>          only when a file is concerned
//   Record: <number>      only when a file is concerned
#include "store/store.h"

#include <new>

#include "store/record_file.h"

namespace quelm {

namespace {

// The cache images, the slot order list and ScratchRecord, as the memory test
// of the start-up counts them: slots of ScratchRecordSize and 16-bit slot numbers.
constexpr uint64_t kStoreMemoryNeeded = 65966;
static_assert(kStoreMemoryNeeded == CacheSlots * (ScratchRecordSize + 2) + ScratchRecordSize);
// What InitStore takes: the cache's images, then ScratchRecord.
constexpr size_t kStoreMemoryTaken = static_cast<size_t>(CacheSlots) * PageImageSize + ScratchRecordSize;
static_assert(kStoreMemoryTaken <= kStoreMemoryNeeded);

constexpr const char* kErrorFileName = "QMSTORE.ERR";
constexpr const char* kHint = "Check the disk and the file named below and try again.";

// The store that reports a failed allocation, and memory kept back so that
// the report itself can still allocate.
Store* g_memory_store = nullptr;
constexpr size_t kReserveBytes = 256 * 1024;
char* g_reserve = nullptr;

void OnAllocationFailure() {
  std::set_new_handler(nullptr);
  delete[] g_reserve;
  g_reserve = nullptr;
  Store* st = g_memory_store;
  // Without a store, operator new throws as it would have.
  if (st == nullptr) return;
  st->StoreError = kErrorNoMemory;
  RaiseStoreError(*st, 0, "");
}

void ReportFailedAllocationsTo(Store& st) {
  g_memory_store = &st;
  if (g_reserve == nullptr) g_reserve = new (std::nothrow) char[kReserveBytes];
  std::set_new_handler(OnAllocationFailure);
}

std::string CutFileName(const std::string& name) {
  return name.size() > MaxFileNameLength ? name.substr(0, MaxFileNameLength) : name;
}

}  // namespace

void PlainReportScreen::Tone(int, int) {
  if (os_.StdoutIsTerminal()) os_.WriteStdout("\a");
}

void PlainReportScreen::ShowBox(const StoreErrorBox& box) {
  os_.WriteConsole("Record Store Error\n");
  os_.WriteConsole(box.ErrorLine + "\n");
  os_.WriteConsole(box.StatusLine + "\n");
}

void PlainReportScreen::WaitForKey() {
  os_.EnterRawKeyboard();
  uint8_t key = 0;
  os_.ReadKeyboardByte(&key);
  os_.LeaveRawKeyboard();
}

void PlainReportScreen::Restore() {}

Store::~Store() {
  if (g_memory_store == this) {
    g_memory_store = nullptr;
    std::set_new_handler(nullptr);
  }
}

void InitStore(Store& st, Platform& os, StoreReportScreen* screen) {
  InitStoreWithFreeMemory(st, os, screen, UINT64_MAX);
}

void InitStoreWithFreeMemory(Store& st, Platform& os, StoreReportScreen* screen,
                             uint64_t free_memory) {
  st.os = &os;
  st.StoreOk = true;
  st.StoreError = 0;
  st.StoreErrorHook = nullptr;
  st.FatalInProgress = false;
  st.CurrentRecNo = 0;
  st.plain_screen = std::make_unique<PlainReportScreen>(os);
  st.Screen = screen != nullptr ? screen : st.plain_screen.get();

  if (free_memory >= kStoreMemoryNeeded) {
    st.memory.reset(new (std::nothrow) uint8_t[kStoreMemoryTaken]());
  }
  if (st.memory == nullptr) {
    st.StoreError = kErrorNoMemory;
    RaiseStoreError(st, 0, "");
  }
  ReportFailedAllocationsTo(st);
  for (int i = 0; i < CacheSlots; i++) {
    CacheSlot& slot = st.Cache.Slots[i];
    slot.Image = st.memory.get() + static_cast<size_t>(i) * PageImageSize;
    slot.Owner = nullptr;
    slot.PageNo = 0;
    slot.Dirty = false;
    slot.NextInBucket = -1;
    st.Cache.SlotOrder[i] = static_cast<uint8_t>(i);
  }
  for (int8_t& head : st.Cache.Buckets) head = -1;
  st.ScratchRecord = st.memory.get() + static_cast<size_t>(CacheSlots) * PageImageSize;
}

void CheckStoreError(Store& st, const RecordFile& file, int32_t record_no) {
  if (st.StoreError != 0) RaiseStoreError(st, record_no, file.Name);
}

void FailStore(Store& st, const RecordFile& file, int32_t record_no, uint16_t code) {
  st.StoreError = code;
  RaiseStoreError(st, record_no, file.Name);
}

bool WriteErrorFile(Store& st, const std::string& file_name, int32_t record_no,
                    const std::string& hint) {
  std::unique_ptr<File> file;
  if (st.os->OpenFile(kErrorFileName, OpenMode::kCreateFresh, &file) != 0) return false;
  const LocalDateTime now = st.os->Now();
  std::string text = "Record Store Fatal Error generated at  " + std::to_string(now.hour) + ":" +
                     std::to_string(now.minute) + ":" + std::to_string(now.second) + " " +
                     std::to_string(now.month) + "/" + std::to_string(now.day) + "/" +
                     std::to_string(now.year) + "\r\n";
  text += "\r\n";
  text += "Error " + std::to_string(st.StoreError) + hint + "\r\n";
  text += "\r\n";
  const std::string name = CutFileName(file_name);
  if (!name.empty()) {
    text += "File: " + name + "\r\n";
    text += "Record: " + std::to_string(record_no) + "\r\n";
  }
  // Write errors here go unreported: the box still shows the error.
  file->Append(text.data(), text.size());
  file->Close();
  return true;
}

std::string FatalLogLine(uint16_t code, const std::string& file_name, int32_t record_no) {
  std::string line = "Record Store Error " + std::to_string(code);
  if (!file_name.empty()) line += ": " + file_name + ", record " + std::to_string(record_no);
  return line;
}

void RaiseStoreError(Store& st, int32_t record_no, const std::string& file_name) {
  Platform& os = *st.os;
  // A second error while the hook closes the files: no second report.
  if (st.FatalInProgress) os.Exit(st.FatalExitCode);
  if (st.BeforeReport) {
    std::function<void()> step = std::move(st.BeforeReport);
    st.BeforeReport = nullptr;
    step();
  }

  StoreReportScreen& screen = st.Screen != nullptr ? *st.Screen : *st.plain_screen;
  screen.Tone(220, 200);
  const std::string hint = std::string(": ") + kHint;
  const bool written = WriteErrorFile(st, file_name, record_no, hint);
  if (st.LogFatalError) {
    // Once: a failure of the log itself must not report again.
    std::function<void(const std::string&)> log = std::move(st.LogFatalError);
    st.LogFatalError = nullptr;
    log(FatalLogLine(st.StoreError, file_name, record_no));
  }

  StoreErrorBox box;
  box.Title = " Record Store Error ";
  box.ErrorLine = std::to_string(st.StoreError) + hint;
  box.StatusLine = written ? "See QMSTORE.ERR for more information"
                           : "Could not create error file QMSTORE.ERR";
  // Column 33 - length div 2 inside the text area, which starts at column 7.
  box.StatusColumn = 7 + 33 - static_cast<int>(box.StatusLine.size()) / 2 - 1;
  screen.ShowBox(box);
  // Nobody can answer a key wait at a pipe or under cron.
  if (os.StdinIsTerminal()) {
    // From here a closed pair writes nothing, and a second error ends the
    // program at once.
    st.FatalInProgress = true;
    if (st.BeforeKeyWait) st.BeforeKeyWait();
    screen.WaitForKey();
  }
  screen.Restore();

  if (st.StoreErrorHook) {
    st.FatalInProgress = true;
    st.StoreErrorHook();
  }
  os.Exit(st.FatalExitCode);
}

}  // namespace quelm
