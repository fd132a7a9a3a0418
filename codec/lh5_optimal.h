// The optimal parser of the LH5 compressor: a shortest path over a stretch
// of the input where each step is a literal or a match, priced in bits by
// the codes of an earlier parse (each part of the stretch by the block that
// covered it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lh5_block.h"
#include "codec/lh5_parse.h"

namespace qkyt::tools {

// The price in bits of each literal-or-length symbol and of each offset
// class (its code and its extra bits), valid up to byte position `end`.
struct CostModel {
  std::array<std::uint32_t, kLiteralSymbols> literal{};
  std::array<std::uint32_t, kOffsetClasses> offset{};
  std::size_t end = 0;
};

// Prices from a block's statistics; symbols the block never used get a
// price a little above its rarest ones.
CostModel CostsOf(const BlockStats& stats);

// The models of an earlier parse of the bytes from `start` on, split into
// blocks (see SplitBlocks).
std::vector<CostModel> CostsOfParse(const std::vector<Lh5Token>& tokens, const std::vector<std::size_t>& blockEnds,
                                    std::size_t start);

// The longest stretch ParseOptimal takes.
constexpr std::size_t kMaxStretchBytes = 512 * 1024;

// Parses the positions table.from .. to - 1 (no match reaches beyond to);
// at most kMaxStretchBytes of them.
std::vector<Lh5Token> ParseOptimal(const std::vector<std::uint8_t>& data, const MatchTable& table, std::size_t to,
                                   const ParseSettings& settings, const std::vector<CostModel>& models);

}  // namespace qkyt::tools
