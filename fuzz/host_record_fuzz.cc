// The host last-user record read from a file of the fuzzer's bytes, the
// values derived from it, and its write-back.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/host_user_rec.h"
#include "door/terminal/markup.h"
#include "fuzz/fuzz_check.h"
#include "testing/memory_platform.h"

// Plants the input as the host file of number 1, reads it back as a record and holds the outcome
// against the input's size. It then changes four fields, writes the record back and compares the
// stored file with the input byte by byte. A refused read comes back as ProgramExit, which ends
// the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quelm::testing::MemoryPlatform os;
  const std::string file = quelm::HostUserFileName("", 1);
  os.PutFile(file, data, size);
  quelm::HostUserRec rec;
  try {
    rec = quelm::ReadHostUserRec(os, "", 1, "QUELM.LOG");
  } catch (const quelm::testing::ProgramExit& e) {
    FUZZ_CHECK(e.code == 2, "host file ended the run with code " + std::to_string(e.code));
    FUZZ_CHECK(size < quelm::kHostUserRecSize, "a whole record was refused");
    return 0;
  }
  FUZZ_CHECK(size >= quelm::kHostUserRecSize, "a short file was taken");
  // Reads as many bytes of data as the record holds, so the size check has to come first.
  FUZZ_CHECK(std::equal(rec.bytes.begin(), rec.bytes.end(), data), "record bytes differ from the file");
  FUZZ_CHECK(rec.caller_name.size() <= 35, "caller's name longer than 35");
  FUZZ_CHECK(rec.caller_name.find('\0') == std::string::npos, "caller's name holds a NUL");
  FUZZ_CHECK(std::memcmp(rec.caller_name.data(), data, rec.caller_name.size()) == 0, "name is not the record's start");
  FUZZ_CHECK(rec.port == (rec.LineSpeed() == 0 ? quelm::kLocalPort : rec.PortNumber()), "wrong port");
  const quelm::DisplayMode mode = quelm::CallerDisplayMode(rec.DisplayFlags());
  FUZZ_CHECK(mode >= 1 && mode <= 3, "display mode outside 1 to 3");

  // The write-back changes exactly the fields set, nothing else of the file.
  rec.SetCallMinutes(static_cast<uint16_t>(rec.CallMinutes() + 7));
  // Flipping bits gives a different value whatever the old one was, and cannot overflow.
  rec.SetCallEndTime(rec.CallEndTime() ^ 0x55);
  // The cast wraps a tally of 65535 to 0.
  rec.SetDepositTally(static_cast<uint16_t>(rec.DepositTally() + 1));
  rec.SetDepositTallyLong(rec.DepositTallyLong() + 1);
  try {
    quelm::WriteHostUserRec(os, "", 1, rec);
  } catch (const quelm::testing::ProgramExit& e) {
    FUZZ_CHECK(false, "write-back ended the run with code " + std::to_string(e.code));
  }
  const auto& after = os.FileBytes(file);
  FUZZ_CHECK(after.size() == size, "write-back changed the file's length");
  // Runs over the whole file, so bytes past the end of a record must survive too.
  for (size_t i = 0; i < size; ++i) {
    const bool field = (i >= 156 && i < 158) || (i >= 200 && i < 204) || (i >= 1030 && i < 1032) ||
                       (i >= 1036 && i < 1040);
    // Only offsets inside the four ranges index rec.bytes, since the file may be longer than the
    // record.
    if (!field) FUZZ_CHECK(after[i] == data[i], "write-back changed byte " + std::to_string(i));
    else FUZZ_CHECK(after[i] == rec.bytes[i], "write-back lost a changed field");
  }
  return 0;
}
