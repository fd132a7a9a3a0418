/*
 * Finds earlier copies of the bytes at a position through chains of positions that share a hash.
 * InsertPosition puts a position at the front of its chain, and Walk follows a chain from the
 * newest entry back, reporting each match longer than those before. LongestMatch keeps the last
 * report, AllMatches collects them all.
 */
#include "tools/lh5_match.h"

#include <algorithm>

#include "tools/lh5_block.h"

namespace qkyt::tools {

namespace {

constexpr int kHashBits = 15;
constexpr std::size_t kRingSize = 2 * kWindowSize;  // an entry survives until its position is a window behind
static_assert((kRingSize & (kRingSize - 1)) == 0);

inline std::uint32_t HashAt(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

inline int MatchLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

template <typename OnMatch>
void Walk(const MatchFinder& f, std::size_t pos, int enough, OnMatch onMatch) {
  if (pos + kMinMatch > f.size) return;
  const int limit = static_cast<int>(std::min<std::size_t>(kMaxMatch, f.size - pos));
  const std::uint8_t* here = f.data + pos;
  int best = kMinMatch - 1;
  std::int32_t cand = f.head[HashAt(here)];
  for (int chain = f.chainLimit; cand >= 0 && chain > 0; --chain) {
    const std::size_t distance = pos - static_cast<std::size_t>(cand);
    // Later entries of the chain are only farther away, so the search can end here.
    if (distance > static_cast<std::size_t>(kWindowSize)) break;
    const std::uint8_t* there = f.data + cand;
    // A longer match must also agree at index best, so one comparison rejects most candidates.
    // best stays below limit, which keeps the index inside the data.
    if (there[best] == here[best]) {
      const int n = MatchLength(there, here, limit);
      if (n > best) {
        best = n;
        onMatch(Match{n, static_cast<int>(distance)});
        if (n >= enough || n == limit) break;
      }
    }
    cand = f.prev[static_cast<std::size_t>(cand) & (kRingSize - 1)];
  }
}

}  // namespace

// The finder keeps a bare pointer into data, which must outlive it and not be resized.
MatchFinder MakeMatchFinder(const std::vector<std::uint8_t>& data, int chainLimit) {
  MatchFinder f;
  f.data = data.data();
  f.size = data.size();
  f.chainLimit = chainLimit;
  f.head.assign(std::size_t{1} << kHashBits, -1);
  f.prev.assign(kRingSize, -1);
  return f;
}

void InsertPosition(MatchFinder& f, std::size_t pos) {
  if (pos + kMinMatch > f.size) return;
  const std::uint32_t h = HashAt(f.data + pos);
  // The old head must be linked before the next line overwrites it.
  f.prev[pos & (kRingSize - 1)] = f.head[h];
  f.head[h] = static_cast<std::int32_t>(pos);
}

Match LongestMatch(const MatchFinder& f, std::size_t pos, int enough) {
  Match best;
  Walk(f, pos, enough, [&](Match m) { best = m; });
  return best;
}

void AllMatches(const MatchFinder& f, std::size_t pos, int enough, std::vector<Match>& out) {
  out.clear();
  Walk(f, pos, enough, [&](Match m) { out.push_back(m); });
}

}  // namespace qkyt::tools
