// Reading the store's files directly, without the fatal report: for tools
// and tests that inspect or export files that may be damaged. Nothing here
// writes. The layouts are those of record_file_format.h and index_page.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/record_file_format.h"

namespace quelm {

// A store file opened read-only; the record length comes from its header.
class StoreFileReader {
 public:
  // 0, the platform's error number, or -1 when the file is shorter than a
  // header or its record length is below 14.
  int Open(Platform& os, const std::string& path);
  const RecordFileHeader& Header() const { return header_; }
  uint64_t FileSize() const { return size_; }
  // Whole records, the header included.
  int32_t RecordCount() const;
  // 0, the platform's error number, or -1 when the record is not all there.
  int ReadRecord(int32_t record_no, std::vector<uint8_t>* out);

 private:
  std::unique_ptr<File> file_;
  RecordFileHeader header_;
  uint64_t size_ = 0;
};

}  // namespace quelm
