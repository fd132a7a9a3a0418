#include "codec/lh5_chain.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/lh5_bytes.h"
#include "codec/lh5_parse.h"

namespace qkyt::tools {

namespace {

constexpr int kHashBits = 15;
// The chain ring holds twice the window, so that the link of a position
// within the window's reach is never one written for a newer position.
constexpr std::size_t kRing = 2 * kWindowSize;
constexpr std::size_t kRingMask = kRing - 1;
static_assert((kRing & kRingMask) == 0);
// A three-byte match far back costs more than its three literals.
constexpr int kTooFarForThree = 1024;
constexpr std::int32_t kNone = -1;
constexpr int kLiteralWorth = 8;

inline std::uint32_t HashAt(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// What a match is worth, roughly in bits: eight for every byte it covers,
// less the extra bits of its distance, so that a farther match must be
// longer to win; a three-byte match far back is worth nothing.
inline int Worth(int length, int distance) {
  if (length == kMinMatch && distance > kTooFarForThree) return 0;
  return length * kLiteralWorth - std::bit_width(static_cast<unsigned>(distance - 1));
}

struct Chains {
  const std::uint8_t* data;
  std::size_t end;       // no match reaches beyond it
  std::size_t oldest;    // no match starts before it
  std::vector<std::int32_t> head;
  // How far back the previous position of the same hash is, 0 for none
  // within the window: two bytes a link, so the ring stays in the nearest
  // cache.
  std::vector<std::uint16_t> prev;

  Chains(const std::vector<std::uint8_t>& d, std::size_t history, std::size_t to)
      : data(d.data()), end(to), oldest(history), head(std::size_t{1} << kHashBits, kNone), prev(kRing, 0) {}

  void Insert(std::size_t pos) {
    if (pos + kMinMatch > end) return;
    const std::uint32_t h = HashAt(data + pos);
    const std::int32_t last = head[h];
    const std::size_t back = last == kNone ? 0 : pos - static_cast<std::size_t>(last);
    prev[pos & kRingMask] = static_cast<std::uint16_t>(back <= kWindowSize ? back : 0);
    head[h] = static_cast<std::int32_t>(pos);
  }

  // The best match at pos worth more than `atLeast` (see Worth), length 0
  // when none; nearer candidates come first. pos itself is not yet entered.
  Match Find(std::size_t pos, int atLeast, int depth, int nice) const {
    Match best;
    if (pos + kMinMatch > end) return best;
    const int limit = static_cast<int>(std::min<std::size_t>(kMaxMatch, end - pos));
    const std::uint8_t* here = data + pos;
    int bestLen = kMinMatch - 1;
    int bestWorth = atLeast;
    std::int32_t cand = head[HashAt(here)];
    const std::size_t reach = std::max(oldest, pos > kWindowSize ? pos - kWindowSize : 0);
    // A candidate longer than the best so far agrees with pos in the two
    // bytes ending at bestLen and in the first two: one load each.
    int tailAt = bestLen - 1;
    std::uint16_t tail = Load16(here + tailAt);
    const std::uint16_t start = Load16(here);
    for (; depth > 0 && cand != kNone && static_cast<std::size_t>(cand) >= reach; --depth) {
      const std::uint8_t* there = data + cand;
      if (Load16(there + tailAt) == tail && Load16(there) == start) {
        const int len = CommonLength(there, here, 0, limit);
        if (len > bestLen) {
          const int distance = static_cast<int>(pos - static_cast<std::size_t>(cand));
          const int worth = Worth(len, distance);
          if (worth > bestWorth) {
            bestLen = len;
            bestWorth = worth;
            best = {len, distance};
            if (len >= nice || len >= limit) break;
            tailAt = bestLen - 1;
            tail = Load16(here + tailAt);
          }
        }
      }
      const std::uint16_t back = prev[static_cast<std::size_t>(cand) & kRingMask];
      if (back == 0) break;
      cand -= back;
    }
    return best;
  }
};

void Greedy(const std::vector<std::uint8_t>& data, Chains& c, std::size_t from, std::size_t to,
            const ChainSettings& s, std::vector<Lh5Token>& tokens) {
  std::size_t pos = from;
  while (pos < to) {
    const Match m = c.Find(pos, 0, s.chainDepth, s.niceLength);
    if (m.length >= kMinMatch) {
      tokens.push_back(MatchToken(m.length, m.distance));
      const std::size_t next = pos + static_cast<std::size_t>(m.length);
      if (m.length <= s.insertLimit) {
        for (; pos < next; ++pos) c.Insert(pos);
      } else {
        c.Insert(pos);
        pos = next;
      }
    } else {
      tokens.push_back(LiteralToken(data[pos]));
      c.Insert(pos);
      ++pos;
    }
  }
}

void Lazy(const std::vector<std::uint8_t>& data, Chains& c, std::size_t from, std::size_t to,
          const ChainSettings& s, std::vector<Lh5Token>& tokens) {
  // The match of the position before pos, held back while pos is tried.
  Match held;
  bool holding = false;
  std::size_t pos = from;
  while (pos < to) {
    Match m;
    if (!holding || held.length < s.lazyLength) {
      const int depth = holding && held.length >= s.goodLength ? std::max(1, s.chainDepth / 4) : s.chainDepth;
      m = c.Find(pos, holding ? Worth(held.length, held.distance) : 0, depth, s.niceLength);
    }
    if (holding && m.length < kMinMatch) {
      // The held match wins: it started at pos - 1 and covers pos.
      tokens.push_back(MatchToken(held.length, held.distance));
      const std::size_t next = pos - 1 + static_cast<std::size_t>(held.length);
      for (; pos < next; ++pos) c.Insert(pos);
      holding = false;
      continue;
    }
    if (holding) tokens.push_back(LiteralToken(data[pos - 1]));
    c.Insert(pos);
    if (m.length >= kMinMatch) {
      held = m;
      holding = true;
    } else {
      holding = false;
      tokens.push_back(LiteralToken(data[pos]));
    }
    ++pos;
  }
}

}  // namespace

std::vector<Lh5Token> ParseChained(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from,
                                   std::size_t to, const ChainSettings& s) {
  Chains c(data, history, to);
  for (std::size_t p = history; p < from; ++p) c.Insert(p);
  std::vector<Lh5Token> tokens;
  tokens.reserve((to - from) / 3 + 16);
  if (s.lazy) Lazy(data, c, from, to, s, tokens);
  else Greedy(data, c, from, to, s, tokens);
  return tokens;
}

}  // namespace qkyt::tools
