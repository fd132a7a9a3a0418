// CRC-32 over buffers: eight tables of eight bytes a step, and folding by
// carry-less multiplication (four 128-bit lanes, then a Barrett reduction)
// on processors that have it; the join of two CRC-32s by multiplication
// modulo the polynomial.
#include "codec/crc32.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qkyt {

namespace {

using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Built on first use rather than stored: 8 KiB that the program's file
// need not carry (the constructor is not constexpr, so the tables are not
// made at compile time).
struct RuntimeSlices {
  SliceTables t;
  RuntimeSlices() {
    t[0] = Crc32Table;
    for (std::size_t k = 1; k < 8; ++k) {
      for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
  }
};

const SliceTables& Slices() {
  static const RuntimeSlices slices;
  return slices.t;
}

// Polynomials over GF(2) modulo the CRC's, bit-reversed as the register
// holds them: bit 31 is x^0.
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

#if defined(__x86_64__)

// The folding constants of the reflected polynomial: x^(4*128+32) and
// x^(4*128-32) mod P for four lanes, x^(128+32) and x^(128-32) for one,
// x^64 for the last fold, and P with its Barrett quotient.
alignas(16) constexpr std::uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t kFold64[2] = {0x0163cd6124, 0};
alignas(16) constexpr std::uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

[[gnu::target("pclmul,sse4.1")]] inline __m128i FoldStep(__m128i lane, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// n is at least 64 and a multiple of 16.
[[gnu::target("pclmul,sse4.1")]] std::uint32_t FoldBlocks(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  n -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  while (n >= 64) {
    x1 = FoldStep(x1, k, load(p));
    x2 = FoldStep(x2, k, load(p + 16));
    x3 = FoldStep(x3, k, load(p + 32));
    x4 = FoldStep(x4, k, load(p + 48));
    p += 64;
    n -= 64;
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  x1 = FoldStep(x1, k, x2);
  x1 = FoldStep(x1, k, x3);
  x1 = FoldStep(x1, k, x4);
  while (n >= 16) {
    x1 = FoldStep(x1, k, load(p));
    p += 16;
    n -= 16;
  }
  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x00), x2b);
  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  x2b = _mm_and_si128(x1, low32);
  x2b = _mm_clmulepi64_si128(x2b, k, 0x10);
  x2b = _mm_and_si128(x2b, low32);
  x2b = _mm_clmulepi64_si128(x2b, k, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasCarrylessMultiply() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return has;
}

#endif

}  // namespace

std::uint32_t Crc32Sliced(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  while (n != 0 && (reinterpret_cast<std::uintptr_t>(data) & 7) != 0) {
    crc = Crc32Update(crc, *data++);
    --n;
  }
  const SliceTables& t = Slices();
  while (n >= 8) {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
          t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
          t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    data += 8;
    n -= 8;
  }
  while (n-- != 0) crc = Crc32Update(crc, *data++);
  return crc;
}

bool Crc32Folded(std::uint32_t& crc, const std::uint8_t* data, std::size_t n) {
#if defined(__x86_64__)
  if (!HasCarrylessMultiply()) return false;
  const std::size_t whole = n >= 64 ? n & ~std::size_t{15} : 0;
  if (whole != 0) crc = FoldBlocks(crc, data, whole);
  crc = Crc32Sliced(crc, data + whole, n - whole);
  return true;
#else
  (void)crc;
  (void)data;
  (void)n;
  return false;
#endif
}

std::uint32_t Crc32Buffer(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  if (n >= 64 && Crc32Folded(crc, data, n)) return crc;
  return Crc32Sliced(crc, data, n);
}

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
  // Appending B multiplies A's remainder by x^(8 * length of B); the
  // starting and final inversions cancel out of the sum. Bit k - 3 of the
  // length is bit k of the length in bits.
  std::uint32_t shift = kOne;
  for (std::size_t k = 3; k < kPowers.size(); ++k) {
    if ((lengthB >> (k - 3)) & 1) shift = MultiplyMod(kPowers[k], shift);
  }
  return MultiplyMod(shift, crcA) ^ crcB;
}

}  // namespace qkyt
