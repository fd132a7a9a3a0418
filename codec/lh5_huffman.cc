#include "codec/lh5_huffman.h"

#include <algorithm>
#include <cassert>

namespace qkyt::tools {

namespace {

// Depth of every leaf of a Huffman tree over the sorted (ascending)
// frequencies, by the two-queue method.
std::vector<int> LeafDepths(const std::vector<std::uint64_t>& sorted) {
  const std::size_t n = sorted.size();
  std::vector<std::uint64_t> weight(sorted);  // leaves 0..n-1, then internal nodes
  std::vector<std::size_t> parent(2 * n - 1, 0);
  weight.resize(2 * n - 1);
  std::size_t leaf = 0, node = n, next = n;
  auto takeSmallest = [&]() {
    if (leaf < n && (node >= next || weight[leaf] <= weight[node])) return leaf++;
    return node++;
  };
  while (next < 2 * n - 1) {
    const std::size_t a = takeSmallest();
    const std::size_t b = takeSmallest();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
    ++next;
  }
  std::vector<int> depth(2 * n - 1, 0);
  for (std::size_t i = 2 * n - 1; i-- > 0;) {
    if (i != 2 * n - 2) depth[i] = depth[parent[i]] + 1;
  }
  depth.resize(n);
  return depth;
}

// Sorts keys of a count below 2^16 (in their top half) and a symbol: two
// stable passes over the count's bytes keep equal counts in the order of
// their symbols, as one comparison sort of the whole keys would.
void SortByCount(std::vector<std::uint64_t>& keys) {
  std::vector<std::uint64_t> other(keys.size());
  for (int shift = 32; shift < 48; shift += 8) {
    std::size_t start[257] = {};
    for (std::uint64_t k : keys) ++start[((k >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (std::uint64_t k : keys) other[start[(k >> shift) & 0xFF]++] = k;
    keys.swap(other);
  }
}

}  // namespace

std::vector<std::uint8_t> HuffmanLengths(const std::vector<std::uint32_t>& freq, int maxLength) {
  std::vector<std::uint8_t> lengths(freq.size(), 0);
  // The used symbols by rising frequency, equal frequencies in symbol
  // order: sorted as frequency and symbol in one key.
  std::vector<std::uint64_t> keys;
  keys.reserve(freq.size());
  std::uint32_t most = 0;
  for (std::size_t s = 0; s < freq.size(); ++s) {
    if (freq[s] != 0) keys.push_back(std::uint64_t{freq[s]} << 32 | s);
    most = std::max(most, freq[s]);
  }
  if (keys.size() < 2) return lengths;
  assert(keys.size() <= (std::size_t{1} << maxLength));
  if (most < (1u << 16)) {
    SortByCount(keys);
  } else {
    std::sort(keys.begin(), keys.end());
  }
  std::vector<int> symbols(keys.size());
  std::vector<std::uint64_t> sorted(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    symbols[k] = static_cast<int>(keys[k] & 0xFFFFFFFFu);
    sorted[k] = keys[k] >> 32;
  }
  const std::vector<int> depth = LeafDepths(sorted);

  // Count the leaves per length, folding the too-long ones into maxLength,
  // then restore the Kraft sum: each step drops one leaf at maxLength and
  // splits a shorter leaf into two one level deeper.
  std::vector<std::uint32_t> perLength(maxLength + 2, 0);
  for (int d : depth) ++perLength[std::min(d, maxLength)];
  std::uint64_t kraft = 0;
  for (int k = 1; k <= maxLength; ++k) kraft += std::uint64_t{perLength[k]} << (maxLength - k);
  const std::uint64_t full = std::uint64_t{1} << maxLength;
  while (kraft > full) {
    --perLength[maxLength];
    for (int k = maxLength - 1; k >= 1; --k) {
      if (perLength[k] != 0) {
        --perLength[k];
        perLength[k + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  assert(kraft == full);

  // The most frequent symbols get the shortest codes.
  std::size_t i = symbols.size();
  for (int k = 1; k <= maxLength; ++k) {
    for (std::uint32_t c = 0; c < perLength[k]; ++c) lengths[symbols[--i]] = static_cast<std::uint8_t>(k);
  }
  return lengths;
}

std::vector<std::uint16_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths) {
  std::uint32_t count[kMaxCodeLength + 2] = {};
  for (std::uint8_t l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t start[kMaxCodeLength + 2] = {};
  for (int k = 1; k <= kMaxCodeLength; ++k) start[k + 1] = (start[k] + count[k]) << 1;
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = static_cast<std::uint16_t>(start[lengths[s]]++);
  }
  return codes;
}

}  // namespace qkyt::tools
