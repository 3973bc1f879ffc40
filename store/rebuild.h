// The rebuild of the account files: every account, in key order, copied into
// a new pair (QMtemp.DAT, QMtemp.NDX), which then becomes the current pair
// while the current one becomes the previous generation (generations.h).
// The data file comes out compacted (records 1, 2, 3 ... in key order, no
// free records) and the index built afresh; keys are copied unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "common/flag_file.h"
#include "store/bank_files.h"
#include "store/store.h"

namespace quelm {

// What the rebuild has to show while it copies; the program draws it.
class RebuildProgress {
 public:
  virtual ~RebuildProgress() = default;
  // Both pairs are open: the copy starts.
  virtual void CopyStarts() = 0;
  // The account copied to record_no of the new data file. Not every one:
  // one in so many and the last, so that the copy is not paced by a screen;
  // and, before a fatal error's report, the account the copy stopped at.
  virtual void ShowAccount(int32_t record_no, const std::string& name) = 0;
};

enum class RebuildEnd {
  kDone,
  kOpenFailed,  // the current pair does not open
  kMakeFailed,  // the new pair cannot be made
  kMoveFailed,  // a delete, link or rename of the move failed
};

struct RebuildOutcome {
  RebuildEnd end = RebuildEnd::kDone;
  // The sum of all balances (StoredTotal, 32 bits, wrapping); when done.
  int32_t total = 0;
  // The file of the step that failed and the system's error number.
  BankFilesFailure failure;
};

// Rebuilds the account files in data_path (a plain prefix of the file names)
// under the flag file, which the caller holds from before this call until
// after it: the current pair is opened as every program opens it
// (account_pair.h). The caller has closed its own handles on them. Until the
// move the current pair is untouched; the new pair is committed to disk
// before it. A failed open or make leaves both pairs closed; a failed move
// leaves the generations as far as moved. A damaged pair or a failed write
// is a fatal store error.
RebuildOutcome RebuildAccountFiles(Store& st, const FlagLock& held, const std::string& data_path,
                                   RebuildProgress& progress);

}  // namespace quelm
