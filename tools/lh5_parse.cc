/*
 * Turns bytes into literal and match tokens, and back. ParseLazy holds each match for one position
 * and emits it unless the next position offers a longer one.
 */
#include "tools/lh5_parse.h"

#include "tools/lh5_match.h"

namespace qkyt::tools {

namespace {

// A three-byte match far back costs more than its three literals.
constexpr int kTooFarForThree = 4096;

// At distance 4096 a three-byte match is kept; at 4097 it becomes "no match".
Match Worthwhile(Match m) {
  if (m.length == kMinMatch && m.distance > kTooFarForThree) return {};
  return m;
}

}  // namespace

std::vector<Lh5Token> ParseLazy(const std::vector<std::uint8_t>& data, const ParseSettings& settings) {
  std::vector<Lh5Token> tokens;
  tokens.reserve(data.size() / 2 + 16);
  MatchFinder finder = MakeMatchFinder(data, settings.chainLimit);
  const std::size_t n = data.size();
  std::size_t pos = 0;
  Match pending;  // the match found at pos - 1, not yet emitted
  bool literalPending = false;
  while (pos < n) {
    Match cur;
    if (!(pending.length >= settings.niceLength)) cur = Worthwhile(LongestMatch(finder, pos, settings.niceLength));
    // Inserted only after the search, or the position would find itself at distance 0.
    InsertPosition(finder, pos);
    if (pending.length >= kMinMatch && cur.length <= pending.length) {
      // The match of the previous position wins: emit it and skip its bytes.
      tokens.push_back(MatchToken(pending.length, pending.distance));
      // The match began at pos - 1: with pos 10 and length 5, end is 14, and 11 to 13 are still
      // inserted so later matches can start there.
      const std::size_t end = pos - 1 + static_cast<std::size_t>(pending.length);
      for (++pos; pos < end; ++pos) InsertPosition(finder, pos);
      pending = {};
      literalPending = false;
      continue;
    }
    // The match at pos - 1 lost or never existed, so its byte goes out as a literal.
    if (literalPending) tokens.push_back(LiteralToken(data[pos - 1]));
    pending = cur;
    literalPending = true;
    ++pos;
  }
  if (literalPending) tokens.push_back(LiteralToken(data[n - 1]));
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
    // Copying byte by byte lets a match read bytes it has just written, as at distance 1.
    for (int i = 0; i < t.symbol - 253; ++i) out.push_back(out[from + i]);
  }
  return out;
}

}  // namespace qkyt::tools
