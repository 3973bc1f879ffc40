// Small helpers for tests: a scratch directory removed at the end, and whole
// files read and written as bytes. Tests set up their fixtures with these.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace quelm::testing {

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/quelm-test-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() {
    if (getenv("QUELM_KEEP_TEST_DIRS") == nullptr) {
      std::string command = "rm -rf '" + path_ + "'";
      if (system(command.c_str()) != 0) perror("rm");
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A regular expression that matches exactly the given bytes (a death test's
// whole standard error).
inline std::string Exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

inline bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A flag file as a live program holds it: made with the holder's line and
// locked (flock) until Release or the end of the object. Release deletes it
// first, as its program would.
class LiveFlagFile {
 public:
  LiveFlagFile(const std::string& path, const std::string& line) : path_(path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) == 0 && !line.empty()) {
      const std::string bytes = line + "\r\n";
      if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) perror("write");
    }
  }
  ~LiveFlagFile() { Release(); }
  LiveFlagFile(const LiveFlagFile&) = delete;
  LiveFlagFile& operator=(const LiveFlagFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  void Release() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
  }
  // The program died: the lock goes, the file stays.
  void Die() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// True when a program holds the advisory lock of the file at path.
inline bool FlagFileLocked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return locked;
}

}  // namespace quelm::testing
