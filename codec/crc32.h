// CRC-32 (ISO-HDLC: reflected polynomial 0xEDB88320). Callers preset the
// register to kCrc32Preset (all ones) and invert the result with it.
//
// Crc32Update takes one byte through the byte table; Crc32Buffer takes a
// whole buffer: by carry-less multiplication where the processor has it
// (chosen once at run time), otherwise eight bytes a step through eight
// tables. Both give the same register for every input. Crc32Combine joins
// the CRC-32s of two runs of bytes into the CRC-32 of the two in a row,
// so that pieces of a file can be checked apart and in any order.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qkyt {

// The register's preset, and the mask that finishes (inverts) the register.
inline constexpr std::uint32_t kCrc32Preset = 0xFFFFFFFFu;

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

inline constexpr std::array<std::uint32_t, 256> Crc32Table = MakeCrc32Table();
static_assert(Crc32Table[1] == 0x77073096u && Crc32Table[255] == 0x2D02EF8Du);

constexpr std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte) {
  return (crc >> 8) ^ Crc32Table[(crc ^ byte) & 0xFF];
}

// The register after the n bytes at data.
std::uint32_t Crc32Buffer(std::uint32_t crc, const std::uint8_t* data, std::size_t n);
// The same by the portable eight-table step alone (for tests and benchmarks).
std::uint32_t Crc32Sliced(std::uint32_t crc, const std::uint8_t* data, std::size_t n);
// The same by carry-less multiplication; false (nothing computed) when the
// processor lacks it.
bool Crc32Folded(std::uint32_t& crc, const std::uint8_t* data, std::size_t n);

// The finished CRC-32 of a block (preset, update, invert), a byte a step
// (also at compile time).
constexpr std::uint32_t Crc32Of(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = kCrc32Preset;
  for (std::size_t i = 0; i < n; ++i) crc = Crc32Update(crc, data[i]);
  return crc ^ kCrc32Preset;
}

// The same value by Crc32Buffer, for whole files and large blocks.
inline std::uint32_t Crc32OfBuffer(const std::uint8_t* data, std::size_t n) {
  return Crc32Buffer(kCrc32Preset, data, n) ^ kCrc32Preset;
}

// The finished CRC-32 of bytes A followed by bytes B, from the finished
// CRC-32 of each and the length of B (any length, zero included).
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

}  // namespace qkyt
