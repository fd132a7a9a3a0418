// Expansion without an output file, for Test and for View to standard
// output: the current subfile's bytes go to a sink (or nowhere) while their
// CRC-32 is computed, and the result tells whether they are what the
// archive stored. Damaged LH5 data does not end the program here: the
// expansion stops, and the rest of the data run is left for SFskip, which
// passes over whatever was not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "archive/archive.h"

namespace qkyt {

enum class VerifyResult {
  kGood,           // every byte expanded and the CRC-32 matches
  kBadCrc,         // every byte expanded, the CRC-32 differs
  kBadTable,       // damaged LH5 data: the expansion stopped early
  kUnknownMethod,  // a method this reader cannot expand: nothing expanded
};

// Receives each run of expanded bytes, in order.
using ExpandedSink = std::function<void(const std::uint8_t* run, std::size_t count)>;

// Expands the subfile (an entry not opened by SFopen: it has no output) and
// checks its CRC-32. A null sink discards the bytes. Shows nothing.
VerifyResult ExpandVerified(SubfileEntry& entry, const ExpandedSink& sink);

}  // namespace qkyt
