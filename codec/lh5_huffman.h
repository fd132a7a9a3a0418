// Huffman codes for the LH5 compressor: code lengths from symbol
// frequencies, limited to a maximum length, and the canonical code values
// the decoder assigns to those lengths (shorter codes first, equal lengths
// in symbol order).
#pragma once

#include <cstdint>
#include <vector>

#include "codec/lh5_format.h"

namespace qkyt::tools {

constexpr int kMaxCodeLength = static_cast<int>(kLh5MaxCodeLength);

// Code lengths (0 for symbols of frequency 0). With fewer than two used
// symbols every length is 0: such a code is sent as a one-symbol code.
// Otherwise the lengths form a complete prefix code no longer than maxLength.
std::vector<std::uint8_t> HuffmanLengths(const std::vector<std::uint32_t>& freq, int maxLength);

// The canonical code of each symbol, right-aligned in its length.
std::vector<std::uint16_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths);

}  // namespace qkyt::tools
