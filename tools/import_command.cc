// qmtool import: accounts from CSV, all or nothing as far as the file goes.
#include <algorithm>
#include <vector>

#include "platform/text_file.h"
#include "store/key_order.h"
#include "tools/account_csv.h"
#include "tools/account_session.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/data_command.h"
#include "tools/locations.h"
#include "tools/messages.h"
#include "tools/names.h"
#include "tools/progress_bar.h"

namespace quelm {
namespace {

// Imports in two phases that share one vector of parsed records. The first reads the CSV file to
// its end, gathers bad lines beside the good records, sorts the records by key and looks for
// repeated names. Only when it found nothing bad does the second phase open the account files and
// store the records one by one. So a refused file costs no wait for the flag file. Both phases
// hand their exit code back through the command function.
const char kImportHelp[] =
    "Usage: qmtool import FILE [--bytes] [--data PATH]\n"
    "\n"
    "Adds the accounts of a CSV file (as 'qmtool export' writes it) to the\n"
    "account files, overwriting an account of the same name. The whole file is\n"
    "checked first: when any line is bad, each bad line is reported with its\n"
    "number and reason and nothing is written. The account files are made when\n"
    "there are none yet. The door's flag file Quelm.Flg is held while the tool\n"
    "writes, so no door is inside the account files meanwhile.\n"
    "\n"
    "The header line is\n"
    "  name,last_use,deposited_today,withdrawn_today,balance\n"
    "last_use is YYYY-MM-DD, optionally followed by HH:MM, HH:MM:SS or\n"
    "HH:MM:SS.hh, a date and time that exist (no 2021-02-30, no 24:00), or\n"
    "0000-00-00 (with no time but 00:00) for an account never used. Names\n"
    "have 1 to 36 characters, any but the byte 0 (control characters too, as\n"
    "the door takes them from the BBS), and match exactly (letter case\n"
    "counts): a line holds what 'qmtool repair' keeps. Empty lines are\n"
    "skipped. Where the locale is UTF-8 names are read as UTF-8, each\n"
    "character to its code page 437 byte; a byte that is no part of UTF-8 is\n"
    "taken as it is.\n"
    "\n"
    "Options:\n"
    "  --bytes        names as bytes (code page 437), not UTF-8\n"
    "  --data PATH    the directory of QUELM.DAT and QUELM.NDX (default: the\n"
    "                 setting QuelmData in [Paths] of the file named by QUELM)\n"
    "  -h, --help     this text\n";

// The flag beside a name says whether the option takes a value. Help is not listed, since the
// argument parser handles it for each command.
const std::vector<OptionSpec> kImportOptions = {{"bytes", false}, {"data", true}};

// Reports beyond this many bad lines only count the rest.
constexpr size_t kShownBadLines = 100;
// From this many accounts a terminal gets a progress bar.
constexpr size_t kProgressFrom = 2000;

// The line number travels with the record because sorting loses the file's order, and a repeated
// name is reported by its line.
struct ImportLine {
  AccountRec rec;
  int line_number;
};

bool KeyLess(const ImportLine& a, const ImportLine& b) {
  return CompareKeys(a.rec.Name, b.rec.Name) < 0;
}

// Reads and checks the whole file, and sorts its accounts into key order;
// false with the bad lines reported.
bool ReadImportFile(Platform& os, const std::string& file_name, bool utf8_names, std::vector<ImportLine>* lines,
                    int* exit_code) {
  TextReader reader;
  int result = reader.Open(os, file_name);
  if (result != 0) {
    *exit_code = Refuse(os, "cannot open " + file_name + ": " + ErrorText(result));
    return false;
  }
  std::vector<std::pair<int, std::string>> bad;  // line number, reason
  std::string line;
  int number = 0;
  bool header_seen = false;
  while (reader.ReadLine(&line)) {
    ++number;
    // The first line is taken as the header whatever it holds, even when empty. A wrong one is
    // noted and reading goes on, so one run reports the bad lines after it too.
    if (!header_seen) {
      header_seen = true;
      if (!IsAccountCsvHeader(line)) bad.emplace_back(1, "the header line must be " + std::string(kAccountCsvHeader));
      continue;
    }
    // Skipped only after number has grown, so later reports keep the file's own line numbers.
    if (line.empty()) continue;
    lines->emplace_back();
    ImportLine& entry = lines->back();
    std::string reason;
    if (!ParseAccountCsv(line, &entry.rec, &reason, utf8_names)) {
      bad.emplace_back(number, reason);
      // Takes the half-filled record out again; entry must not be used after this.
      lines->pop_back();
      continue;
    }
    entry.line_number = number;
  }
  // The loop ends the same way at the end of the file and on a failed read, so the error is what
  // tells them apart. A failed read is reported alone, without the bad lines found so far.
  const int read_error = reader.error();
  reader.Close();
  if (read_error != 0) {
    *exit_code = Refuse(os, "cannot read " + file_name + ": " + ErrorText(read_error));
    return false;
  }
  if (!header_seen) bad.emplace_back(1, "the file is empty; the header line must be " + std::string(kAccountCsvHeader));

  // In key order a name given twice is next to its first line.
  std::stable_sort(lines->begin(), lines->end(), KeyLess);
  for (size_t i = 1; i < lines->size(); ++i) {
    const ImportLine& first = (*lines)[i - 1];
    const ImportLine& again = (*lines)[i];
    if (again.rec.Name == first.rec.Name) {
      bad.emplace_back(again.line_number, "the name is also on line " + std::to_string(first.line_number));
      // The next repeat names the same first line.
      (*lines)[i].line_number = first.line_number;
    }
  }
  if (bad.empty()) return true;
  // Repeats were added in key order after the parse errors; this puts the reports back into file
  // order.
  std::stable_sort(bad.begin(), bad.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // With 250 bad lines, 100 are shown, then "and 150 more bad lines", and the refusal gives the
  // full 250.
  for (size_t i = 0; i < bad.size() && i < kShownBadLines; ++i) {
    Tell(os, file_name + ": line " + std::to_string(bad[i].first) + ": " + bad[i].second);
  }
  if (bad.size() > kShownBadLines) {
    Tell(os, file_name + ": and " + std::to_string(bad.size() - kShownBadLines) + " more bad lines");
  }
  *exit_code = Refuse(os, std::to_string(bad.size()) + (bad.size() == 1 ? " bad line" : " bad lines") +
                              ": nothing was imported");
  return false;
}

}  // namespace

int RunImportCommand(Platform& os, const std::vector<std::string>& args) {
  Arguments parsed;
  LocationResult where;
  int code = 0;
  if (!PrepareDataCommand(os, "import", args, kImportOptions, kImportHelp, 1, &parsed, &where, &code)) return code;

  std::string error;
  std::vector<ImportLine> lines;
  // In key order the tree is built along its right edge, where the page
  // cache holds every page the next insertion needs.
  if (!ReadImportFile(os, parsed.positional[0], Utf8Names(os, parsed.Has("bytes")), &lines, &code)) return code;

  AccountSession s(os);
  // Comes before the session opens, so that a stop request is met in the loop below, between two
  // accounts, and the session is still closed.
  os.CatchStopSignals();
  if (!OpenAccountSession(s, where.path, PairUse::kChangeOrMake, &error)) {
    CloseAccountSession(s);
    return Refuse(os, error + ": nothing was imported");
  }
  // Counted after opening and before the first store. With 120 records before, 127 after and 10
  // stored, 7 were added and 3 overwritten.
  const int32_t before = CountUsedRecords(s.pair);
  ProgressBar bar(os, "Importing", static_cast<int64_t>(lines.size()),
                  os.StdoutIsTerminal() && lines.size() >= kProgressFrom);
  size_t done = 0;
  for (ImportLine& line : lines) {
    if (os.StopRequested()) break;
    std::string key = line.rec.Name;
    StoreByKey(s.st, s.pair, line.rec, key);
    ++done;
    bar.Update(static_cast<int64_t>(done));
  }
  const int32_t added = CountUsedRecords(s.pair) - before;
  CloseAccountSession(s);
  bar.Finish();
  const std::string summary = std::to_string(done) + (done == 1 ? " account" : " accounts") + " imported (" +
                              std::to_string(added) + " added, " + std::to_string(static_cast<int32_t>(done) - added) +
                              " overwritten)";
  // A stop that comes after the last account was stored changes nothing: done equals the number of
  // lines and the import succeeds.
  if (done < lines.size()) {
    return Refuse(os, "stopped: " + summary + "; " + std::to_string(lines.size() - done) +
                          " accounts of the file were not imported");
  }
  os.WriteStdout(summary + "\n");
  return 0;
}

}  // namespace quelm
