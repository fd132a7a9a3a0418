// The parsers of the LH5 compressor: they turn the input into literal and
// match codes. The lazy parser takes the longest match unless the next
// position has a longer one; the optimal parser then re-parses with the
// bit costs of the codes the lazy parse produced.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lh5_block.h"

namespace qkyt::tools {

struct ParseSettings {
  int chainLimit = 256;  // match candidates examined per position
  int niceLength = 256;  // a match this long is taken at once
};

std::vector<Lh5Token> ParseLazy(const std::vector<std::uint8_t>& data, const ParseSettings& settings);

// Expands tokens back into bytes (for checks): the bytes they stand for.
std::vector<std::uint8_t> Unparse(const std::vector<Lh5Token>& tokens);

inline Lh5Token LiteralToken(std::uint8_t byte) { return {byte, 0}; }
inline Lh5Token MatchToken(int length, int distance) {
  return {static_cast<std::uint16_t>(length + 253), static_cast<std::uint16_t>(distance - 1)};
}

}  // namespace qkyt::tools
