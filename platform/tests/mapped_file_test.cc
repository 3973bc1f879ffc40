#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <random>
#include <string>
#include <vector>

#include "platform/linux_platform.h"
#include "testing/test_support.h"

namespace quelm {
namespace {

struct Read {
  int rc;
  size_t got;
  std::string bytes;
};

Read ReadOf(File& f, uint64_t offset, size_t n) {
  std::string buffer(n, '\xee');
  size_t got = 99;
  const int rc = f.ReadAt(offset, &buffer[0], n, &got);
  buffer.resize(got < n ? got : n);
  return {rc, got, buffer};
}

void ExpectSameRead(File& plain, File& mapped, uint64_t offset, size_t n) {
  const Read a = ReadOf(plain, offset, n);
  const Read b = ReadOf(mapped, offset, n);
  EXPECT_EQ(a.rc, b.rc) << offset << "+" << n;
  EXPECT_EQ(a.got, b.got) << offset << "+" << n;
  EXPECT_EQ(a.bytes, b.bytes) << offset << "+" << n;
}

// The same calls on a plain file and a mapped one leave the same bytes and
// give the same answers, reads past the end and growth past the first
// mapping (1 MiB) included.
TEST(MappedFile, AnswersAndBytesAsAPlainFile) {
  testing::TempDir dir;
  LinuxPlatform os;
  std::unique_ptr<File> plain, mapped;
  ASSERT_EQ(os.OpenFile(dir / "plain", OpenMode::kCreate, &plain), 0);
  ASSERT_EQ(os.OpenMappedFile(dir / "mapped", OpenMode::kCreate, &mapped), 0);
  std::mt19937 random(7);
  uint64_t length = 0;
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(random() % 20);
    // Mostly near the end, where the two paths meet; sometimes far past it.
    const uint64_t span = length + 300 + (op == 0 || op == 9 ? 3u << 20 : 0);
    const uint64_t offset = random() % span;
    const size_t n = 1 + random() % 600;
    if (op < 9) {
      ExpectSameRead(*plain, *mapped, offset, n);
    } else if (op < 18) {
      const std::string bytes(n, static_cast<char>('a' + step % 26));
      ASSERT_EQ(plain->WriteAt(offset, bytes.data(), n), 0);
      ASSERT_EQ(mapped->WriteAt(offset, bytes.data(), n), 0);
    } else if (op == 18) {
      const uint64_t to = length - (length == 0 ? 0 : random() % (length / 2 + 1));
      ASSERT_EQ(plain->Truncate(to), 0);
      ASSERT_EQ(mapped->Truncate(to), 0);
    } else {
      ASSERT_EQ(plain->Append("xyz", 3), 0);
      ASSERT_EQ(mapped->Append("xyz", 3), 0);
    }
    uint64_t a = 0, b = 0;
    ASSERT_EQ(plain->Size(&a), 0);
    ASSERT_EQ(mapped->Size(&b), 0);
    ASSERT_EQ(a, b) << "step " << step;
    length = a;
  }
  ASSERT_GT(length, 1u << 20);
  // Other handles see the mapped writes before the commit, in a file grown
  // by whole steps of 1 MiB whose unused rest is zeros; the commit cuts it to
  // its length, and the close leaves it so.
  const std::string plain_bytes = testing::ReadFileBytes(dir / "plain");
  const std::string grown = testing::ReadFileBytes(dir / "mapped");
  EXPECT_EQ(grown.size() % (1u << 20), 0u);
  ASSERT_GE(grown.size(), plain_bytes.size());
  EXPECT_EQ(grown.substr(0, plain_bytes.size()), plain_bytes);
  EXPECT_EQ(grown.find_first_not_of('\0', plain_bytes.size()), std::string::npos);
  EXPECT_EQ(mapped->Sync(), 0);
  EXPECT_EQ(testing::ReadFileBytes(dir / "mapped"), plain_bytes);
  ASSERT_EQ(mapped->WriteAt(length, "tail", 4), 0);
  ASSERT_EQ(plain->WriteAt(length, "tail", 4), 0);
  EXPECT_EQ(mapped->Close(), 0);
  EXPECT_EQ(mapped->Close(), EBADF);
  EXPECT_EQ(testing::ReadFileBytes(dir / "mapped"), testing::ReadFileBytes(dir / "plain"));
}

// A file cut behind the handle's back (by hand, say) is no crash: past the
// page it now ends in, a read comes short and a write grows the file again,
// as with pread and pwrite.
TEST(MappedFile, FileCutUnderTheMapping) {
  for (const bool write_first : {false, true}) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "f", std::string(20000, 'q'));
    LinuxPlatform os;
    std::unique_ptr<File> f;
    ASSERT_EQ(os.OpenMappedFile(dir / "f", OpenMode::kReadWrite, &f), 0);
    EXPECT_EQ(ReadOf(*f, 12000, 10).bytes, "qqqqqqqqqq");
    ASSERT_EQ(truncate((dir / "f").c_str(), 100), 0);
    if (write_first) {
      ASSERT_EQ(f->WriteAt(12000, "abc", 3), 0);
    }
    const Read cut = ReadOf(*f, 12003, 10);
    EXPECT_EQ(cut.rc, 0);
    EXPECT_EQ(cut.got, 0u);
    EXPECT_EQ(ReadOf(*f, 95, 10).bytes, write_first ? std::string("qqqqq\0\0\0\0\0", 10) : "qqqqq");
    if (!write_first) {
      ASSERT_EQ(f->WriteAt(12000, "abc", 3), 0);
    }
    const std::string bytes = testing::ReadFileBytes(dir / "f");
    ASSERT_EQ(bytes.size(), 12003u);
    EXPECT_EQ(bytes.substr(12000), "abc");
    EXPECT_EQ(bytes.substr(0, 100), std::string(100, 'q'));
    EXPECT_EQ(bytes.substr(100, 11900), std::string(11900, '\0'));
  }
}

