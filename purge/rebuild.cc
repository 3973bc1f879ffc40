#include "purge/rebuild.h"

#include <cstdio>
#include <cstdlib>

#include "common/exit.h"
#include "purge/generations.h"
#include "store/bank_files.h"

namespace quelm {
namespace {

[[noreturn]] void EndWithMessage(kit::Screen& screen, Platform& os, const std::string& text,
                                 int code) {
  screen.WriteLine(text);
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

int32_t RebuildAccountFiles(Store& st, kit::Screen& screen, Platform& os,
                            const std::string& data_path) {
  screen.ClearScreen();
  CompleteHalfFinishedMove(os, data_path);

  BankFiles old_pair;
  if (!OpenBankFiles(st, old_pair, data_path + kBankDataName, kBankRecordLength,
                     data_path + kBankIndexName, kBankKeyLength)) {
    CloseBankFiles(st, old_pair);
    EndWithMessage(screen, os, "ERROR - Cannot open Quelm.Dat", 4);
  }
  BankFiles new_pair;
  if (!MakeBankFiles(st, new_pair, data_path + kBankTempDataName, kBankRecordLength,
                     data_path + kBankTempIndexName, kBankKeyLength)) {
    CloseBankFiles(st, old_pair);
    EndWithMessage(screen, os, "ERROR - Cannot Create QMtemp.Dat", 4);
  }
  ResetPosition(old_pair);
  uint32_t total = 0;  // unsigned, so the sum wraps as the 32-bit total does
  screen.WriteLine("Re-Indexing. Please be patient...");

  AccountRec read_buffer;
  std::string read_key;
  AccountRec write_buffer;
  int32_t last_record_no = 0, shown_record_no = 0;
  while (NextRecord(st, old_pair, read_buffer, read_key)) {
    write_buffer = read_buffer;
    std::string write_key = read_key;
    total += static_cast<uint32_t>(read_buffer.Balance);
    StoreByKey(st, new_pair, write_buffer, write_key);
    last_record_no = st.CurrentRecNo;
    // One account in so many is shown, and the last: the copy is not paced
    // by the screen, and the line ends as it would have.
    if (last_record_no % kShowEvery == 0) {
      ShowProgressLine(screen, last_record_no, write_buffer.Name);
      shown_record_no = last_record_no;
    }
  }
  if (last_record_no != shown_record_no)
    ShowProgressLine(screen, last_record_no, write_buffer.Name);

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
  return static_cast<int32_t>(total);
}

}  // namespace quelm
