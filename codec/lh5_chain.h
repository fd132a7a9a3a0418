// The fast parsers of the LH5 compressor: a hash-chain match finder (the
// positions of the window whose first three bytes hash alike, newest
// first) under a greedy parse (take the longest match found) or a lazy one
// (a match waits while the next position has a longer one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lh5_block.h"

namespace qkyt::tools {

struct ChainSettings {
  bool lazy = false;
  int chainDepth = 8;      // candidates examined per search
  int niceLength = 64;     // a match this long ends the search
  int lazyLength = 32;     // a match this long is taken without looking one byte further
  int goodLength = 32;     // after a match this long the next search examines a quarter of the chain
  int insertLimit = 256;   // positions inside a longer match are not entered (greedy only)
};

// Parses data[from, to): matches reach back no further than
// max(history, from - 8192) and never beyond to; the bytes from history
// to from are entered in the finder first.
std::vector<Lh5Token> ParseChained(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from,
                                   std::size_t to, const ChainSettings& settings);

}  // namespace qkyt::tools
