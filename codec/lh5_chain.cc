#include "codec/lh5_chain.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "codec/lh5_bytes.h"
#include "codec/lh5_parse.h"

namespace qkyt::tools {

namespace {

constexpr int kHashBits = 16;   // the chains, by the first four bytes
constexpr int kHash3Bits = 14;  // the nearest position of each three-byte hash
// A three-byte match far back costs more than its three literals.
constexpr int kTooFarForThree = 1024;
// The chain links are held in a ring of twice the window, by position:
// each holds the slot of the previous position of the same hash, so that
// a step along a chain is one load. A walk reads only the links of
// positions within the window before the one searched, and those were
// written since the ring last came round to them; the distance of a slot
// from the searched position is exact up to the ring's size, and a step
// from within the window goes at most a window further.
constexpr std::size_t kLinkRing = 2 * static_cast<std::size_t>(kWindowSize);
static_assert((kLinkRing & (kLinkRing - 1)) == 0 && kLinkRing >= 2 * static_cast<std::size_t>(kWindowSize));
inline std::size_t Slot(std::size_t pos) { return pos & (kLinkRing - 1); }
constexpr int kLiteralWorth = 8;
// A match one byte later must be worth this much more than the held one to
// take its place: the literal before it costs bits of its own.
constexpr int kLazyBias = 2;

inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The bytes the chains hash (and a position needs before its end to be entered in them).
constexpr int kChainBytes = 4;
inline std::uint32_t Hash4(const std::uint8_t* p) { return (Load32(p) * 2654435761u) >> (32 - kHashBits); }

// The three-byte hash of p, of which `left` bytes lie before the end:
// one load when four of them do.
inline std::uint32_t Hash3(const std::uint8_t* p, std::size_t left) {
  const std::uint32_t v = left >= 4 ? Load32(p) & 0xFFFFFFu : p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHash3Bits);
}

// What a match is worth, roughly in bits: eight for every byte it covers,
// less the extra bits of its distance, so that a farther match must be
// longer to win; a three-byte match far back is worth nothing.
inline int Worth(int length, int distance) {
  if (length == kMinMatch && distance > kTooFarForThree) return 0;
  return length * kLiteralWorth - std::bit_width(static_cast<unsigned>(distance - 1));
}

// How far back of pos the position of a table entry lies, 0 for none.
inline std::size_t Back(std::size_t pos, std::uint32_t entry) { return entry == 0 ? 0 : pos + 1 - entry; }
inline std::uint32_t Entry(std::size_t pos) { return static_cast<std::uint32_t>(pos + 1); }
// The chain link of pos, whose previous position of the same hash is
// `back` bytes back (0 for none). With none within the window it leads a
// window back, which from any candidate (at least a byte before the
// searched position) lies beyond the window and ends the walk.
inline std::uint16_t LinkOf(std::size_t pos, std::size_t back) {
  const std::size_t step = back != 0 && back < static_cast<std::size_t>(kWindowSize) ? back : kWindowSize;
  return static_cast<std::uint16_t>(Slot(pos - step));
}

// Matches of four bytes or more come from chains of the positions whose
// first four bytes hash alike, newest first; a three-byte match only from
// the nearest position whose first three bytes hash alike (the nearest is
// the cheapest, and a far one is worth nothing).
struct Chains {
  const std::uint8_t* data;
  std::size_t end;       // no match reaches beyond it
  std::size_t oldest;    // no match starts before it
  bool threes;           // three-byte matches searched for at all
  // The newest position of each hash, plus one (0 for none).
  std::array<std::uint32_t, std::size_t{1} << kHashBits> head;
  std::array<std::uint32_t, std::size_t{1} << kHash3Bits> head3;
  // The link of each position entered, at its slot (see kLinkRing): 32
  // KiB whatever the piece's length. Only the links of entered positions
  // are ever read.
  std::array<std::uint16_t, kLinkRing> prev;

  // Starts afresh on new data: the same tables for the same data, however
  // many parses the thread ran before.
  void Reset(const std::vector<std::uint8_t>& d, std::size_t history, std::size_t to, bool withThrees) {
    data = d.data();
    threes = withThrees;
    end = to;
    oldest = history;
    head.fill(0);
    head3.fill(0);
    prev.fill(0);
  }

  void Insert(std::size_t pos) {
    if (pos + kMinMatch > end) return;
    if (threes) head3[Hash3(data + pos, end - pos)] = Entry(pos);
    if (pos + kChainBytes > end) return;
    const std::uint32_t h = Hash4(data + pos);
    prev[Slot(pos)] = LinkOf(pos, Back(pos, head[h]));
    head[h] = Entry(pos);
  }

  // Insert for each of [from, to): while four bytes are left, from one
  // load of them and without the tests at the end.
  void InsertRange(std::size_t from, std::size_t to) {
    const std::size_t whole = end >= kChainBytes ? std::min(to, end - kChainBytes + 1) : from;
    std::size_t pos = from;
    if (threes) {
      for (; pos < whole; ++pos) InsertWhole<true>(pos);
    } else {
      for (; pos < whole; ++pos) InsertWhole<false>(pos);
    }
    for (; pos < to; ++pos) Insert(pos);
  }

  template <bool withThrees>
  void InsertWhole(std::size_t pos) {
    const std::uint32_t v = Load32(data + pos);
    if (withThrees) head3[((v & 0xFFFFFFu) * 2654435761u) >> (32 - kHash3Bits)] = Entry(pos);
    const std::uint32_t h = (v * 2654435761u) >> (32 - kHashBits);
    prev[Slot(pos)] = LinkOf(pos, Back(pos, head[h]));
    head[h] = Entry(pos);
  }

