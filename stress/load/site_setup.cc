/*
 * Builds the load test's configuration as one in-memory string and works out which log file a node
 * writes. Nothing here touches the disk; the caller has to store the text. The two functions are
 * tied by the LogFile pattern: the name NodeLogName returns has to match what NODE##.LOG becomes
 * for that node's task.
 */
#include "stress/load/site_setup.h"

#include "common/host_user_rec.h"
#include "stress/load/door_call.h"

namespace quelm::load {

std::string LoadConfiguration() {
  const std::string limit = std::to_string(kDailyLimit);
  // Every class may move 10 minutes a day; Sysop, the class of the load's
  // callers, the whole limit.
  std::string limits = "=10\r\n";
  // Empty names are skipped because they would repeat the bare "=10" entry above, and Sysop
  // because its own line follows the loop; otherwise the section would hold two values for one
  // key.
  for (const char* name : PrivilegeNames) {
    if (*name != '\0' && std::string(name) != "Sysop") limits += std::string(name) + "=10\r\n";
  }
  limits += "Sysop=" + limit + "\r\n";
  // The same limits text goes into both sections, so deposits and withdrawals share one set of
  // limits, with "Sysop=30000" last in each.
  return "; Quelm load test\r\n"
         "[Paths]\r\n"
         "LogFile=./NODE##.LOG\r\n"
         "LastUserPath=./\r\n"
         "QuelmData=./\r\n"
         "[QMPurge]\r\n"
         "LogFile=./" + std::string(kPurgeLogName) + "\r\n"
         "DaysInactive=90\r\n"
         "[Options]\r\n"
         "Transfers=Yes\r\n"
         "[MaxDeposit]\r\n" + limits +
         "[MaxWithdraw]\r\n" + limits +
         "[Language]\r\n"
         "Lang00=English\r\n"
         "[English]\r\n"
         "MenuTitle=Quelm Time Bank\r\n"
         "PromptSelect=Select:\r\n"
         "MenuWithdraw=Withdraw\r\n"
         "MenuDeposit=Deposit\r\n"
         "MenuExit=Exit\r\n"
         "MenuHelp=Help\r\n"
         "FieldName=Name\r\n"
         "FieldRemain=Time left in this call\r\n"
         "FieldDeposit=Deposited today\r\n"
         "FieldWithdraw=Withdrawn today\r\n"
         "FieldBalance=Balance in your account\r\n"
         "FieldMinutes=minutes\r\n"
         "PromptPressEnter=[yellow on black]Press [white on black]Enter[yellow on black] to go on\r\n"
         "PromptDeposit=[yellow on black]Deposit how many minutes [white on black](0-%m)?\r\n"
         "PromptWithdraw=[yellow on black]Withdraw how many minutes [white on black](up to %m)?\r\n"
         "HelpWithdraw=Moves minutes from your account into this call.\r\n"
         "HelpDeposit=Moves spare minutes of this call into your account.\r\n"
         "HelpExit=Leaves the time bank and goes back to the BBS.\r\n"
         "HelpHelp=Shows this screen.\r\n"
         "ErrorBadNumber=That is not a number of minutes.\r\n"
         "ErrorExceedLimit=That is more than today's limit allows.\r\n"
         "ErrorNoTime=You do not have that many minutes.\r\n"
         "StatusDeposit=%m minutes deposited. Thank you!\r\n"
         "StatusWithdraw=%m minutes withdrawn. Enjoy your call!\r\n";
}

std::string NodeLogName(int node) {
  const int task = TaskOf(node);
  // Pads to two digits to fit the ## marks: task 7 gives NODE07.LOG, task 12 gives NODE12.LOG.
  return std::string("NODE") + (task < 10 ? "0" : "") + std::to_string(task) + ".LOG";
}

}  // namespace quelm::load
