#include "tools/lh5_encoder.h"

#include <algorithm>

#include "tools/lh5_optimal.h"
#include "tools/lh5_parse.h"

namespace qkyt::tools {

namespace {

// Blocks grow by segments of this many codes while one block costs less
// than two.
constexpr std::size_t kSegmentCodes = 2048;
static_assert(kSegmentCodes <= kMaxBlockCodes);
constexpr int kOptimalRounds = 2;
// The input is parsed in stretches of this many bytes, each with its
// matches found once for all its parses.
constexpr std::size_t kStretchBytes = kMaxStretchBytes;

BlockStats Merge(const BlockStats& a, const BlockStats& b) {
  BlockStats m = a;
  for (int s = 0; s < kLiteralSymbols; ++s) m.literal[s] += b.literal[s];
  for (int k = 0; k < kOffsetClasses; ++k) m.offset[k] += b.offset[k];
  m.codes += b.codes;
  return m;
}

// SplitBlocks, also adding up the size in bits of the blocks it makes.
std::vector<std::size_t> SplitCounted(const std::vector<Lh5Token>& tokens, std::uint64_t& totalBits) {
  std::vector<std::size_t> ends;
  totalBits = 0;
  if (tokens.empty()) return ends;
  BlockStats block = StatsOf(tokens.data(), std::min(kSegmentCodes, tokens.size()));
  std::uint64_t blockBits = PlanBlock(block).totalBits;
  for (std::size_t at = block.codes; at < tokens.size();) {
    const std::size_t take = std::min(kSegmentCodes, tokens.size() - at);
    const BlockStats segment = StatsOf(tokens.data() + at, take);
    const std::uint64_t segmentBits = PlanBlock(segment).totalBits;
    bool merged = false;
    if (block.codes + take <= kMaxBlockCodes) {
      BlockStats both = Merge(block, segment);
      const std::uint64_t bothBits = PlanBlock(both).totalBits;
      if (bothBits <= blockBits + segmentBits) {
        block = both;
        blockBits = bothBits;
        merged = true;
      }
    }
    if (!merged) {
      ends.push_back(at);
      totalBits += blockBits;
      block = segment;
      blockBits = segmentBits;
    }
    at += take;
  }
  ends.push_back(tokens.size());
  totalBits += blockBits;
  return ends;
}

}  // namespace

std::vector<Lh5Token> Lh5Parse(const std::vector<std::uint8_t>& data) {
  const ParseSettings settings;
  MatchFinder finder = MakeMatchFinder(data, settings.depthLimit);
  std::vector<Lh5Token> all;
  for (std::size_t from = 0; from < data.size(); from += kStretchBytes) {
    const std::size_t to = std::min(data.size(), from + kStretchBytes);
    const MatchTable table = FindAllMatches(finder, from, to, kMaxMatch);
    std::vector<Lh5Token> tokens = ParseLazy(data, table, to);
    std::uint64_t bestBits = 0;
    std::vector<std::size_t> ends = SplitCounted(tokens, bestBits);
    std::vector<Lh5Token> best = tokens;
    // Re-parse with the prices of the previous parse's codes; each round
    // learns from the last, and the smallest result is kept.
    for (int round = 0; round < kOptimalRounds; ++round) {
      tokens = ParseOptimal(data, table, to, settings, CostsOfParse(tokens, ends, from));
      std::uint64_t bits = 0;
      ends = SplitCounted(tokens, bits);
      if (bits < bestBits) {
        best = tokens;
        bestBits = bits;
      }
    }
    all.insert(all.end(), best.begin(), best.end());
  }
  return all;
}

std::vector<std::size_t> SplitBlocks(const std::vector<Lh5Token>& tokens) {
  std::uint64_t bits = 0;
  return SplitCounted(tokens, bits);
}

// The ends must increase and finish at tokens.size(); tokens after the last end would not be
// written.
std::vector<std::uint8_t> WriteBlocks(const std::vector<Lh5Token>& tokens, const std::vector<std::size_t>& ends) {
  BitSink sink;
  std::size_t start = 0;
  for (std::size_t end : ends) {
    const BlockPlan plan = PlanBlock(StatsOf(tokens.data() + start, end - start));
    WriteBlock(sink, plan, tokens.data() + start, end - start);
    start = end;
  }
  return FinishBits(sink);
}

std::vector<std::uint8_t> Lh5Compress(const std::vector<std::uint8_t>& data) {
  const std::vector<Lh5Token> tokens = Lh5Parse(data);
  return WriteBlocks(tokens, SplitBlocks(tokens));
}

}  // namespace qkyt::tools
