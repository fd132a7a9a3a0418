// Test support: damage to a file's 4 KiB blocks, the way the recovery
// record is meant to survive it: a share of the blocks chosen at random
// (each with random bytes changed at random places within it), one burst,
// or a range wiped. Every change really changes its byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace qkyt::testing {

inline constexpr std::size_t kDamageBlock = 4096;

// Changes from 1 to 64 random bytes (and now and then the whole block) of
// each of round(share * blocks) distinct blocks; the blocks chosen.
inline std::vector<std::size_t> DamageRandomBlocks(std::vector<std::uint8_t>& bytes, double share,
                                                   std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t blocks = (bytes.size() + kDamageBlock - 1) / kDamageBlock;
  std::vector<std::size_t> order(blocks);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  order.resize(static_cast<std::size_t>(share * static_cast<double>(blocks) + 0.5));
  for (std::size_t b : order) {
    const std::size_t start = b * kDamageBlock, size = std::min(kDamageBlock, bytes.size() - start);
    const bool whole = rng() % 8 == 0;
    const std::size_t count = whole ? size : 1 + rng() % 64;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = start + (whole ? k : rng() % size);
      bytes[at] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    }
  }
  return order;
}

// Overwrites [start, start + length) with bytes that differ from those there.
inline void Wipe(std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::size_t i = start; i < start + length && i < bytes.size(); ++i)
    bytes[i] ^= static_cast<std::uint8_t>(1 + rng() % 255);
}

// One burst of share * size bytes at a random place; its start.
inline std::size_t DamageBurst(std::vector<std::uint8_t>& bytes, double share, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t length = static_cast<std::size_t>(share * static_cast<double>(bytes.size()));
  const std::size_t start = rng() % (bytes.size() - length + 1);
  Wipe(bytes, start, length, seed + 1);
  return start;
}

}  // namespace qkyt::testing