  // The best match at pos worth more than `atLeast` (see Worth), length 0
  // when none; nearer candidates come first. pos is not yet entered; the
  // search enters it (as Insert would).
  Match FindAndInsert(std::size_t pos, int atLeast, int depth, int nice) {
    Match best;
    if (pos + kMinMatch > end) return best;
    const int limit = static_cast<int>(std::min<std::size_t>(kMaxMatch, end - pos));
    const std::uint8_t* here = data + pos;
    const std::size_t reach = std::max(oldest, pos > kWindowSize ? pos - kWindowSize : 0);
    int bestWorth = atLeast;
    // A match must be longer than this to be worth more than atLeast
    // (a match loses at most 13 of its worth to its distance).
    int bestLen = std::max(kMinMatch, atLeast / kLiteralWorth);
    if (bestLen >= limit) bestLen = kMinMatch;
    std::size_t nearBack = 0;
    if (threes) {
      const std::uint32_t h3 = Hash3(here, end - pos);
      nearBack = Back(pos, head3[h3]);
      head3[h3] = Entry(pos);
    }
    std::size_t first = 0;
    if (limit >= kChainBytes) {
      const std::uint32_t h = Hash4(here);
      first = Back(pos, head[h]);
      prev[Slot(pos)] = LinkOf(pos, first);
      head[h] = Entry(pos);
    }
    // Candidates lie 1 .. farthest bytes back.
    const std::size_t farthest = pos - reach;
    if (first != 0 && first <= farthest) {
      // The walk goes by the candidate's slot, and finds from it how far
      // back the candidate lies: a step from within the window goes at
      // most a window further, to the ring's size at most, so that
      // distance never wraps.
      std::size_t slot = Slot(pos - first);
      const std::size_t top = Slot(pos) + kLinkRing - 1;
      const std::uint16_t* links = prev.data();
      // A candidate longer than the best so far agrees with pos in the two
      // bytes ending at bestLen and in the first four: one load each.
      int tailAt = bestLen - 1;
      std::uint16_t tail = Load16(here + tailAt);
      const std::uint32_t start = Load32(here);
      for (; depth > 0; --depth) {
        const std::size_t back = ((top - slot) & (kLinkRing - 1)) + 1;
        if (back > farthest) break;
        const std::uint8_t* there = here - back;
        if (Load16(there + tailAt) == tail && Load32(there) == start) {
          const int len = CommonLength(there, here, 4, limit);
          if (len > bestLen) {
            const int distance = static_cast<int>(back);
            const int worth = Worth(len, distance);
            if (worth > bestWorth) {
              bestLen = len;
              bestWorth = worth;
              best = {len, distance};
              if (len >= nice || len >= limit) return best;
              tailAt = bestLen - 1;
              tail = Load16(here + tailAt);
            }
          }
        }
        slot = links[slot];
      }
      if (best.length != 0) return best;
    }
    if (nearBack != 0 && nearBack <= pos && pos - nearBack >= reach) {
      const std::size_t near = pos - nearBack;
      const std::uint8_t* there = data + near;
      const int len = CommonLength(there, here, 0, limit);
      if (len >= kMinMatch) {
        const int distance = static_cast<int>(nearBack);
        if (Worth(len, distance) > bestWorth) best = {len, distance};
      }
    }
    return best;
  }
};

void Greedy(const std::vector<std::uint8_t>& data, Chains& c, std::size_t from, std::size_t to,
            const ChainSettings& s, std::vector<Lh5Token>& tokens) {
  std::size_t pos = from;
  while (pos < to) {
    const Match m = c.FindAndInsert(pos, 0, s.chainDepth, s.niceLength);
    if (m.length >= kMinMatch) {
      tokens.push_back(MatchToken(m.length, m.distance));
      const std::size_t next = pos + static_cast<std::size_t>(m.length);
      if (m.length <= s.insertLimit) c.InsertRange(pos + 1, next);
      pos = next;
    } else {
      tokens.push_back(LiteralToken(data[pos]));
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
      m = c.FindAndInsert(pos, holding ? Worth(held.length, held.distance) + kLazyBias : 0, depth, s.niceLength);
    } else {
      c.Insert(pos);
    }
    if (holding && m.length < kMinMatch) {
      // The held match wins: it started at pos - 1 and covers pos.
      tokens.push_back(MatchToken(held.length, held.distance));
      const std::size_t next = pos - 1 + static_cast<std::size_t>(held.length);
      if (held.length <= s.insertLimit) c.InsertRange(pos + 1, next);
      pos = next;
      holding = false;
      continue;
    }
    if (holding) tokens.push_back(LiteralToken(data[pos - 1]));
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

void ParseChained(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from, std::size_t to,
                  const ChainSettings& s, std::vector<Lh5Token>& tokens) {
  // The tables stay with the thread, so that its next parse finds their
  // pages in place.
  thread_local Chains c;
  c.Reset(data, history, to, s.threes);
  c.InsertRange(history, from);
  tokens.clear();
  tokens.reserve((to - from) / 3 + 16);
  if (s.lazy) Lazy(data, c, from, to, s, tokens);
  else Greedy(data, c, from, to, s, tokens);
}

std::vector<Lh5Token> ParseChained(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from,
                                   std::size_t to, const ChainSettings& s) {
  std::vector<Lh5Token> tokens;
  ParseChained(data, history, from, to, s, tokens);
  return tokens;
}

}  // namespace qkyt::tools
