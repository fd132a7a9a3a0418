// The parsers of the LH5 compressor: they turn a stretch of the input into
// literal and match codes, from the matches found there. The lazy parser
// takes the longest match unless the next position has a longer one; the
// optimal parser (lh5_optimal.h) re-parses with the bit costs of the codes
// an earlier parse produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lh5_block.h"
#include "codec/lh5_match.h"

namespace qkyt::tools {

struct ParseSettings {
  int depthLimit = 256;  // match candidates examined per position
  int niceLength = 128;  // the optimal parser takes a match this long whole
};

// Parses the positions table.from .. to - 1; no match reaches beyond to.
std::vector<Lh5Token> ParseLazy(const std::vector<std::uint8_t>& data, const MatchTable& table, std::size_t to);

// The matches found at a position; CutLength keeps one from reaching
// beyond the end of the stretch.
struct MatchSpan {
  const Match* begin = nullptr;
  const Match* end = nullptr;
};
MatchSpan MatchesAt(const MatchTable& table, std::size_t pos);
inline int CutLength(const Match& m, std::size_t pos, std::size_t to) {
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(m.length), to - pos));
}

// Expands tokens back into bytes (for checks): the bytes they stand for.
std::vector<std::uint8_t> Unparse(const std::vector<Lh5Token>& tokens);

inline Lh5Token LiteralToken(std::uint8_t byte) { return {byte, 0}; }
inline Lh5Token MatchToken(int length, int distance) {
  return {static_cast<std::uint16_t>(length + kLengthBias), static_cast<std::uint16_t>(distance - 1)};
}
inline std::size_t TokenBytes(const Lh5Token& t) { return t.symbol < 256 ? 1 : t.symbol - static_cast<unsigned>(kLengthBias); }

}  // namespace qkyt::tools
