// quelm: the time bank door. The BBS starts it for one caller on one task.
#include <string>
#include <vector>

#include "door/run.h"

int main(int argc, char** argv) {
  // Static: the page cache and the account files live for the whole run, and
  // the store's hook may reach them on any way out.
  static quelm::DoorPlatform os;
  os.HoldStartUpOutput();
  static quelm::Store st;
  static quelm::DoorState door;
  door.os = &os;
  door.st = &st;
  door.term.os = &os;
  static quelm::AnsiReportScreen screen(door);
  quelm::InitStore(st, os, &screen);
  os.door = &door;
  std::vector<std::string> args(argv + 1, argv + argc);
  quelm::RunDoor(door, args);
}
