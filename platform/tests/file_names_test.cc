#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/linux_platform.h"
#include "platform/text_file.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

TEST(FileNames, AnExistingEntryOfAnySpellingIsUsed) {
  TempDir dir;
  WriteFileBytes(dir / "quelm.dat", "x");
  LinuxPlatform os;
  EXPECT_EQ(os.ResolveName(dir / "QUELM.DAT"), dir / "quelm.dat");
  EXPECT_EQ(os.ResolveName(dir / "Quelm.Dat"), dir / "quelm.dat");
  // A new name keeps the program's spelling.
  EXPECT_EQ(os.ResolveName(dir / "QUELM.NDX"), dir / "QUELM.NDX");
  EXPECT_TRUE(os.EntryExists(dir / "QUELM.DAT"));
  EXPECT_FALSE(os.EntryExists(dir / "QUELM.NDX"));
}

TEST(FileNames, EntriesOfEveryTypeExist) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "Quelm.Flg").c_str(), 0755), 0);
  LinuxPlatform os;
  EXPECT_TRUE(os.EntryExists(dir / "QUELM.FLG"));
  // The target does not exist, so a check that follows links would report nothing here, although
  // the name is taken.
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(os.EntryExists(dir / "DANGLING"));
}

TEST(FileNames, ExclusiveCreateFailsOnAnySpelling) {
  TempDir dir;
  WriteFileBytes(dir / "quelm.flg", "7\r\n");
  LinuxPlatform os;
  std::unique_ptr<File> file;
  // On a file system that tells case apart, an exclusive create alone would make a second file
  // here, so the other spelling has to be looked up first.
  EXPECT_EQ(os.OpenFile(dir / "Quelm.Flg", OpenMode::kCreateExclusive, &file), EEXIST);
  EXPECT_EQ(os.OpenFile(dir / "other.flg", OpenMode::kCreateExclusive, &file), 0);
}

TEST(FileNames, OpenReportsTheSystemsReason) {
  TempDir dir;
  LinuxPlatform os;
  std::unique_ptr<File> file;
  EXPECT_EQ(os.OpenFile(dir / "missing", OpenMode::kReadWrite, &file), ENOENT);
  // The creating mode does not make missing parent directories.
  EXPECT_EQ(os.OpenFile(dir / "no/such/dir", OpenMode::kCreate, &file), ENOENT);
  ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
  // Linux lets a directory be opened for reading, so the refusal takes more than a plain open. The
  // test accepts any error code.
  EXPECT_NE(os.OpenFile(dir / "adir", OpenMode::kRead, &file), 0);
}

TEST(FileNames, RenameReplacesTheTargetOfAnySpelling) {
  TempDir dir;
  WriteFileBytes(dir / "quelm.dat", "old");
  WriteFileBytes(dir / "QMtemp.DAT", "new");
  LinuxPlatform os;
  ASSERT_EQ(os.RenameFile(dir / "QMTEMP.DAT", dir / "QUELM.DAT"), 0);
  // Both names were resolved before the rename: the new bytes are under the target's existing
  // lower case spelling, not in a second file beside it.
  EXPECT_EQ(testing::ReadFileBytes(dir / "quelm.dat"), "new");
  EXPECT_FALSE(os.EntryExists(dir / "QMtemp.DAT"));
}