// Whether this process maps the file: "kept" for a name still in the
// folder, "deleted" for one removed since it was mapped, "" for neither.
std::string MappingOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line, found;
  while (std::getline(maps, line)) {
    const size_t at = line.find(" " + path);
    if (at == std::string::npos) continue;
    const std::string rest = line.substr(at + 1 + path.size());
    if (rest.empty()) return "kept";
    if (rest == " (deleted)") found = "deleted";
  }
  return found;
}

// A closed file's mapping serves its next open, and that open sees the file
// as it is by then: cut short, grown past the cut, rewritten by another
// handle. A deleted file's mapping is never kept, and only the two latest
// closed files keep theirs.
TEST(MappedFile, AClosedFilesMappingServesItsNextOpen) {
  testing::TempDir dir;
  LinuxPlatform os;
  const std::string name = os.FullPath(dir / "f");
  testing::WriteFileBytes(name, std::string(20000, 'q'));
  std::unique_ptr<File> f, plain;
  ASSERT_EQ(os.OpenMappedFile(name, OpenMode::kReadWrite, &f), 0);
  EXPECT_EQ(ReadOf(*f, 12000, 4).bytes, "qqqq");
  ASSERT_EQ(f->Close(), 0);
  EXPECT_EQ(MappingOf(name), "kept");

  ASSERT_EQ(truncate(name.c_str(), 100), 0);
  ASSERT_EQ(os.OpenFile(name, OpenMode::kReadWrite, &plain), 0);
  ASSERT_EQ(plain->WriteAt(12000, "abc", 3), 0);
  ASSERT_EQ(plain->WriteAt(0, "Q", 1), 0);
  ASSERT_EQ(os.OpenMappedFile(name, OpenMode::kReadWrite, &f), 0);
  for (const uint64_t offset : {0, 95, 4000, 11998, 12001, 12003, 20000}) {
    ExpectSameRead(*plain, *f, offset, 10);
  }
  ASSERT_EQ(f->WriteAt(12003, "def", 3), 0);
  ASSERT_EQ(f->Close(), 0);
  ASSERT_EQ(plain->Close(), 0);
  const std::string bytes = testing::ReadFileBytes(name);
  EXPECT_EQ(bytes, "Q" + std::string(99, 'q') + std::string(11900, '\0') + "abcdef");

  const std::string gone = os.FullPath(dir / "gone");
  testing::WriteFileBytes(gone, "x");
  ASSERT_EQ(os.OpenMappedFile(gone, OpenMode::kReadWrite, &f), 0);
  ASSERT_EQ(unlink(gone.c_str()), 0);
  ASSERT_EQ(f->Close(), 0);
  EXPECT_EQ(MappingOf(gone), "");

  std::vector<std::string> names;
  for (const char* each : {"a", "b", "c"}) {
    names.push_back(os.FullPath(dir / each));
    testing::WriteFileBytes(names.back(), each);
    ASSERT_EQ(os.OpenMappedFile(names.back(), OpenMode::kReadWrite, &f), 0);
    ASSERT_EQ(f->Close(), 0);
  }
  EXPECT_EQ(MappingOf(name), "");
  EXPECT_EQ(MappingOf(names[0]), "");
  EXPECT_EQ(MappingOf(names[1]), "kept");
  EXPECT_EQ(MappingOf(names[2]), "kept");
}

TEST(MappedFile, ReadOnlyAndFailedOpens) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir / "f", "hello");
  LinuxPlatform os;
  std::unique_ptr<File> f;
  ASSERT_EQ(os.OpenMappedFile(dir / "f", OpenMode::kRead, &f), 0);
  EXPECT_EQ(ReadOf(*f, 1, 10).bytes, "ello");
  EXPECT_EQ(f->WriteAt(0, "J", 1), EBADF);
  EXPECT_EQ(testing::ReadFileBytes(dir / "f"), "hello");
  EXPECT_EQ(os.OpenMappedFile(dir / "missing", OpenMode::kReadWrite, &f), ENOENT);
  EXPECT_EQ(os.OpenMappedFile(dir.path(), OpenMode::kReadWrite, &f), EISDIR);
}

}  // namespace
}  // namespace quelm
