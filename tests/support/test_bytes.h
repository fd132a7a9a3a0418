// Test support: reproducible bytes for subfiles, from a seed: random
// bytes, or words and line ends that compress like text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qkyt::testing {

inline std::vector<std::uint8_t> SeededBytes(std::size_t n, std::uint32_t seed, bool text) {
  static constexpr char kText[] = "the quick brown fox\n";
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = text ? static_cast<std::uint8_t>(kText[(seed >> 16) % (sizeof kText - 1)]) : static_cast<std::uint8_t>(seed >> 16);
  }
  return v;
}

}  // namespace qkyt::testing
