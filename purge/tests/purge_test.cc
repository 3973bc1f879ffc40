// The purge's steps in process: the walk, the progress box, the age limit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/activity_log.h"
#include "common/flag_file.h"
#include "purge/purge_run.h"
#include "purge/tests/purge_fixture.h"
#include "testing/fake_display.h"
#include "testing/sync_counting_platform.h"

namespace quelm::testing {
namespace {

class PurgeTest : public ::testing::Test {
 protected:
  PurgeTest() : screen(os, nullptr, nullptr), run{st, os, screen, {}} {
    os.clock.year = 2024;
    os.clock.month = 3;
    os.clock.day = 31;
    os.clock.hour = 23;
    os.clock.minute = 59;
    os.clock.second = 58;
    InitStore(st, os);
    run.state.DataPath = dir.path() + "/";
    run.state.LogFile = dir / "ACTIVITY.LOG";
  }
  std::string Log(const std::string& text) { return LogLine(os.clock, kPurgeLogId, text); }
  // What came out without a terminal.
  std::vector<std::string> Messages() { return Lines(os.out); }
  std::string BoxRow(int i) { return screen.model().TextAt(7, 10 + i, 67); }
  static std::string Padded(const std::string& text) {
    return text + std::string(67 - text.size(), ' ');
  }

