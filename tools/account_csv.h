// Accounts as CSV, one account a line after a header line:
//
//   name,last_use,deposited_today,withdrawn_today,balance
//   "Smith, Anna",2024-03-05 14:07:09.12,10,0,-5
//
// A field holding a comma, a quote or a blank at either end is quoted, with
// quotes doubled. last_use is the date and time the door looked the account
// up, to the hundredth; import also takes it without the hundredths, without
// the time, or as 0000-00-00 for an account never used. The day of the week
// is not written: it follows from the date. A name is 1 to 36 bytes as the
// BBS gave them, code page 437, any byte but 0. In the file it is either
// those bytes, or UTF-8 (utf8_names): every byte as the character it shows
// as, so each one, a control character too, comes back as it was. A line
// takes what the account files may hold (AccountRecIsSound) and no more.
#pragma once

#include <string>

#include "store/account_rec.h"

namespace quelm {

extern const char kAccountCsvHeader[];  // without a line end

// The line without its end.
std::string FormatAccountCsv(const AccountRec& rec, bool utf8_names = false);

// "YYYY-MM-DD" of LastUse.
std::string FormatLastUseDate(const StoreDateTime& when);

// True when the line is the header (letter case and blanks around the names
// ignored).
bool IsAccountCsvHeader(const std::string& line);

// One data line. False with the reason (for "line N: reason") when it is
// not an account.
bool ParseAccountCsv(const std::string& line, AccountRec* rec, std::string* reason, bool utf8_names = false);

}  // namespace quelm
