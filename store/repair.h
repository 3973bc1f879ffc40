// The salvage of a damaged pair of account files: every account record of
// the data file that is in use and sound, read byte by byte without the
// store (no damage can end it early), ready to be written into a new pair.
// The index plays no part: whatever it lost or broke, the records tell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/account_rec.h"

namespace quelm {

struct SalvagedAccounts {
  std::vector<AccountRec> accounts;  // in key order, each name once
  int32_t skipped = 0;               // records in use that are not kept
};

// Reads data_name as a data file of 61-byte records. A record is in use when
// the free chain, followed from the header as far as its links stay inside
// the file and do not loop, does not reach it. Of a name given twice the
// record with the later LastUse is kept (the first in the file when equal);
// the other and every record in use that is not sound (AccountRecIsSound)
// count as skipped.
// False, with error (the system's reason), when the file cannot be read.
bool SalvageAccounts(Platform& os, const std::string& data_name, SalvagedAccounts* out, std::string* error);

}  // namespace quelm