  // Declared first and so destroyed last, after the store and the screen that worked on files in
  // it.
  TempDir dir;
  FakePlatform os{Output::kStdoutKept};
  Store st;
  // Built from os, so it has to stay declared after it; run in turn refers to st, os and screen.
  kit::Screen screen;
  PurgeRun run;
};

// On a terminal the box shows every account the restarted walk reads; without
// one (cron) only the summary comes out.
TEST_F(PurgeTest, WalkStartsOverAfterEveryErasure) {
  const std::vector<std::string> on_terminal = {
      "Processing User: AMY", "Processing User: BOB", "PURGED -20 mins",
      "Processing User: AMY", "Processing User: CAL", "All Done!",
      "Erased 1 accounts"};
  const std::vector<std::string> unattended = {"Erased 1 accounts (-20 minutes) not used for 30 days, 2 kept"};
  for (bool terminal : {true, false}) {
    TempDir files;
    const std::string prefix = files.path() + "/";
    MakeAccountFiles(st, prefix,
                     {{"CAL", "", 2024, 3, 30, 5}, {"AMY", "", 2024, 3, 2, 15},
                      {"BOB", "", 2024, 3, 1, -20}});
    os.out.clear();
    kit::Screen shown(os, terminal ? std::make_unique<CountingDisplay>() : nullptr, nullptr);
    PurgeRun r{st, os, shown, {}};
    r.state.DataPath = prefix;
    r.state.LogFile = files / "ACTIVITY.LOG";
    r.state.AgeLimit = 30;  // BOB is 30 days old, AMY 29
    ShowBanner(r);
    PurgeAccounts(r);

    if (terminal) {
      EXPECT_EQ(os.out, "");
      for (size_t i = 0; i < on_terminal.size(); ++i) {
        EXPECT_EQ(shown.model().TextAt(7, 10 + static_cast<int>(i), 67), Padded(on_terminal[i]));
      }
      EXPECT_EQ(shown.model().At(7, 10).attr, 0x03);  // cyan on black
    } else {
      EXPECT_EQ(Messages(), unattended);
    }

    EXPECT_EQ(ReadFileBytes(files / "ACTIVITY.LOG"),
              Log("begin, QMPurge 2.00") + "\r\n" + Log("Purging accounts older than 30 days") +
                  "\r\n" + Log("User < BOB > purged - -20 mins") + "\r\n" +
                  Log("Erased 1 accounts") + "\r\n");
    EXPECT_EQ(KeysOf(ReadAccountFiles(st, prefix)), (std::vector<std::string>{"AMY", "CAL"}));
  }
}

// The walk holds the flag file only while it has the files open: it gives
// it back after each erasure and takes it again for the walk that starts
// over. A door that waited meanwhile (its mark on the flag file) gets 100 ms
// first; nobody waiting costs nothing.
class LockWatchingPlatform : public FakePlatform {
 public:
  // Looks at the flag file at the moment the data file is opened, the only point where a walk
  // without the lock could be seen from outside.
  LockWatchingPlatform() : FakePlatform(Output::kStdoutKept) {}
  std::string dir;
  bool door_waits = false;
  // Opens of the data file, and how many of those found the flag file not locked.
  int opens = 0, opens_without_lock = 0;
  int OpenMappedFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    // The index is left out, so that opening a pair counts once. dir needs its closing slash for
    // the names to match.
    if (path == dir + "QUELM.DAT") {
      ++opens;
      if (!FlagFileLocked(dir + kFlagFileName)) ++opens_without_lock;
      // A door finds the flag file held, and marks it as it waits.
      struct timespec at_1970[2] = {{0, UTIME_OMIT}, {0, 0}};
      // UTIME_OMIT leaves the access time alone; the zero second entry sets the modification time
      // to the start of 1970, which is the mark. It is set while the purge holds the file, so the
      // purge finds it when it gives the lock back.
      if (door_waits) utimensat(AT_FDCWD, (dir + kFlagFileName).c_str(), at_1970, 0);
    }
    return FakePlatform::OpenMappedFile(path, mode, file);
  }
};

// AMY is 29 days old and stays; the other three are 90 days old. The walks end at BOB, CAL and DAN
// in turn, and a fourth finds nothing more to erase.
TEST_F(PurgeTest, TheWalkGivesTheLockBackAfterEachErasure) {
  for (bool door_waits : {false, true}) {
    SCOPED_TRACE(door_waits ? "a door waits" : "nobody waits");
    TempDir files;
    LockWatchingPlatform watching;
    watching.dir = files.path() + "/";
    watching.door_waits = door_waits;
    watching.clock = os.clock;
    Store store;
    InitStore(store, watching);
    MakeAccountFiles(store, watching.dir,
                     {{"AMY", "", 2024, 3, 2, 15}, {"BOB", "", 2024, 1, 1, 1}, {"CAL", "", 2024, 1, 1, 2},
                      {"DAN", "", 2024, 1, 1, 3}});
    // The store that made the files runs on the same platform, so whatever it added to the counts
    // is dropped before the purge starts.
    watching.opens = watching.opens_without_lock = 0;
    kit::Screen shown(watching, nullptr, nullptr);
    PurgeRun r{store, watching, shown, {}};
    r.state.DataPath = watching.dir;
    r.state.LogFile = files / "ACTIVITY.LOG";
    r.state.AgeLimit = 30;
    PurgeAccounts(r);
    EXPECT_EQ(watching.opens, 4);  // the first walk and one after each of three erasures
    EXPECT_EQ(watching.opens_without_lock, 0);
    // Three erasures at 100 ms each when a door waits; the last one pauses as well, since another
    // walk follows it.
    EXPECT_EQ(watching.slept_ms, door_waits ? 300 : 0);
    EXPECT_FALSE(PathExists(files / kFlagFileName));
    // Read only after the counts are checked, because this opens the pair through the watching
    // platform again.
    EXPECT_EQ(KeysOf(ReadAccountFiles(store, watching.dir)), std::vector<std::string>{"AMY"});
  }
}

// AMY, and BOB, CAL and DAN not used for 30 days, purged in dir through os:
// three erasures, so three turns for doors.
void PurgeFourAccounts(FakePlatform& os, const std::string& dir, Store& store) {
  InitStore(store, os);
  MakeAccountFiles(store, dir,
                   {{"AMY", "", 2024, 3, 2, 15}, {"BOB", "", 2024, 1, 1, 1}, {"CAL", "", 2024, 1, 1, 2},
                    {"DAN", "", 2024, 1, 1, 3}});
  kit::Screen shown(os, nullptr, nullptr);
  PurgeRun r{store, os, shown, {}};
  r.state.DataPath = dir;
  r.state.LogFile = dir + "ACTIVITY.LOG";
  r.state.AgeLimit = 30;
  PurgeAccounts(r);
}

// A door takes the files each time the purge gives them back, and lets them
// go at the purge's first wait: every pass of the walk waits once. The wait
// is told once all the same.
class DoorBetweenPassesPlatform : public FakePlatform {
 public:
  DoorBetweenPassesPlatform() : FakePlatform(Output::kStdoutKept) {
    stderr_sink = Sink::kKeep;
    door.user.program = "quelm";
    door.user.task = 4;
    on_sleep = [this](int) { ReleaseFlagLock(door_os, door); };
  }
  std::string dir;
  FakePlatform door_os;
  FlagLock door;
  int door_takes = 0;
  int DeleteFile(const std::string& path) override {
    const int error = FakePlatform::DeleteFile(path);
    if (path == dir + kFlagFileName && !door.Held()) {
      TakeFlagLock(door_os, door, dir);
      ++door_takes;
    }
    return error;
  }
};

TEST_F(PurgeTest, AWaitForTheLockIsToldOncePerRun) {
  TempDir files;
  DoorBetweenPassesPlatform doors;
  doors.dir = files.path() + "/";
  doors.clock = os.clock;
  Store store;
  PurgeFourAccounts(doors, doors.dir, store);
  ReleaseFlagLock(doors.door_os, doors.door);
  EXPECT_EQ(doors.door_takes, 4);  // after each of three passes, and after the last
  const std::vector<std::string> told = Lines(doors.err);
  ASSERT_EQ(told.size(), 1u) << doors.err;
  EXPECT_NE(told[0].find("qmpurge: the account files are in use ("), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("held by quelm 4 "), std::string::npos) << told[0];
  EXPECT_EQ(doors.out, "Erased 3 accounts (6 minutes) not used for 30 days, 1 kept\n");
  EXPECT_EQ(KeysOf(ReadAccountFiles(store, doors.dir)), std::vector<std::string>{"AMY"});
}

// A door that waits (its shared lock on the waiting file) comes in as soon
// as the purge gives the files back (at the purge's first step of 1 ms
// here), and lets them go while the purge waits for it: the purge is back
// at once, finding the files free (no wait to tell of), not after a fixed
// 100 ms.
class DoorComesInPlatform : public FakePlatform {
 public:
  DoorComesInPlatform() : FakePlatform(Output::kStdoutKept) {
    stderr_sink = Sink::kKeep;
    door.user.program = "quelm";
    door.user.task = 2;
    on_sleep = [this](int) {
      if (waiting_fd >= 0 && !door.Held() && !PathExists(dir + kFlagFileName)) {
        TakeFlagLock(door_os, door, dir);
        close(waiting_fd);
        waiting_fd = -1;
      }
    };
  }
  ~DoorComesInPlatform() override {
    if (waiting_fd >= 0) close(waiting_fd);
  }
  int WaitForLock(File& file, bool shared, int timeout_ms) override {
    if (!door.Held()) return FakePlatform::WaitForLock(file, shared, timeout_ms);
    ReleaseFlagLock(door_os, door);
    ++door_turns;
    return LinuxPlatform::WaitForLock(file, shared, timeout_ms);
  }
  std::string dir;
  FakePlatform door_os;
  FlagLock door;
  int waiting_fd = -1;
  int door_turns = 0;
  int OpenMappedFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    // Each pass of the walk finds the door waiting.
    if (path == dir + "QUELM.DAT" && waiting_fd < 0) {
      waiting_fd = open((dir + kWaitingFileName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      if (waiting_fd >= 0) flock(waiting_fd, LOCK_SH);
    }
    return FakePlatform::OpenMappedFile(path, mode, file);
  }
};

TEST_F(PurgeTest, TheDoorsTurnEndsOnceTheWaitingDoorHasHadIt) {
  TempDir files;
  DoorComesInPlatform doors;
  doors.dir = files.path() + "/";
  doors.clock = os.clock;
  Store store;
  PurgeFourAccounts(doors, doors.dir, store);
  EXPECT_EQ(doors.door_turns, 3);  // one after each erasure
  EXPECT_EQ(doors.slept_ms, 3);
  EXPECT_EQ(doors.err, "");
  EXPECT_EQ(doors.out, "Erased 3 accounts (6 minutes) not used for 30 days, 1 kept\n");
  EXPECT_EQ(KeysOf(ReadAccountFiles(store, doors.dir)), std::vector<std::string>{"AMY"});
}

// The walk reads the date once a second: at midnight between two passes,
// the pass that starts a second or more after the date was read sees the
// new day, one that starts sooner the day before.
class MidnightPlatform : public FakePlatform {
 public:
  MidnightPlatform() : FakePlatform(Output::kStdoutKept) {}
  std::string dir;
  int64_t ms_to_second_pass = 0;
  int opens = 0;
  int OpenMappedFile(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    if (path == dir + "QUELM.DAT" && ++opens == 2) {
      clock.month = 4;
      clock.day = 1;
      clock.hour = clock.minute = clock.second = 0;
      monotonic_ms += ms_to_second_pass;
    }
    return FakePlatform::OpenMappedFile(path, mode, file);
  }
};

TEST_F(PurgeTest, TheWalkReadsTheDateOnceASecond) {
  struct Case {
    int64_t ms_to_second_pass;
    std::vector<std::string> kept;
  };
  // AMY turns 30 days old at midnight.
  const Case kCases[] = {{999, {"AMY"}}, {1000, {}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ms_to_second_pass);
    TempDir files;
    MidnightPlatform midnight;
    midnight.dir = files.path() + "/";
    midnight.clock = os.clock;
    midnight.ms_to_second_pass = c.ms_to_second_pass;
    Store store;
    InitStore(store, midnight);
    MakeAccountFiles(store, midnight.dir, {{"AMY", "", 2024, 3, 2, 15}, {"BOB", "", 2024, 1, 1, 1}});
    midnight.opens = 0;
    kit::Screen shown(midnight, nullptr, nullptr);
    PurgeRun r{store, midnight, shown, {}};
    r.state.DataPath = midnight.dir;
    r.state.LogFile = files / "ACTIVITY.LOG";
    r.state.AgeLimit = 30;
    PurgeAccounts(r);
    EXPECT_EQ(KeysOf(ReadAccountFiles(store, midnight.dir)), c.kept);
  }
}

// Each erasure is committed before the log tells of it: between the walk's
// open of the pair and the erasure's log line the data file and the index
// are synced, and the journal's header last, the commit point. A crash after
// the line never brings the account back.
TEST_F(PurgeTest, EachErasureIsCommittedBeforeItsLogLine) {
  TempDir files;
  SyncCountingPlatform<FakePlatform> counting{Output::kStdoutKept};
  counting.clock = os.clock;
  Store store;
  InitStore(store, counting);
  const std::string prefix = files.path() + "/";
  MakeAccountFiles(store, prefix,
                   {{"AMY", "", 2024, 3, 2, 15}, {"BOB", "", 2024, 1, 1, 1}, {"CAL", "", 2024, 1, 1, 2},
                    {"DAN", "", 2024, 1, 1, 3}});
  kit::Screen shown(counting, nullptr, nullptr);
  PurgeRun r{store, counting, shown, {}};
  r.state.DataPath = prefix;
  r.state.LogFile = files / "ACTIVITY.LOG";
  r.state.AgeLimit = 30;
  // Skips the syncs and opens that making the files left in the ledger.
  const size_t start = counting.Mark();
  PurgeAccounts(r);
  // Checked first, as the search below looks for exactly three log lines.
  ASSERT_EQ(r.state.ErasedCount, 3);

  // The log's lines after the first walk's open: one per erasure, then the
  // count of them.
  const DiskLedger& ledger = *counting.ledger;
  int erasures = 0;
  size_t walk_open = 0;
  // Stops at the third line: the next opening of the log is for the count of erased accounts,
  // which has no erasure before it.
  for (size_t i = start; i < ledger.size() && erasures < 3; ++i) {
    if (ledger[i].step != DiskStep::kOpen) continue;
    // Moves on with each new walk, so the syncs of one erasure cannot stand in for those of the
    // next.
    if (ledger[i].name == "QUELM.DAT") walk_open = i;
    // While walk_open is 0 no walk has begun, and the log's opening lines are passed over.
    if (ledger[i].name != "ACTIVITY.LOG" || walk_open == 0) continue;
    SCOPED_TRACE("erasure " + std::to_string(++erasures));
    EXPECT_GE(SyncsOf(ledger, kBankDataName, walk_open, i), 1);
    EXPECT_GE(SyncsOf(ledger, kBankIndexName, walk_open, i), 1);
    // The order matters, not just the presence: were the journal synced before the data file or
    // the index, the log could tell of an erasure that is not yet committed.
    EXPECT_EQ(LastSynced(ledger, walk_open, i), "QUELM.JNL");
  }
  // Without this the test would pass if the loop had found no log line and so checked nothing.
  EXPECT_EQ(erasures, 3);
  EXPECT_EQ(KeysOf(ReadAccountFiles(store, prefix)), std::vector<std::string>{"AMY"});
}

// With limit 0 an age of 0 days is enough, so AMY, used today, goes. BOB's date is tomorrow, an
// age of -1, and he stays.
TEST_F(PurgeTest, AgeLimitZeroErasesEveryAccountUpToToday) {
  MakeAccountFiles(st, run.state.DataPath,
                   {{"AMY", "", 2024, 3, 31}, {"BOB", "", 2024, 4, 1}, {"CAL", "", 1990, 1, 1}});
  run.state.AgeLimit = 0;
  ShowBanner(run);
  PurgeAccounts(run);
  EXPECT_EQ(run.state.ErasedCount, 2);
  EXPECT_EQ(KeysOf(ReadAccountFiles(st, run.state.DataPath)), std::vector<std::string>{"BOB"});
}

// Without a terminal the box is only in the model: cron hears only news.
TEST_F(PurgeTest, BoxFrameAndNoLineWithoutATerminal) {
  ShowBanner(run);
  for (int i = 1; i <= 12; ++i) ShowProgress(run, "Message " + std::to_string(i));
  const screen::ScreenModel& m = screen.model();
  EXPECT_EQ(m.At(5, 9).ch, 214);
  EXPECT_EQ(m.At(75, 9).ch, 183);
  EXPECT_EQ(m.At(5, 20).ch, 211);
  EXPECT_EQ(m.At(75, 20).ch, 189);
  EXPECT_EQ(m.At(40, 9).ch, 196);
  EXPECT_EQ(m.At(5, 15).ch, 186);
  EXPECT_EQ(os.out, "");
  ShowFailure(run, "Error \x1b[2J");
  EXPECT_EQ(os.out, "Error ?[2J\n");
}

TEST_F(PurgeTest, OnATerminalTheBoxIsDrawnWithTheTenMostRecentMessages) {
  kit::Screen terminal(os, std::make_unique<CountingDisplay>(), nullptr);
  PurgeRun r{st, os, terminal, {}};
  ShowBanner(r);
  // The rounds share one box, so each starts with the messages of the one before and has to push
  // them all out.
  for (int count : {12, 75, 200}) {
    for (int i = 1; i <= count; ++i) ShowProgress(r, "Message " + std::to_string(i));
    // On a terminal the model is compared only after DrawProgress has brought the box up to date.
    DrawProgress(r);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(terminal.model().TextAt(7, 10 + i, 67),
                Padded("Message " + std::to_string(count - 9 + i)))
          << count;
    // The sides of the bottom row must survive the moving up of the lines between them.
    EXPECT_EQ(terminal.model().At(75, 19).ch, 186);
    EXPECT_EQ(terminal.model().At(5, 19).ch, 186);
  }
  EXPECT_EQ(os.out, "");  // nothing but the terminal shows it
}

TEST_F(PurgeTest, IsInactiveCountsWholeDays) {
  struct Case { uint16_t limit; int year, month, day; bool inactive; };
  // Counted from 31 March 2024: 1 March is 30 days back and reaches a limit of 30, 2 March is 29
  // and does not. 1901 is some 45,000 days back, below 65535, and 1800 some 81,900, above it.
  // Dates in the future must count as negative ages, not wrap round to large ones.
  const Case kCases[] = {
      {30, 2024, 3, 1, true},     {30, 2024, 3, 2, false},  {0, 2024, 3, 31, true},
      {0, 2024, 4, 1, false},     {1, 2023, 12, 31, true},  {65535, 1901, 1, 1, false},
      {65535, 1800, 1, 1, true},  {29, 2024, 3, 2, true},   {30, 2040, 1, 1, false},
  };
  for (const Case& c : kCases) {
    run.state.AgeLimit = c.limit;
    AccountRec rec;
    rec.LastUse.Year = static_cast<uint16_t>(c.year);
    rec.LastUse.Month = static_cast<uint16_t>(c.month);
    rec.LastUse.Day = static_cast<uint16_t>(c.day);
    rec.LastUse.Hour = 23;
    EXPECT_EQ(IsInactive(run, rec), c.inactive) << c.limit << " " << c.year << "-" << c.month << "-" << c.day;
  }
}

// Seconds since 1970 in a signed 32-bit number run out on 19 January 2038, so this range crosses
// that day. From the 19th to 18 February is 30 days, from the 20th only 29.
TEST_F(PurgeTest, DayCountGoesOnPast2038) {
  os.clock.year = 2038;
  os.clock.month = 2;
  os.clock.day = 18;
  run.state.AgeLimit = 30;
  AccountRec rec;
  rec.LastUse.Year = 2038;
  rec.LastUse.Month = 1;
  rec.LastUse.Day = 19;
  EXPECT_TRUE(IsInactive(run, rec));
  rec.LastUse.Day = 20;
  EXPECT_FALSE(IsInactive(run, rec));
}

TEST(AgeLimitTest, ValuesAreTakenWholeWithMinusOneForTheLargest) {
  struct Case { int32_t value; bool ok; uint16_t limit; };
  // 65536 must be refused, not cut to 16 bits: it would become 0, the limit that erases everyone
  // used up to today.
  const Case kCases[] = {{0, true, 0},          {90, true, 90},        {1000, true, 1000},
                         {65535, true, 65535},  {-1, true, 65535},     {65536, false, 0},
                         {-2, false, 0},        {2147483647, false, 0}};
  for (const Case& c : kCases) {
    uint16_t limit = 0;
    EXPECT_EQ(AgeLimitFromValue(c.value, &limit), c.ok) << c.value;
    // Only an accepted value is compared; what a refused one leaves in limit is not laid down
    // here.
    if (c.ok) {
      EXPECT_EQ(limit, c.limit) << c.value;
    }
  }
}

TEST(PurgeArgumentTest, EveryArgumentIsKnownOrRefused) {
  struct Case { const char* arg; PurgeArgument kind; };
  const Case kCases[] = {
      {"-D30", PurgeArgument::kAgeLimit},     {"/d7", PurgeArgument::kAgeLimit},
      {"xD12", PurgeArgument::kAgeLimit},     {"-D", PurgeArgument::kAgeLimit},
      {"-dry-run", PurgeArgument::kAgeLimit}, {"--help", PurgeArgument::kHelp},
      {"-h", PurgeArgument::kHelp},           {"-?", PurgeArgument::kHelp},
      {"--version", PurgeArgument::kVersion}, {"-n", PurgeArgument::kDryRun},
      {"--dry-run", PurgeArgument::kDryRun},  {"--days=400", PurgeArgument::kRefused},
      {"-x", PurgeArgument::kRefused},        {"-N", PurgeArgument::kRefused},
      {"--Version", PurgeArgument::kRefused}, {"--dry-run=yes", PurgeArgument::kRefused},
      {"now", PurgeArgument::kRefused},       {"-", PurgeArgument::kRefused},
      {"", PurgeArgument::kRefused},
  };
  for (const Case& c : kCases) EXPECT_EQ(KindOfArgument(c.arg), c.kind) << c.arg;
  std::string refused;
  EXPECT_FALSE(RefusedArgument({"-D30", "-n", "--version"}, &refused));
  EXPECT_TRUE(RefusedArgument({"-D30", "extra", "-x"}, &refused));
  EXPECT_EQ(refused, "extra");
  EXPECT_TRUE(AsksForDryRun({"-D30", "--dry-run"}));
  EXPECT_FALSE(AsksForDryRun({"-D30", "-N"}));
}

TEST_F(PurgeTest, OptionOrSettingGivesTheAgeLimit) {
  struct Case {
    std::vector<std::string> args;
    std::string days;
    uint16_t limit;
    std::vector<std::string> lines;  // after the banner
  };
  const std::string echo = "      Purging user accounts more than ";
  const std::string none = "Purge parameter not found, Using default from config file.";
  const Case kCases[] = {
      {{"-D30"}, "90", 30, {echo + "30 days old."}},
      {{"/d7"}, "90", 7, {echo + "7 days old."}},
      {{"x", "-D7"}, "90", 7, {echo + "7 days old."}},
      {{"-n", "-D7"}, "90", 7, {echo + "7 days old."}},
      {{"xD12"}, "90", 12, {echo + "12 days old."}},
      {{}, "90", 90, {none}},
      {{"-X5", "D"}, "90", 90, {none}},
      {{}, "-1", 65535, {none}},
      {{"-D1000"}, "90", 1000, {echo + "1000 days old."}},
      {{"-D-1"}, "90", 65535, {echo + "-1 days old."}},
      {{"-D5", "-d6"}, "90", 6, {echo + "5 days old.", echo + "6 days old."}},
      {{}, "$10", 16, {none}},
  };
  for (const Case& c : kCases) {
    TempDir config_dir;
    WriteFileBytes(config_dir / "quelm.ini",
                   "[Paths]\r\nQuelmData=" + dir.path() + "/\r\n[QMPurge]\r\nLogFile=" +
                       (dir / "LOG") + "\r\nDaysInactive=" + c.days + "\r\n");
    os.env["QUELM"] = config_dir / "quelm.ini";
    // On a terminal the lines are shown: the echoes below the banner, the
    // default's message in the box; without one nothing is written.
    for (bool terminal : {true, false}) {
      os.out.clear();
      kit::Screen fresh(os, terminal ? std::make_unique<CountingDisplay>() : nullptr, nullptr);
      PurgeRun r{st, os, fresh, {}};
      ShowBanner(r);
      ReadPurgeOption(r, c.args);
      ReadPurgeSettings(r);
      fresh.End();
      EXPECT_EQ(r.state.AgeLimit, c.limit) << c.days;
      EXPECT_EQ(r.state.DataPath, dir.path() + "/");
      EXPECT_EQ(r.state.LogFile, dir / "LOG");
      EXPECT_EQ(os.out, "");
      if (!terminal) continue;
      std::vector<std::string> lines;
      for (int row = 7; row < 9; ++row) {
        std::string text = fresh.model().TextAt(1, row, 80);
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) lines.push_back(text);
      }
      if (!r.state.OptionFound) lines.push_back(fresh.model().TextAt(7, 10, static_cast<int>(none.size())));
      EXPECT_EQ(lines, c.lines) << (c.args.empty() ? "" : c.args[0]);
    }
  }
}

}  // namespace
}  // namespace quelm::testing
