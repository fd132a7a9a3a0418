// The LH5 compressor: LZ77 over an 8192-byte window with a hash-chain match
// finder and lazy matching, blocks with Huffman codes built from each
// block's statistics (limited to 16 bits), written in the bit format the
// reader's decoder takes.
#pragma once

#include <cstdint>
#include <vector>

namespace qkyt::tools {

// The -lh5- stream of data (first bit = top bit of the first byte).
std::vector<std::uint8_t> Lh5Compress(const std::vector<std::uint8_t>& data);

}  // namespace qkyt::tools
