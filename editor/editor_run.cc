#include "editor/editor_run.h"

#include "common/activity_log.h"
#include "common/detail.h"
#include "common/config.h"
#include "common/exit.h"
#include "common/helpers.h"
#include "editor/browser.h"
#include "kit/rebuild_screen.h"

namespace quelm::editor {

int RunEditor(EditorRun& run) {
  // Nothing is read or touched until the whole screen can be seen.
  if (!WaitForFullTerminal(run.screen)) return 0;
  // Every change is flushed when made; closing the pair writes what a fatal
  // error interrupted. CloseBankFiles leaves closed files alone.
  run.st.StoreErrorHook = [&run] { CloseBankFiles(run.st, run.files); };
  run.st.BeforeKeyWait = [&run] {
    CloseBankFiles(run.st, run.files);
    ReleaseFlagLock(run.os, run.lock);
  };
  run.st.FatalExitCode = kFatalStoreErrorExit;

  std::string config_file;
  if (!ConfigFileFromEnvironment(run.os, &config_file)) {
    ExitProgram(run.os, 15,
                {std::string("\a\a\a") + kNoConfigVariableMessage, VariableDetail(run.os, kConfigVariable),
                 "Exiting - [15]"});
  }
  WriteConsoleLine(run.os, "Processing Configuration File ");
  ConfigCopy config(config_file);
  // The log hears of the editor only when a fatal store error ends it.
  // Task marks as in the doors' name of it; the editor's task is 0.
  const std::string log_file = ExpandTaskMarks(ReadConfigValue(run.os, config, "Paths", "LogFile"), 0);
  run.st.LogFatalError = [&run, log_file](const std::string& text) {
    AppendLog(run.os, log_file, kEditorLogId, text);
  };
  const std::string data_path = DirectoryPrefix(run.os, ReadConfigValue(run.os, config, "Paths", "QuelmData"));
  // The sysop hears on the screen of a flag file it removed, a journal it
  // set aside or a door it waits for; the log keeps the first two.
  run.lock.user.program = "qmedit";
  run.lock.user.sysop = true;
  run.lock.user.log = [&run, log_file](const std::string& text) {
    WriteConsoleLine(run.os, text);
    AppendLog(run.os, log_file, kEditorLogId, text);
  };
  run.lock.user.notice = [&run](const std::string& text) { WriteConsoleLine(run.os, text); };
  run.st.Notice = run.lock.user.log;

  run.StoredTotal = RebuildOnScreen(run.st, run.screen, run.os, run.lock, data_path);

  Browser browser(run.screen, run.st, run.files, run.StoredTotal);
  const CommandFiles per_command{&run.os, &run.lock, data_path};
  browser.per_command = &per_command;
  Browse(browser);

  RebuildOnScreen(run.st, run.screen, run.os, run.lock, data_path);
  run.screen.ClearScreen();
  run.screen.GotoXY(1, 23);
  return 0;
}

}  // namespace quelm::editor
