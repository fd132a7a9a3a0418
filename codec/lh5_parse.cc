/*
 * Turns a table of matches found beforehand into tokens, putting off a match while the next
 * position offers a longer one, and expands tokens back into bytes. Parsing only reads the table,
 * so one table can serve several parses.
 */
#include "codec/lh5_parse.h"

#include <algorithm>

namespace qkyt::tools {

namespace {

// A three-byte match far back costs more than its three literals.
constexpr int kTooFarForThree = 4096;

// The longest usable match at pos (length 0 when there is none).
Match Longest(const MatchTable& table, std::size_t pos, std::size_t to) {
  const MatchSpan span = MatchesAt(table, pos);
  if (span.begin == span.end) return {};
  Match m = span.end[-1];
  m.length = CutLength(m, pos, to);
  // The cut at to can leave too few bytes for a match. Three bytes at distance 4096 pass, at 4097
  // not.
  if (m.length < kMinMatch || (m.length == kMinMatch && m.distance > kTooFarForThree)) return {};
  return m;
}

}  // namespace

// pos must lie in the table's stretch; the closing entry of first ends the last position's span.
MatchSpan MatchesAt(const MatchTable& table, std::size_t pos) {
  const std::size_t i = pos - table.from;
  return {table.matches.data() + table.first[i], table.matches.data() + table.first[i + 1]};
}

std::vector<Lh5Token> ParseLazy(const std::vector<std::uint8_t>& data, const MatchTable& table, std::size_t to) {
  std::vector<Lh5Token> tokens;
  tokens.reserve((to - table.from) / 2 + 16);
  std::size_t pos = table.from;
  while (pos < to) {
    Match cur = Longest(table, pos, to);
    // Defer to the next position while it has a longer match.
    while (cur.length >= kMinMatch && pos + 1 < to) {
      const Match next = Longest(table, pos + 1, to);
      // Lengths 4, 6, 5 in a row give one literal, then the 6; a tie keeps the earlier match.
      if (next.length <= cur.length) break;
      tokens.push_back(LiteralToken(data[pos]));
      ++pos;
      cur = next;
    }
    if (cur.length >= kMinMatch) {
      tokens.push_back(MatchToken(cur.length, cur.distance));
      pos += static_cast<std::size_t>(cur.length);
    } else {
      tokens.push_back(LiteralToken(data[pos]));
      ++pos;
    }
  }
  return tokens;
}

std::vector<std::uint8_t> Unparse(const std::vector<Lh5Token>& tokens) {
  std::vector<std::uint8_t> out;
  for (const Lh5Token& t : tokens) {
    if (t.symbol < 256) {
      out.push_back(static_cast<std::uint8_t>(t.symbol));
      continue;
    }
    const std::size_t from = out.size() - t.offset - 1;
    // Copies bytewise because source and output may overlap: offset 0 repeats the last byte.
    for (int i = 0; i < t.symbol - kLengthBias; ++i) out.push_back(out[from + i]);
  }
  return out;
}

}  // namespace qkyt::tools
