// One LH5 block: its statistics, the three Huffman codes built from them
// (literal-or-length, code-length, offset), the exact size in bits, and the
// writer of the block header and its codes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lh5_format.h"
#include "codec/lh5_bits.h"

namespace qkyt::tools {

// The method's constants as the compressor counts them (codec/lh5_format.h).
constexpr int kLiteralSymbols = static_cast<int>(kLh5CodeSymbols);  // 0..255 bytes, 256..509 lengths 3..256
constexpr int kOffsetClasses = static_cast<int>(kLh5OffsetClasses);
constexpr int kCodeLengthSymbols = static_cast<int>(kLh5LengthSymbols);
constexpr int kMinMatch = static_cast<int>(kLh5MinMatch);
constexpr int kMaxMatch = static_cast<int>(kLh5MaxMatch);
constexpr int kWindowSize = static_cast<int>(kLh5WindowSize);
// The 16-bit block code count (0 is never written).
constexpr std::size_t kMaxBlockCodes = (std::size_t{1} << kLh5BlockCountBits) - 1;
// A match's symbol is its length plus this.
constexpr int kLengthBias = static_cast<int>(kLh5LengthBias);

// A literal byte (symbol < 256) or a match (symbol = length + kLengthBias) whose
// copy starts offset + 1 bytes back.
struct Lh5Token {
  std::uint16_t symbol = 0;
  std::uint16_t offset = 0;
};

constexpr int OffsetClass(unsigned offset) { return std::bit_width(offset); }
static_assert(OffsetClass(0) == 0 && OffsetClass(1) == 1 && OffsetClass(kWindowSize - 1) == kOffsetClasses - 1);

struct BlockStats {
  std::array<std::uint32_t, kLiteralSymbols> literal{};
  std::array<std::uint32_t, kOffsetClasses> offset{};
  std::size_t codes = 0;
};

void AddToken(BlockStats& stats, const Lh5Token& token);
BlockStats StatsOf(const Lh5Token* tokens, std::size_t count);

// One entry of the coded literal-or-length lengths: a code-length symbol
// and the extra bits after it (zero runs).
struct LengthItem {
  std::uint8_t symbol = 0;
  std::uint8_t extraBits = 0;
  std::uint16_t extra = 0;
};

// Everything the block header carries, chosen for the smallest size.
struct BlockPlan {
  std::vector<std::uint8_t> literalLengths;     // all zero: the one-symbol code literalSingle
  std::uint16_t literalSingle = 0;
  std::vector<std::uint8_t> codeLengthLengths;  // all zero: the one-symbol code codeLengthSingle
  std::uint8_t codeLengthSingle = 0;
  std::vector<LengthItem> lengthItems;
  std::vector<std::uint8_t> offsetLengths;      // all zero: the one-symbol code offsetSingle
  std::uint8_t offsetSingle = 0;
  std::uint64_t totalBits = 0;                  // header and every code of the block
};

// refine: also re-split the zero runs of the code lengths by the costs
// of the code-length code (a few bits smaller, three times the work); the
// block splitter compares its candidates without it.
BlockPlan PlanBlock(const BlockStats& stats, bool refine = true);
// PlanBlock(stats, false).totalBits, without the plan: the block
// splitter's measure of its candidates.
std::uint64_t BlockBits(const BlockStats& stats);

// Writes one block (count 1..kMaxBlockCodes codes) with its plan.
void WriteBlock(BitSink& sink, const BlockPlan& plan, const Lh5Token* tokens, std::size_t count);

}  // namespace qkyt::tools
