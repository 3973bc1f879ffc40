// quelm: the time bank door. The BBS starts it for one caller on one task.
#include <string>
#include <vector>

#include "common/usage.h"
#include "door/run.h"

namespace {

const char kUsage[] =
    "Usage: quelm [-Tn] [-K]\n"
    "\n"
    "The Quelm time bank door: the BBS starts it for one caller on task (node) n.\n"
    "The caller deposits spare minutes of the call into an account, or withdraws\n"
    "them to make the call longer.\n"
    "\n"
    "  -Tn   task (node) n, 0 to 255; without it, task 0. The letter is the\n"
    "        second character of the argument: -T5, /t5 and xt5 are the same.\n"
    "  -K    local mode: the caller is at this keyboard, no line is opened.\n"
    "  -h, -?, --help   this text; nothing is read or written.\n"
    "  --version        the name and version; nothing is read or written.\n"
    "\n"
    "Environment: QUELM names the configuration file; TZ must be set.\n"
    "The caller's record is LastusNN.Dat in LastUserPath of [Paths]; the\n"
    "account files QUELM.DAT and QUELM.NDX are in QuelmData.\n"
    "\n"
    "Exit codes: 0 normal end, 1 the caller's line cannot be opened, 2 last-user\n"
    "file, 3 command line or configuration file, 4 account files, 5 a limit or\n"
    "IdleMinutes is not a number, 10 missing setting, flag file or task in use,\n"
    "15 QUELM or TZ not set, 20 and 99 the carrier was lost.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  quelm::AnswerHelp(quelm::SystemPlatform(), args, kUsage);
  quelm::AnswerVersion(quelm::SystemPlatform(), args, "quelm");
  quelm::Platform& os = quelm::SystemPlatform();
  quelm::DoorSeam seam;
  seam.HoldStartUpOutput();
  os.UseSeam(&seam);
  // Static: the page cache and the account files live for the whole run, and
  // the store's hook may reach them on any way out.
  static quelm::Store st;
  static quelm::DoorState door;
  door.os = &os;
  door.seam = &seam;
  door.st = &st;
  door.term.os = &os;
  static quelm::AnsiReportScreen screen(door);
  quelm::InitStore(st, os, &screen);
  quelm::RunDoor(door, args);
}
