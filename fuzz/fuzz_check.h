// What the fuzz targets share: the entry point's signature and the check that
// turns a wrong answer into a crash libFuzzer (and the regression runner)
// reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace quelm {

[[noreturn]] inline void FuzzFailure(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what.c_str());
  std::abort();
}

}  // namespace quelm

#define FUZZ_CHECK(condition, what) \
  do {                              \
    if (!(condition)) ::quelm::FuzzFailure(__FILE__, __LINE__, (what)); \
  } while (0)
