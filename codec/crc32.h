// CRC-32 (ISO-HDLC: reflected polynomial 0xEDB88320). Callers preset the
// register to all ones and invert the result.
//
// Crc32Update takes one byte through the byte table; Crc32Buffer takes a
// whole buffer: by carry-less multiplication where the processor has it
// (chosen once at run time), otherwise eight bytes a step through eight
// tables. Both give the same register for every input.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qkyt {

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

// The finished CRC-32 of a block (preset, update, invert).
constexpr std::uint32_t Crc32Of(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) crc = Crc32Update(crc, data[i]);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace qkyt
