// A fake platform for the tests of this folder: the console and standard
// output go to standard error, where a death test can match them exactly.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"

namespace quelm::testing {

class ConsoleCapture : public FakePlatform {
 public:
  int PutConsole(const std::string& bytes) override { return PutStderr(bytes); }
  int PutStdout(const std::string& bytes) override { return PutStderr(bytes); }
};

// A regular expression that matches exactly the given bytes.
inline std::string Exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace quelm::testing
