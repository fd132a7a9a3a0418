// A plain LH5 decoder for the tests: one bit at a time, canonical codes
// decoded by counting, the whole output in one vector. It follows the
// extractor's rules and is the oracle the fast decoder is checked against.
//
// The stream's bit i is bit 7 - i % 8 of byte i / 8; bytes the supply did
// not deliver (beyond `supplied` but within `storedBytes`) read as 0xFF,
// bytes beyond storedBytes as 0. Code lengths that do not make a complete
// code (or no code at all) are a bad table; codes or a block header that
// end beyond storedBytes + kLh5PaddingBytes bytes are past the data. The
// output stops at `size` bytes, inside a match if need be.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/lh5.h"

namespace qkyt::testing {

struct ReferenceResult {
  Lh5Status status = Lh5Status::kOk;
  std::vector<std::uint8_t> bytes;  // everything produced before the status
};

ReferenceResult ReferenceLh5Decode(const std::vector<std::uint8_t>& supplied, std::uint32_t storedBytes,
                                   std::uint32_t size);

}  // namespace qkyt::testing
