/*
 * Runs the built programs as child processes in one site's directory and turns what they show into
 * results. Plain and staged runs share one path, which feeds the keys, closes the keyboard, waits
 * for the exit and collects the output; the account listing and the check read what it returns.
 * The editor takes a path of its own: a list of steps, the search first, then the change and a
 * final q, played on a terminal. Reasons for a failure come back as text.
 */
#include "stress/load/programs.h"

#include <sstream>

#include "testing/program_runner.h"

namespace quelm::load {
namespace {

using testing::ProgramOptions;
using testing::ProgramUnderTest;

// The settings both paths start from. A fixed time zone and the C locale keep times and texts from
// depending on the machine that runs the test.
ProgramOptions Options(const Site& site, const std::string& program, const std::vector<std::string>& args) {
  ProgramOptions o;
  o.path = site.bin + "/" + program;
  o.args = args;
  o.cwd = site.dir;
  o.env["QUELM"] = site.config;
  o.env["TZ"] = "GMT0";
  o.env["LANG"] = "C";
  o.env["LC_ALL"] = "C";
  o.terminal = false;
  return o;
}

// Keeps failure messages short: of 2500 bytes the last 2000 remain, behind "...".
std::string Tail(const std::string& text) {
  return text.size() <= 2000 ? text : "..." + text.substr(text.size() - 2000);
}

// The editor's scripted steps: wait for a text, then type keys.
struct Step {
  std::string wait_for;  // "" types at once
  std::string keys;
};

bool RunEditor(const Site& site, const std::vector<Step>& steps, std::string* why) {
  ProgramOptions o = Options(site, "qmedit", {});
  o.terminal = true;
  o.env["TERM"] = "xterm";
  // Replaces the C that Options set. LC_ALL outranks LANG, so LANG can stay as it is.
  o.env["LC_ALL"] = "C.UTF-8";
  o.guard_ms = 20000;
  ProgramUnderTest editor;
  // The comma operator stores the reason first, then yields false as the value returned.
  if (!editor.Start(o)) return *why = editor.error(), false;
  for (const Step& step : steps) {
    if (!step.wait_for.empty() && !editor.WaitForScreen(step.wait_for)) {
      *why = "qmedit never showed \"" + step.wait_for + "\"; screen: " + Tail(editor.screen());
      return false;
    }
    editor.TypeKeys(step.keys);
  }
  const int code = editor.WaitExit();
  if (code != 0) {
    *why = "qmedit ended with " + std::to_string(code) + "; screen: " + Tail(editor.screen());
    return false;
  }
  // Looked for apart from the exit code, so a session that ends with 0 but shows this text still
  // counts as failed.
  if (editor.screen().find("Name not found") != std::string::npos) {
    *why = "qmedit did not find the account; screen: " + Tail(editor.screen());
    return false;
  }
  return true;
}

// Return ends the name, and the n declines a further search, so the steps a caller appends act on
// the record just found.
std::vector<Step> Search(const std::string& name) {
  return {{"Select ? ", "S"}, {"User Name to search for ?", name + "\r"}, {"Search again ? ", "n\r"}};
}

}  // namespace

ProgramRun RunProgram(const Site& site, const std::string& program, const std::vector<std::string>& args,
                      const std::string& keys, int bound_ms) {
  return RunProgramStaged(site, program, args, keys, "", nullptr, "", bound_ms);
}

ProgramRun RunProgramStaged(const Site& site, const std::string& program, const std::vector<std::string>& args,
                            const std::string& keys, const std::string& wait_for,
                            const std::function<void()>& between, const std::string& last_keys,
                            int bound_ms) {
  ProgramOptions o = Options(site, program, args);
  o.guard_ms = bound_ms;
  ProgramUnderTest p;
  ProgramRun run;
  if (!p.Start(o)) {
    // run.code keeps its -1 here, and err holds the reason for the failed start.
    run.err = p.error();
    return run;
  }
  if (!keys.empty()) p.TypeKeys(keys);
  if (!wait_for.empty()) p.WaitForScreen(wait_for);
  if (between) between();
  if (!last_keys.empty()) p.TypeKeys(last_keys);
  // Has to come after the last keys and before WaitExit: a program that reads until its input ends
  // would otherwise wait on until its bound.
  p.CloseKeyboard();
  run.code = p.WaitExit();
  run.out = p.screen();
  run.err = p.stderr_output();
  return run;
}

bool ListAccounts(const Site& site, std::vector<AccountRow>* rows, std::string* why) {
  rows->clear();
  ProgramRun run = RunProgram(site, "qmtool", {"list", "--csv"});
  if (run.code != 0) {
    *why = "qmtool list ended with " + std::to_string(run.code) + ": " + run.err;
    return false;
  }
  std::istringstream in(run.out);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    // getline takes off only the LF. A CR left behind would make a blank line look filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header) {
      header = false;
      continue;
    }
    if (line.empty()) continue;
    // record,name,last_use,deposited_today,withdrawn_today,balance; the
    // names of this test hold no comma.
    std::vector<std::string> fields;
    // "1,Ann,,0,0,15" splits into six fields with an empty last_use, but a line that ends in a
    // comma yields no field after it, so a missing balance gives five and is refused below.
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) fields.push_back(field);
    if (fields.size() != 6) {
      *why = "qmtool list: a line of " + std::to_string(fields.size()) + " fields: " + line;
      return false;
    }
    AccountRow row;
    row.name = fields[1];
    row.last_use = fields[2];
    row.deposited_today = std::stoll(fields[3]);
    row.withdrawn_today = std::stoll(fields[4]);
    row.balance = std::stoll(fields[5]);
    rows->push_back(row);
  }
  return true;
}

bool CheckAccounts(const Site& site, std::string* report) {
  // The report is filled on success too; only the exit code decides the result.
  ProgramRun run = RunProgram(site, "qmtool", {"check"});
  *report = run.out + run.err;
  while (!report->empty() && (report->back() == '\n' || report->back() == '\r')) report->pop_back();
  return run.code == 0;
}

bool EditorSetBalance(const Site& site, const std::string& name, long long balance, std::string* why) {
  std::vector<Step> steps = Search(name);
  // The field holds the old balance with the cursor after it.
  steps.push_back({"", "T"});
  // The backspaces go first and clear an old balance of up to eight characters; for 1500 the keys
  // are eight backspaces, 1500 and Return.
  steps.push_back({"Enter new balance : ", std::string(8, '\b') + std::to_string(balance) + "\r"});
  steps.push_back({"", "q"});
  return RunEditor(site, steps, why);
}

bool EditorDelete(const Site& site, const std::string& name, std::string* why) {
  std::vector<Step> steps = Search(name);
  steps.push_back({"", "D"});
  steps.push_back({"Delete this record! ?", "y\r"});
  steps.push_back({"", "q"});
  return RunEditor(site, steps, why);
}

}  // namespace quelm::load
