// Reading store files without the store's fatal report.
#include "store/file_reader.h"

#include "store/store.h"

namespace quelm {

int StoreFileReader::Open(Platform& os, const std::string& path) {
  int rc = os.OpenFile(path, OpenMode::kRead, &file_);
  if (rc != 0) return rc;
  rc = file_->Size(&size_);
  if (rc != 0) return rc;
  uint8_t bytes[RecordFileHeaderSize];
  size_t got = 0;
  rc = file_->ReadAt(0, bytes, sizeof bytes, &got);
  if (rc != 0) return rc;
  if (got != sizeof bytes) return -1;
  header_ = DecodeRecordFileHeader(bytes);
  if (header_.RecordLength < MinRecordLength) return -1;
  return 0;
}

int32_t StoreFileReader::RecordCount() const {
  // A header with length 0 stays in header_ after Open has returned -1, so the division below
  // needs this guard.
  if (header_.RecordLength == 0) return 0;
  // The division drops a cut-off last record: 200 bytes at length 61 give 3.
  const uint64_t count = size_ / header_.RecordLength;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int StoreFileReader::ReadRecord(int32_t record_no, std::vector<uint8_t>* out) {
  out->assign(header_.RecordLength, 0);
  if (record_no < 0) return -1;
  size_t got = 0;
  // Record 0 starts at byte 0, where the header lies, and record 2 at length 61 starts at 122; the
  // cast makes the product 64 bits wide, so high record numbers do not overflow.
  const int rc = file_->ReadAt(static_cast<uint64_t>(record_no) * header_.RecordLength,
                               out->data(), out->size(), &got);
  if (rc != 0) return rc;
  return got == out->size() ? 0 : -1;
}

}  // namespace quelm
