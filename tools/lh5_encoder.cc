#include "tools/lh5_encoder.h"

#include <algorithm>

#include "tools/lh5_parse.h"

namespace qkyt::tools {

namespace {

// Blocks grow by segments of this many codes while one block costs less
// than two.
constexpr std::size_t kSegmentCodes = 2048;
static_assert(kSegmentCodes <= kMaxBlockCodes);

BlockStats Merge(const BlockStats& a, const BlockStats& b) {
  BlockStats m = a;
  for (int s = 0; s < kLiteralSymbols; ++s) m.literal[s] += b.literal[s];
  for (int k = 0; k < kOffsetClasses; ++k) m.offset[k] += b.offset[k];
  m.codes += b.codes;
  return m;
}

}  // namespace

std::vector<Lh5Token> Lh5Parse(const std::vector<std::uint8_t>& data) { return ParseLazy(data, ParseSettings{}); }

std::vector<std::size_t> SplitBlocks(const std::vector<Lh5Token>& tokens) {
  std::vector<std::size_t> ends;
  if (tokens.empty()) return ends;
  std::size_t start = 0;
  BlockStats block = StatsOf(tokens.data(), std::min(kSegmentCodes, tokens.size()));
  std::uint64_t blockBits = PlanBlock(block).totalBits;
  for (std::size_t at = start + block.codes; at < tokens.size();) {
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
      block = segment;
      blockBits = segmentBits;
    }
    at += take;
  }
  ends.push_back(tokens.size());
  return ends;
}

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
