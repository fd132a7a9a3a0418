#include "tools/crc32_fast.h"

#include <array>

#include "codec/crc32.h"

namespace qkyt::tools {

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  t[0] = Crc32Table;
  for (int k = 1; k < 8; ++k)
    for (int n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();

// Polynomials over GF(2) modulo the CRC's, bit-reversed as the CRC holds
// them: bit 31 is x^0.
constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::uint32_t kOne = 0x80000000u;

constexpr std::uint32_t MultiplyMod(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = kOne; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;  // b times x
  }
  return product;
}

// x^(2^k) for k = 0 .. 63.
using Powers = std::array<std::uint32_t, 64>;
constexpr Powers MakePowers() {
  Powers p{};
  p[0] = kOne >> 1;  // x
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = MultiplyMod(p[k - 1], p[k - 1]);
  return p;
}
constexpr Powers kPowers = MakePowers();

}  // namespace

std::uint32_t FastCrc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t lo = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
          kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
  }
  for (; n > 0; --n) crc = Crc32Update(crc, *p++);
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
  // Appending B multiplies A's remainder by x^(8 * length of B); the
  // starting and final inversions cancel out of the sum.
  std::uint32_t shift = kOne;
  const std::uint64_t bits = lengthB;
  for (std::size_t k = 3; k < kPowers.size(); ++k) {
    if ((bits >> (k - 3)) & 1) shift = MultiplyMod(kPowers[k], shift);
  }
  return MultiplyMod(shift, crcA) ^ crcB;
}

}  // namespace qkyt::tools
