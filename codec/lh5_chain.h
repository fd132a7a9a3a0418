// The fast parsers of the LH5 compressor: a hash-chain match finder (the
// positions of the window whose first four bytes hash alike, newest
// first, and the nearest one for three bytes) under a greedy parse (take
// the longest match found) or a lazy one (a match waits while the next
// position has a longer one). Each thread keeps its finder's tables from
// one parse to the next: 320 KiB of heads and 32 KiB of chain links.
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
  int insertLimit = 256;   // positions inside a longer match are not entered
  bool threes = true;      // also the nearest three-byte match when no longer one is found
};

// Parses data[from, to): matches reach back no further than
// max(history, from - 8192) and never beyond to; the bytes from history
// to from are entered in the finder first.
std::vector<Lh5Token> ParseChained(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from,
                                   std::size_t to, const ChainSettings& settings);
// The same into `tokens` (emptied first, its room kept for the next call).
void ParseChained(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from, std::size_t to,
                  const ChainSettings& settings, std::vector<Lh5Token>& tokens);

}  // namespace qkyt::tools
