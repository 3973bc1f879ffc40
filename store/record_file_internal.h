// What the index needs of the record file beyond its public operations: a
// page file has no record-length limits of its own.
#pragma once

#include <string>

#include "store/record_file.h"
#include "store/record_file_format.h"

namespace quelm {

// The header fields of the handle, with root_page as RootPage (an index
// writes its Root there).
RecordFileHeader HeaderOf(const RecordFile& f, int32_t root_page);

// Clears the handle (keeping its guard) and creates the file; the platform's
// result code. On success the header is not yet written.
int CreateRecordFileRaw(Store& st, RecordFile& f, const std::string& name, uint16_t record_length);

// Writes a fresh header (FreeHead -1, RecordLength) as record 0; RecordCount 1.
void InitialiseHeader(Store& st, RecordFile& f, uint16_t record_length);

// Clears the handle and opens the file; the platform's result code.
int OpenRecordFileRaw(Store& st, RecordFile& f, const std::string& name, uint16_t record_length,
                      bool read_only);

// Reads the header into the handle and RecordCount from the file length. A
// stored record length other than the handle's is the fatal mismatch_code.
void ReadHeader(Store& st, RecordFile& f, uint16_t mismatch_code);

// Checks the header's free-chain fields against the file: an empty chain, or
// a head inside the file and a count below the number of records. Error 1006.
// The chain itself is walked at its first use (ClaimRecord).
void CheckHeaderAndFreeChain(Store& st, RecordFile& f);

}  // namespace quelm
