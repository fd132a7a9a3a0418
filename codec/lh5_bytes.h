// Byte comparisons the match finders share: the length of a common prefix,
// eight bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qkyt::tools {

// The length of the common prefix of a and b, known to be at least from,
// at most limit.
inline int CommonLength(const std::uint8_t* a, const std::uint8_t* b, int from, int limit) {
  int n = from;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      const std::uint64_t d = x ^ y;
      return n + (std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d)) / 8;
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace qkyt::tools
