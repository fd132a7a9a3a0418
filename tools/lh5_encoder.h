// The LH5 compressor: LZ77 over an 8192-byte window (a binary-tree match
// finder; a lazy parse whose codes then price an optimal parse, twice),
// blocks split where separate codes pay for their headers, each with
// Huffman codes built from its own statistics (limited to 16 bits), written
// in the bit format the reader's decoder takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/lh5_block.h"

namespace qkyt::tools {

// The -lh5- stream of data (first bit = top bit of the first byte); empty
// for empty data. Throws std::length_error for data of 2 GiB or more.
std::vector<std::uint8_t> Lh5Compress(const std::vector<std::uint8_t>& data);

// The pieces, for tests and measurements.
std::vector<Lh5Token> Lh5Parse(const std::vector<std::uint8_t>& data);
// Where each block ends (token indices, increasing, the last one tokens.size()).
std::vector<std::size_t> SplitBlocks(const std::vector<Lh5Token>& tokens);
std::vector<std::uint8_t> WriteBlocks(const std::vector<Lh5Token>& tokens, const std::vector<std::size_t>& ends);

}  // namespace qkyt::tools