TEST(Files, RecordsAtOffsetsAndCommit) {
  TempDir dir;
  LinuxPlatform os;
  std::unique_ptr<File> file;
  ASSERT_EQ(os.OpenFile(dir / "r.dat", OpenMode::kCreate, &file), 0);
  // Writing at offset 10 of an empty file leaves a gap before the data, so the size becomes 10 + 3
  // = 13.
  ASSERT_EQ(file->WriteAt(10, "abc", 3), 0);
  uint64_t size = 0;
  ASSERT_EQ(file->Size(&size), 0);
  EXPECT_EQ(size, 13u);
  char buffer[8];
  size_t got = 0;
  // From offset 11 only 2 of the 13 bytes remain. A short read at the end is a success, and got
  // tells how much of the buffer is valid.
  ASSERT_EQ(file->ReadAt(11, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(file->Sync(), 0);
  EXPECT_EQ(file->Close(), 0);
  // A second close has to be refused by the object itself, since the descriptor number may belong
  // to another file by then.
  EXPECT_EQ(file->Close(), EBADF);
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// A file made under a fixed name never writes through a link: what the link
// points at stays as it was, and a regular file of the name is replaced by a
// new one (a second name of the old file keeps its bytes).
TEST(FileNames, FreshFilesAreNeverCreatedThroughALink) {
  TempDir dir;
  LinuxPlatform os;
  WriteFileBytes(dir / "precious", "keep me");
  struct Case {
    const char* what;
    std::function<void(const std::string& name)> make;
    int error;
  };
  const Case cases[] = {
      {"link to a file", [&](const std::string& n) { ASSERT_EQ(symlink((dir / "precious").c_str(), n.c_str()), 0); },
       ELOOP},
      {"dangling link", [&](const std::string& n) { ASSERT_EQ(symlink((dir / "gone").c_str(), n.c_str()), 0); },
       ELOOP},
      {"directory", [&](const std::string& n) { ASSERT_EQ(mkdir(n.c_str(), 0755), 0); }, EISDIR},
      {"regular file", [&](const std::string& n) { ASSERT_EQ(link((dir / "precious").c_str(), n.c_str()), 0); }, 0},
      {"nothing", [&](const std::string&) {}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number gives each case its own entry: the first makes QMTEMP1.DAT and then opens it as
    // QMtemp1.DAT.
    const std::string name = dir / ("QMTEMP" + std::to_string(++n) + ".DAT");
    c.make(name);
    std::unique_ptr<File> file;
    // Any spelling of the name is the same entry.
    const std::string asked = dir / ("QMtemp" + std::to_string(n) + ".DAT");
    EXPECT_EQ(os.OpenFile(asked, OpenMode::kCreateFresh, &file), c.error) << c.what;
    if (c.error == 0) {
      ASSERT_TRUE(file != nullptr) << c.what;
      ASSERT_EQ(file->WriteAt(0, "new", 3), 0);
      file->Close();
      // The entry may bear either spelling, so the name is resolved before the bytes are read
      // back.
      EXPECT_EQ(ReadFileBytes(os.ResolveName(asked)), "new") << c.what;
    }
    // In the regular file case the name is a hard link to this file, so emptying it in place
    // instead of replacing it would show here.
    EXPECT_EQ(ReadFileBytes(dir / "precious"), "keep me") << c.what;
    // This path would appear if a create followed the dangling link.
    EXPECT_FALSE(testing::PathExists(dir / "gone")) << c.what;
  }
}

// A file used again under its fixed name (the kept journal) is written only
// when it is a regular file of that name: never through a link.
TEST(FileNames, FixedFilesAreUsedAgainOnlyAsRegularFiles) {
  TempDir dir;
  LinuxPlatform os;
  WriteFileBytes(dir / "precious", "keep me");
  WriteFileBytes(dir / "QUELM.JNL", "old");
  ASSERT_EQ(symlink((dir / "precious").c_str(), (dir / "LINK.JNL").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "DIR.JNL").c_str(), 0755), 0);
  struct Case {
    const char* name;
    int error;
  };
  // The first name finds QUELM.JNL by its other spelling. The last expects ENOENT because this
  // mode opens existing files and creates none.
  for (const Case c : {Case{"quelm.jnl", 0}, Case{"LINK.JNL", ELOOP}, Case{"DIR.JNL", EISDIR},
                       Case{"GONE.JNL", ENOENT}}) {
    std::unique_ptr<File> file;
    EXPECT_EQ(os.OpenFile(dir / c.name, OpenMode::kReadWriteFixed, &file), c.error) << c.name;
    if (c.error == 0) {
      ASSERT_EQ(file->WriteAt(0, "new", 3), 0);
      file->Close();
    }
  }
  // The old and new contents are equally long, so this holds whether or not the open empties the
  // file.
  EXPECT_EQ(ReadFileBytes(dir / "QUELM.JNL"), "new");
  EXPECT_EQ(ReadFileBytes(dir / "precious"), "keep me");
}

}  // namespace
}  // namespace quelm

#include <sys/socket.h>
#include <sys/un.h>

namespace quelm {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A named pipe, a socket or a device where a program's file belongs is
// refused at once, in every mode but the two whose name the sysop chooses
// (an export, a log): no open waits for a writer or a reader.
TEST(FileNames, SpecialFilesAreRefusedAtOnce) {
  TempDir dir;
  LinuxPlatform os;
  ASSERT_EQ(mkfifo((dir / "QUELM.DAT").c_str(), 0644), 0);
  // Held open at both ends, so an open that ignored the pipe would not wait
  // here but succeed.
  const int both_ends = open((dir / "QUELM.DAT").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(both_ends, 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_name = dir / "Quelm.Flg";
  ASSERT_LT(socket_name.size(), sizeof address.sun_path);
  socket_name.copy(address.sun_path, socket_name.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    OpenMode mode;
    int error;
  };
  const std::string fifo = dir / "quelm.dat";  // any spelling
  const Case cases[] = {
      {"fifo read", OpenMode::kRead, kNotRegularFile},
      {"fifo read-write", OpenMode::kReadWrite, kNotRegularFile},
      {"fifo used again", OpenMode::kReadWriteFixed, kNotRegularFile},
      {"fifo made fresh", OpenMode::kCreateFresh, kNotRegularFile},
      {"fifo made exclusively", OpenMode::kCreateExclusive, EEXIST},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> file;
    EXPECT_EQ(os.OpenFile(fifo, c.mode, &file), c.error) << c.name;
    EXPECT_EQ(file, nullptr) << c.name;
  }
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kReadWriteFixed}) {
    std::unique_ptr<File> file;
    EXPECT_EQ(os.OpenFile(dir / "QUELM.FLG", mode, &file), kNotRegularFile) << "socket";
    EXPECT_EQ(os.OpenMappedFile("/dev/null", mode, &file), kNotRegularFile) << "device";
  }
  EXPECT_TRUE(testing::PathExists(dir / "QUELM.DAT"));
  EXPECT_EQ(ErrorText(kNotRegularFile), "Not a regular file");
  close(sock);
  close(both_ends);
}

// The sysop may send a log or an export to a device; a pipe that nobody
// reads is refused by the system at once, not waited on.
TEST(FileNames, ALogOrAnExportMayGoToADevice) {
  TempDir dir;
  LinuxPlatform os;
  std::unique_ptr<File> file;
  for (OpenMode mode : {OpenMode::kAppend, OpenMode::kCreate}) {
    ASSERT_EQ(os.OpenFile("/dev/null", mode, &file), 0);
    EXPECT_EQ(AppendTextLine(*file, "line"), 0);
  }
  ASSERT_EQ(mkfifo((dir / "log").c_str(), 0644), 0);
  EXPECT_EQ(os.OpenFile(dir / "log", OpenMode::kAppend, &file), ENXIO);
}

// A file a program running as root makes in a folder another user owns is
// that user's, with the folder's group; in root's own folder, and for a file
// that was there before, nothing changes hands.
TEST(FileNames, FilesRootMakesInAnotherUsersFolderAreThatUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir root_folder;
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65533), 0);
  WriteFileBytes(dir / "old.csv", "x");
  LinuxPlatform os;
  struct Case {
    std::string name;
    OpenMode mode;
    uid_t uid;
    gid_t gid;
  };
  const Case cases[] = {
      {dir / "Quelm01.Log", OpenMode::kCreateExclusive, 65534, 65533},
      {dir / "QMtemp.DAT", OpenMode::kCreateFresh, 65534, 65533},
      {dir / "new.csv", OpenMode::kCreate, 65534, 65533},
      {dir / "old.csv", OpenMode::kCreate, 0, 0},
      {root_folder / "QUELM.JNL", OpenMode::kCreateFresh, 0, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> file;
    ASSERT_EQ(os.OpenFile(c.name, c.mode, &file), 0) << c.name;
    struct stat st;
    ASSERT_EQ(stat(c.name.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_uid, c.uid) << c.name;
    EXPECT_EQ(st.st_gid, c.gid) << c.name;
  }
}

}  // namespace
}  // namespace quelm
