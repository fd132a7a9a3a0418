#include "codec/lh5_optimal.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>

#include "codec/lh5_huffman.h"

namespace qkyt::tools {

namespace {

constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint32_t Packed(const Lh5Token& t) { return t.symbol | static_cast<std::uint32_t>(t.offset) << 16; }
constexpr Lh5Token Unpacked(std::uint32_t v) {
  return {static_cast<std::uint16_t>(v & 0xFFFF), static_cast<std::uint16_t>(v >> 16)};
}

template <std::size_t N>
void Price(const std::array<std::uint32_t, N>& freq, std::array<std::uint32_t, N>& price) {
  const std::vector<std::uint8_t> lengths = HuffmanLengths({freq.begin(), freq.end()}, kMaxCodeLength);
  std::uint64_t total = 0;
  int longest = 0;
  for (std::size_t s = 0; s < N; ++s) {
    total += freq[s];
    longest = std::max<int>(longest, lengths[s]);
  }
  // A one-symbol code costs nothing for its symbol; a new symbol would
  // need a real code, roughly as long as the rarest present ones.
  const std::uint32_t unused = static_cast<std::uint32_t>(
      std::min(kMaxCodeLength, longest > 0 ? longest + 1 : static_cast<int>(std::bit_width(total)) + 2));
  for (std::size_t s = 0; s < N; ++s) price[s] = lengths[s] != 0 ? lengths[s] : freq[s] != 0 ? 1 : unused;
}

}  // namespace

CostModel CostsOf(const BlockStats& stats) {
  CostModel m;
  Price(stats.literal, m.literal);
  Price(stats.offset, m.offset);
  for (int k = 2; k < kOffsetClasses; ++k) m.offset[k] += static_cast<std::uint32_t>(k - 1);
  return m;
}

std::vector<CostModel> CostsOfParse(const std::vector<Lh5Token>& tokens, const std::vector<std::size_t>& blockEnds,
                                    std::size_t start) {
  std::vector<CostModel> models;
  std::size_t first = 0, bytes = start;
  for (std::size_t end : blockEnds) {
    CostModel m = CostsOf(StatsOf(tokens.data() + first, end - first));
    for (std::size_t i = first; i < end; ++i) bytes += TokenBytes(tokens[i]);
    m.end = bytes;
    models.push_back(m);
    first = end;
  }
  return models;
}

std::vector<Lh5Token> ParseOptimal(const std::vector<std::uint8_t>& data, const MatchTable& table, std::size_t to,
                                   const ParseSettings& settings, const std::vector<CostModel>& models) {
  const std::size_t from = table.from;
  const std::size_t n = to - from;
  std::vector<Lh5Token> tokens;
  if (n == 0) return tokens;
  assert(!models.empty());
  // price[i], step[i]: the cheapest path to position from + i and its last
  // step (a token packed as symbol | offset << 16). Every step covers a
  // byte or more for less than 64 bits, so no price of a stretch comes
  // near 2^32.
  static_assert(std::uint64_t{kMaxStretchBytes} * 64 < kUnreached);
  assert(n <= kMaxStretchBytes);
  std::vector<std::uint32_t> price(n + 1, kUnreached);
  std::vector<std::uint32_t> step(n + 1, 0);
  price[0] = 0;
  std::size_t model = 0;
  std::size_t skipUntil = 0;  // positions inside a long match are not expanded
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t pos = from + i;
    while (model + 1 < models.size() && pos >= models[model].end) ++model;
    const CostModel& m = models[model];
    const std::uint32_t here = price[i];
    if (i < skipUntil || here == kUnreached) continue;
    const std::uint32_t lit = here + m.literal[data[pos]];
    if (lit < price[i + 1]) {
      price[i + 1] = lit;
      step[i + 1] = data[pos];
    }
    const MatchSpan span = MatchesAt(table, pos);
    if (span.begin == span.end) continue;
    const Match& longest = span.end[-1];
    const int longestLength = CutLength(longest, pos, to);
    if (longestLength >= settings.niceLength) {
      // Take a long match whole: its inner positions are not expanded.
      const std::uint32_t cost = here + m.literal[longestLength + kLengthBias] + m.offset[OffsetClass(longest.distance - 1)];
      if (cost < price[i + longestLength]) {
        price[i + longestLength] = cost;
        step[i + longestLength] = Packed(MatchToken(longestLength, longest.distance));
      }
      skipUntil = i + longestLength;
      continue;
    }
    // Every length of every match, each with the nearest distance that
    // reaches it. The same comparison for each length, written without
    // branches so that the compiler can do several lengths at once.
    const std::uint32_t* lengthCost = m.literal.data() + kLengthBias;
    std::uint32_t* p = price.data() + i;
    std::uint32_t* s = step.data() + i;
    int length = kMinMatch;
    for (const Match* mt = span.begin; mt != span.end; ++mt) {
      const std::uint32_t offsetCost = here + m.offset[OffsetClass(mt->distance - 1)];
      const std::uint32_t offsetPart = static_cast<std::uint32_t>(mt->distance - 1) << 16;
      const int reach = CutLength(*mt, pos, to);
      for (; length <= reach; ++length) {
        const std::uint32_t cost = offsetCost + lengthCost[length];
        const bool better = cost < p[length];
        p[length] = better ? cost : p[length];
        s[length] = better ? offsetPart | static_cast<std::uint32_t>(length + kLengthBias) : s[length];
      }
    }
  }
  for (std::size_t at = n; at > 0;) {
    const Lh5Token t = Unpacked(step[at]);
    tokens.push_back(t);
    at -= TokenBytes(t);
  }
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

}  // namespace qkyt::tools
