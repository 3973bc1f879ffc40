// The current pair of account files in a data directory, as every program
// opens it: a move a crashed rebuild left half-finished is completed
// (generations.h), a change a crash cut off is rolled back or its journal
// set aside (journal.h), then both files are opened. All of it happens under
// the flag file (common/flag_file.h), which the caller has taken, in its own
// way of waiting, and passes in as held; only its holder may complete a move
// or roll a journal back. A commit is FlushBankFiles, the close
// CloseBankFiles; the caller gives the lock back after the close.
//
// data_path is a plain prefix of the file names, as the "QuelmData" setting
// gives it.
#pragma once

#include <string>

#include "common/flag_file.h"
#include "store/bank_files.h"
#include "store/store.h"

namespace quelm {

enum class PairAccess {
  kChange,  // written and committed as the program changes it
  kRead,    // after the rollback nothing is written, no journal is kept
};

// Only the steps before the open: the move completed, the journal rolled
// back or set aside. The files are then read as raw bytes (a check, a
// salvage).
void RecoverAccountPair(Store& st, BankFiles& pair, const FlagLock& held, const std::string& data_path);

// The steps, then the open. False when either file cannot be opened:
// *failure names the file that failed (the data file, or the index when the
// data file opened) and the system's error number, and the pair is closed.
bool OpenAccountPair(Store& st, BankFiles& pair, const FlagLock& held, const std::string& data_path,
                     BankFilesFailure* failure, PairAccess access = PairAccess::kChange);

// What the sysop's programs say when the open fails, before the failure's
// detail line.
inline constexpr const char* kCannotOpenPairMessage = "ERROR - Cannot open Quelm.Dat";

enum class PairOpened {
  kOpened,      // the pair there
  kMade,        // there was no data file: a new, empty pair
  kOpenFailed,  // a data file there that does not open, or whose index does not
  kMakeFailed,  // no data file, and the new pair cannot be made
};

// As OpenAccountPair, but where there is no data file at all, a new, empty
// pair is made (a door's first caller, an import into nothing). A data file
// that is there but does not open is never made over: that would wipe every
// account. *failure as for OpenAccountPair, of the open or of the make.
PairOpened OpenOrMakeAccountPair(Store& st, BankFiles& pair, const FlagLock& held,
                                 const std::string& data_path, BankFilesFailure* failure);

}  // namespace quelm
