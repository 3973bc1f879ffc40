#include "purge/rebuild.h"

#include <cstdio>
#include <cstdlib>

#include "common/detail.h"
#include "common/exit.h"
#include "store/account_pair.h"
#include "store/generations.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

// The message, then the file that failed and why.
[[noreturn]] void EndWithMessage(kit::Screen& screen, Platform& os, const std::string& text,
                                 const BankFilesFailure& failure, int code) {
  screen.WriteLine(text);
  screen.WriteLine(FileDetail(os, failure.file, failure.error));
  screen.End();
  os.Exit(code);
  std::abort();  // Exit never returns
}

constexpr int32_t kShowEvery = 64;

void ShowProgressLine(kit::Screen& screen, int32_t record_no, const std::string& name) {
  char number[16];
  std::snprintf(number, sizeof number, "%9d", static_cast<int>(record_no));
  // Cleared to the end: a short name after a long one leaves nothing behind.
  screen.GotoXY(1, 3);
  screen.ClearToEndOfLine();
  screen.Write("User : " + std::string(number) + " = " + name);
}

}  // namespace

int32_t RebuildAccountFiles(Store& st, kit::Screen& screen, Platform& os, FlagLock& lock,
                            const std::string& data_path) {
  screen.ClearScreen();
  TakeFlagLock(os, lock, data_path);

  BankFiles old_pair;
  BankFilesFailure failure;
  if (!OpenAccountPair(st, old_pair, lock, data_path, &failure)) {
    EndWithMessage(screen, os, "ERROR - Cannot open Quelm.Dat", failure, 4);
  }
  BankFiles new_pair;
  if (!MakeBankFiles(st, new_pair, data_path + kBankTempDataName, kBankRecordLength,
                     data_path + kBankTempIndexName, kBankKeyLength)) {
    const BankFilesFailure failure =
        FailedBankFile(st, new_pair, data_path + kBankTempDataName, data_path + kBankTempIndexName);
    CloseBankFiles(st, old_pair);
    EndWithMessage(screen, os, "ERROR - Cannot Create QMtemp.Dat", failure, 4);
  }
  KeepOwnerOfCurrentPair(os, data_path, data_path + kBankTempDataName, data_path + kBankTempIndexName);
  ResetPosition(old_pair);
  uint32_t total = 0;  // unsigned, so the sum wraps as the 32-bit total does
  screen.WriteLine("Re-Indexing. Please be patient...");

  AccountRec read_buffer;
  std::string read_key;
  AccountRec write_buffer;
  // Keys out of order, a record named twice or accounts the index lost mean
  // a damaged pair: a copy of it would lose or merge accounts for good.
  FullWalkCheck walk(old_pair);
  // The account under way and the number it gets in the new data file: a
  // fatal error shows it as the last progress line.
  int32_t copied = 0, shown_record_no = 0, at_record_no = 0;
  st.BeforeReport = [&] {
    if (at_record_no != 0) ShowProgressLine(screen, at_record_no, read_buffer.Name);
  };
  while (NextRecord(st, old_pair, read_buffer, read_key)) {
    at_record_no = copied + 1;
    walk.Account(st, old_pair, read_key, st.CurrentRecNo);
    write_buffer = read_buffer;
    std::string write_key = read_key;
    total += static_cast<uint32_t>(read_buffer.Balance);
    StoreByKey(st, new_pair, write_buffer, write_key);
    copied = st.CurrentRecNo;
    // One account in so many is shown, and the last: the copy is not paced
    // by the screen, and the line ends as it would have.
    if (copied % kShowEvery == 0) {
      ShowProgressLine(screen, copied, write_buffer.Name);
      shown_record_no = copied;
    }
  }
  if (copied != shown_record_no) ShowProgressLine(screen, copied, write_buffer.Name);
  walk.End(st, old_pair);
  st.BeforeReport = nullptr;

  // The new pair is on the disk before any name moves.
  FlushBankFiles(st, new_pair);
  CloseBankFiles(st, old_pair);
  CloseBankFiles(st, new_pair);

  std::string failed_file;
  int error = MoveGenerations(os, data_path, &failed_file);
  if (error != 0) {
    screen.End();
    FailInputOutput(os, failed_file, error);
  }
  ReleaseFlagLock(os, lock);
  return static_cast<int32_t>(total);
}

}  // namespace quelm
