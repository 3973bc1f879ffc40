// Reading the store's files directly, without the fatal report: for tools
// that inspect, export or check account files that may be damaged. Nothing
// here writes. The layouts are those of record_file.h and key_index.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/record_file_format.h"

namespace quelm {

struct IndexItem {
  int32_t RecNo = 0;
  int32_t RightChild = 0;
  std::string Key;
};

struct IndexPage {
  int ItemCount = 0;
  int32_t LeftChild = 0;
  std::vector<IndexItem> Items;  // ItemCount of them
};

// Decodes one page of an index with key length K from its on-disk bytes
// (PageSize(K) of them). False with a description when the page breaks the
// format (ItemCount above 52, a key longer than K).
bool DecodeIndexPage(const uint8_t* bytes, uint8_t key_length, IndexPage* page,
                     std::string* problem);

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

// One entry of an index, as the walk in key order finds it.
struct IndexEntry {
  std::string Key;
  int32_t RecNo = 0;
};

// Checks a whole index file: header, free chain (no loop, the count right,
// links inside the file), every page reachable from the root (format, keys in
// ascending order within and across pages, 26 to 52 items outside the root,
// all leaves at one depth, n + 1 children in inner pages, no page reached
// twice or also free). Returns the problems found, none for a sound file;
// entries (when not null) receives the entries in key order.
std::vector<std::string> CheckIndexFile(Platform& os, const std::string& path,
                                        uint8_t key_length, bool allow_duplicates,
                                        std::vector<IndexEntry>* entries);

// Checks a data file's header and free chain.
std::vector<std::string> CheckRecordFile(Platform& os, const std::string& path,
                                         uint16_t record_length);

}  // namespace quelm
