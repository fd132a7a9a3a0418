// Makes the recovery record for a file: the zeros that bring it to a block
// boundary, the index copies and parity blocks, and the trailer, to be
// appended to the file as they are. Encoding is GF(2^8) arithmetic by
// ISA-L's vectorised routines.
#pragma once

#include <cstdint>
#include <vector>

#include "reclayout/record_file.h"

namespace qkyt::recovery {

// The bytes to append to `covered` (all of it is covered) for parity of
// `tenths` tenths of a percent (kMinTenths .. kMaxTenths), the parity rows
// shared among up to `threads` threads (the record is the same for any).
std::vector<std::uint8_t> MakeRecord(RecordFile& covered, unsigned tenths, unsigned threads = 1);

}  // namespace qkyt::recovery
