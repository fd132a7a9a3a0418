#include "codec/lh5_match.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "codec/lh5_block.h"
#include "codec/lh5_bytes.h"

namespace qkyt::tools {

namespace {

constexpr int kHashBits = 16;
constexpr std::size_t kRingSize = 2 * kWindowSize;  // a node stays valid while it is within the window
static_assert((kRingSize & (kRingSize - 1)) == 0 && kRingSize > kWindowSize);

inline std::uint32_t HashAt(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// One descent: pos becomes the root of its hash's tree, the old nodes are
// split into its two subtrees, and the matches met on the way are reported.
template <typename OnMatch>
void Descend(MatchFinder& f, std::size_t pos, int enough, OnMatch onMatch) {
  if (pos + kMinMatch > f.size) return;
  const std::uint8_t* here = f.data + pos;
  const int limit = static_cast<int>(std::min<std::size_t>({static_cast<std::size_t>(kMaxMatch),
                                                             static_cast<std::size_t>(enough), f.size - pos}));
  const std::uint32_t h = HashAt(here);
  std::int32_t cand = f.head[h];
  f.head[h] = static_cast<std::int32_t>(pos);
  std::int32_t* smaller = &f.left[pos & (kRingSize - 1)];
  std::int32_t* larger = &f.right[pos & (kRingSize - 1)];
  int smallerLen = 0, largerLen = 0;  // common prefix with every node on each side
  int best = kMinMatch - 1;
  for (int depth = f.depthLimit;; --depth) {
    if (cand < 0 || pos - static_cast<std::size_t>(cand) > static_cast<std::size_t>(kWindowSize) || depth == 0) {
      *smaller = *larger = -1;
      return;
    }
    const std::size_t slot = static_cast<std::size_t>(cand) & (kRingSize - 1);
    const std::uint8_t* there = f.data + cand;
    const int len = CommonLength(there, here, std::min(smallerLen, largerLen), limit);
    if (len > best) {
      best = len;
      onMatch(Match{len, static_cast<int>(pos - static_cast<std::size_t>(cand))});
    }
    if (len == limit) {
      // The candidate is as good as pos for every search to come: pos takes its place.
      *smaller = f.left[slot];
      *larger = f.right[slot];
      return;
    }
    if (there[len] < here[len]) {
      *smaller = cand;
      smaller = &f.right[slot];
      cand = *smaller;
      smallerLen = len;
    } else {
      *larger = cand;
      larger = &f.left[slot];
      cand = *larger;
      largerLen = len;
    }
  }
}

}  // namespace

MatchFinder MakeMatchFinder(const std::vector<std::uint8_t>& data, int depthLimit) {
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("LH5 input of 2 GiB or more: positions do not fit the match finder");
  MatchFinder f;
  f.data = data.data();
  f.size = data.size();
  f.depthLimit = depthLimit;
  f.head.assign(std::size_t{1} << kHashBits, -1);
  f.left.assign(kRingSize, -1);
  f.right.assign(kRingSize, -1);
  return f;
}

MatchTable FindAllMatches(MatchFinder& f, std::size_t from, std::size_t to, int enough) {
  MatchTable t;
  t.from = from;
  t.first.reserve(to - from + 1);
  t.matches.reserve((to - from) * 2);
  for (std::size_t pos = from; pos < to; ++pos) {
    t.first.push_back(static_cast<std::uint32_t>(t.matches.size()));
    Descend(f, pos, enough, [&](Match m) { t.matches.push_back(m); });
  }
  t.first.push_back(static_cast<std::uint32_t>(t.matches.size()));
  return t;
}

}  // namespace qkyt::tools
