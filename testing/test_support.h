// Small helpers for tests: a scratch directory removed at the end, and whole
// files read and written as bytes. Tests set up their fixtures with these.
#pragma once

#include <stdlib.h>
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

inline bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace quelm::testing
