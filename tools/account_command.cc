// qmtool set and qmtool delete: one account changed by name, with the door's
// flag file held, so no door is inside the account files meanwhile.
#include "tools/account_session.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_command.h"
#include "tools/locations.h"
#include "tools/messages.h"
#include "tools/names.h"

namespace quelm {
namespace {

const char kSetHelp[] =
    "Usage: qmtool set NAME MINUTES [--create] [--data PATH]\n"
    "\n"
    "Sets the balance of the account NAME to MINUTES (a whole number, may be\n"
    "negative). The name matches exactly: letter case counts, as in the door.\n"
    "Nothing else of the account changes. The door's flag file Quelm.Flg is\n"
    "held while the tool writes.\n"
    "\n"
    "Options:\n"
    "  --create       make the account when there is none of that name, last\n"
    "                 used now (the account files too, when there are none)\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

const char kDeleteHelp[] =
    "Usage: qmtool delete NAME [--data PATH]\n"
    "\n"
    "Erases the account NAME (an exact match: letter case counts) and frees its\n"
    "record. The door's flag file Quelm.Flg is held while the tool writes.\n"
    "\n"
    "Options:\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

const std::vector<OptionSpec> kSetOptions = {{"create", false}, {"data", true}};
const std::vector<OptionSpec> kDeleteOptions = {{"data", true}};

// On false *code already holds the exit code of the usage error, so the caller returns it at once.
// Both commands call this before they open a session, so a bad name never makes the tool wait for
// a door.
bool AccountName(Platform& os, const char* command, const std::string& text, std::string* name, int* code) {
  std::string reason;
  if (!NameFromCommandLine(os, text, name, &reason)) {
    *code = UsageError(os, command, reason);
    return false;
  }
  // The length is taken from what NameFromCommandLine put in name, not from the argument as typed,
  // because name is what goes into the record.
  if (name->empty() || name->size() > AccountNameLength) {
    *code = UsageError(os, command, "NAME needs 1 to 36 characters");
    return false;
  }
  return true;
}

// Opens the pair under the flag file; false with the exit code after a message.
bool OpenForChange(AccountSession& s, const std::string& data_path, bool create, int* code) {
  std::string error;
  if (OpenAccountSession(s, data_path, create ? PairUse::kChangeOrMake : PairUse::kChange, &error)) return true;
  // A failed open leaves the flag file held, so the session is closed here and the callers can
  // return without closing it themselves.
  CloseAccountSession(s);
  *code = Refuse(s.os, error + ": nothing was changed");
  return false;
}

}  // namespace

int RunSetCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  // The code below reads positional[0] and positional[1] without a check of its own, so it relies
  // on the count of 2 passed here.
  if (!PrepareDataCommand(os, "set", args, kSetOptions, kSetHelp, 2, &parsed, &where, &code,
                          "NAME and MINUTES are needed")) {
    return code;
  }
  std::string name;
  if (!AccountName(os, "set", parsed.positional[0], &name, &code)) return code;
  long minutes = 0;
  std::string error;
  // The limits are those of a 32-bit balance, so the cast to int32_t further down loses nothing.
  if (!ParseOptionNumber("MINUTES", parsed.positional[1], -2147483648L, 2147483647L, &minutes, &error)) {
    return UsageError(os, "set", error.substr(2));  // an argument, not an option: no "--"
  }
  const bool create = parsed.Has("create");

  // The arguments are fully checked by now. Once the session is open the flag file is held, so
  // each later way out has to call CloseAccountSession before it returns.
  AccountSession s(os);
  if (!OpenForChange(s, where.path, create, &code)) return code;
  AccountRec rec;
  // The lookup gets a copy of the name, and key is set from name again before the store, so the
  // record goes in under the exact name whatever the lookup left in key.
  std::string key = name;
  const bool found = FindRecord(s.st, s.pair, rec, key, true);
  if (!found && !create) {
    CloseAccountSession(s);
    return Refuse(os, "no account \"" + ShownName(os, name) + "\" (letter case counts); --create makes it");
  }
  // Kept before Balance is overwritten, for the closing message: 30 changed to -5 prints "balance
  // -5 minutes (was 30)".
  const int32_t before = found ? rec.Balance : 0;
  if (!found) {
    // FindRecord was handed rec, so a new account starts from a fresh record and not from anything
    // the failed lookup may have left there.
    rec = AccountRec();
    rec.Name = name;
    rec.LastUse = StoreDateTimeFrom(os.Now());
  }
  rec.Balance = static_cast<int32_t>(minutes);
  key = name;
  // The whole record is written back. For an account that was found, its other fields are the ones
  // just read, which is how they stay unchanged.
  StoreByKey(s.st, s.pair, rec, key);
  CloseAccountSession(s);
  os.WriteStdout(ShownName(os, name) + ": balance " + std::to_string(rec.Balance) + " minutes" +
                 (found ? " (was " + std::to_string(before) + ")" : " (a new account)") + "\n");
  return 0;
}

int RunDeleteCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  if (!PrepareDataCommand(os, "delete", args, kDeleteOptions, kDeleteHelp, 1, &parsed, &where, &code,
                          "a NAME is needed")) {
    return code;
  }
  std::string name;
  if (!AccountName(os, "delete", parsed.positional[0], &name, &code)) return code;

  AccountSession s(os);
  // With create false a missing pair is an error: delete never makes the account files.
  if (!OpenForChange(s, where.path, false, &code)) return code;
  AccountRec rec;
  std::string key = name;
  // Looking first lets a missing name be refused before anything is deleted, and it fills rec,
  // whose balance the last message still needs once the record is gone.
  if (!FindRecord(s.st, s.pair, rec, key, true)) {
    CloseAccountSession(s);
    return Refuse(os, "no account \"" + ShownName(os, name) + "\" (letter case counts): nothing was deleted");
  }
  key = name;
  DeleteByKey(s.st, s.pair, key);
  CloseAccountSession(s);
  os.WriteStdout("Deleted " + ShownName(os, name) + " (balance " + std::to_string(rec.Balance) + " minutes)\n");
  return 0;
}

}  // namespace quelm
