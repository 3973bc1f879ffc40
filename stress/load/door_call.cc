/*
 * Runs one planned call of the door and judges it from its exit code, its console text and the
 * last-user record before and after. RunCall has qmtool write that record first, so the later
 * comparison shows only what the door changed. The keys go in up to two batches, so that a flag
 * file or the at_menu hook can come between the lookup and the rest of the call. Whatever goes
 * wrong is collected as text in the outcome's faults.
 */
#include "stress/load/door_call.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/coding.h"
#include "common/host_user_rec.h"
#include "testing/test_support.h"

namespace quelm::load {
namespace {

// The fields of the last-user record a transaction changes.
constexpr size_t kCallMinutesAt = HostUserRec::kCallMinutesAt;
constexpr size_t kCallEndTimeAt = HostUserRec::kCallEndTimeAt;

std::string LastUserFile(const Site& site, int node) {
  // Tasks must fit in eight bits; twin tasks reach 98 at most, with 49 nodes.
  return HostUserFileName(site.dir + "/", static_cast<uint8_t>(TaskOf(node)));
}

// No bounds check here or in At16: RunCall compares the lengths before it decodes.
uint32_t At32(const std::string& b, size_t at) { return DecodeFixed32(reinterpret_cast<const uint8_t*>(&b[at])); }
uint16_t At16(const std::string& b, size_t at) { return DecodeFixed16(reinterpret_cast<const uint8_t*>(&b[at])); }

// Control characters as ^X, so a fault fits on one line.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32) {
      out += '^';
      // A carriage return, 13, becomes 77, so it prints as ^M.
      out += static_cast<char>(u + 64);
    } else {
      out += c;
    }
  }
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

CallOutcome RunCall(const Site& site, int node, const CallerModel& caller, const CallPlan& plan,
                    StuckFlag stuck, const std::function<void()>& at_menu) {
  CallOutcome outcome;
  const std::string who = "node " + std::to_string(node + 1) + ", " + caller.name + ": ";
  const std::string task = std::to_string(TaskOf(node));
  ProgramRun record = RunProgram(site, "qmtool",
                                 {"caller", "--task", task, "--name", caller.name, "--privilege", "Sysop",
                                  "--minutes", std::to_string(kMinutesLeft)});
  if (record.code != 0) {
    // The outcome keeps its initial kFailed, and the door is not started.
    outcome.faults.push_back(who + "qmtool caller ended with " + std::to_string(record.code) + ": " + record.err);
    return outcome;
  }
  const std::string host_file = LastUserFile(site, node);
  const std::string before = testing::ReadFileBytes(host_file);
  // Taken after qmtool has ended, so its run does not count in the seconds.
  const auto start = std::chrono::steady_clock::now();
  const std::string flag = site.dir + "/Quelm.Flg";
  std::unique_ptr<testing::LiveFlagFile> hung;
  auto leave_flag = [&flag, &hung] { hung = std::make_unique<testing::LiveFlagFile>(flag, "quelm 99 1"); };
  std::string keys = plan.keys, last_keys;
  if (stuck == StuckFlag::kAtLookup) leave_flag();
  if (stuck == StuckFlag::kDeadDoor) testing::WriteFileBytes(flag, "quelm 99 1\r\n");
  if (stuck == StuckFlag::kAtWriteBack && !plan.hang_up) {
    // Relies on a plan without a hang-up ending its keys with exactly these two characters.
    keys.resize(keys.size() - 2);  // all but the Exit entry's "e\r"
    last_keys = "e\r";
  }
  // The lookup is over (and its flag file gone) once the screen shows DONE.
  const bool at_write_back = stuck == StuckFlag::kAtWriteBack;
  std::function<void()> between = at_write_back ? std::function<void()>(leave_flag) : nullptr;
  if (at_menu) {
    // The hook must run before any key is typed, so the whole sequence moves behind it, including
    // an Exit entry split off above.
    last_keys = keys + last_keys;
    keys.clear();
    // The earlier step is captured by value, since between itself is being replaced; it runs after
    // at_menu.
    between = [at_menu, stuck_step = between] {
      at_menu();
      if (stuck_step) stuck_step();
    };
  }
  ProgramRun door = RunProgramStaged(site, "quelm", {"-K", "-T" + task}, keys,
                                     at_write_back || at_menu ? " ... DONE" : "", between, last_keys);
  // The held flag file has to last until the door has exited, or its wait could succeed.
  hung.reset();
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string after = testing::ReadFileBytes(host_file);
  outcome.screen = door.out;

  const bool lock_stayed = Has(door.out, "Unable to create FlagFile after 10 seconds. - [10]");
  if (door.code == 0 && !plan.hang_up) {
    outcome.end = CallEnd::kExit;
  } else if (door.code == 99 && plan.hang_up) {
    outcome.end = CallEnd::kHangUp;
  } else if (door.code == 10 && lock_stayed) {
    // Both lock failures share code 10; DONE on the screen proves that the lookup had finished.
    outcome.end = Has(door.out, " ... DONE") ? CallEnd::kLockAtWriteBack : CallEnd::kLockAtLookup;
  } else {
    outcome.faults.push_back(who + "the door ended with " + std::to_string(door.code) + " after the keys " +
                             Printable(plan.keys) + "; console: " + Printable(door.out.substr(0, 400)) +
                             " / " + door.err);
    return outcome;
  }

  if (outcome.end == CallEnd::kExit) {
    for (const std::string& text : plan.expected_texts) {
      if (!Has(door.out, text)) outcome.faults.push_back(who + "the screen lacks \"" + text + "\"");
    }
  }
  // An Exit with nothing accepted must leave the record untouched, just like a hang-up or a lock
  // failure.
  const bool written = outcome.end == CallEnd::kExit && plan.accepted > 0;
  if (after.size() != before.size() || after.size() < kCallEndTimeAt + 4) {
    outcome.faults.push_back(who + "the last-user file changed its size");
  } else if (!written) {
    if (after != before) outcome.faults.push_back(who + "a call that wrote nothing back changed the last-user record");
  } else {
    // Withdrawing 20 and depositing 5 gives 15: the end time must grow by 900 s and the minutes by
    // 15. A net deposit of 10 gives -10; the unsigned differences wrap to 4294966696 and 65526,
    // and the casts of the expected values wrap alike, so they still compare equal. The fault text
    // casts back to signed to show -600 s.
    const int64_t moved = plan.withdrawn - plan.deposited;
    const uint32_t end_delta = At32(after, kCallEndTimeAt) - At32(before, kCallEndTimeAt);
    const uint16_t minutes_delta = static_cast<uint16_t>(At16(after, kCallMinutesAt) - At16(before, kCallMinutesAt));
    if (end_delta != static_cast<uint32_t>(moved * 60) || minutes_delta != static_cast<uint16_t>(moved)) {
      outcome.faults.push_back(who + "the last-user record moved the call by " +
                               std::to_string(static_cast<int32_t>(end_delta)) + " s, " +
                               std::to_string(static_cast<int16_t>(minutes_delta)) + " min; expected " +
                               std::to_string(moved) + " min");
    }
  }
  return outcome;
}

}  // namespace quelm::load
