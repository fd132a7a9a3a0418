// CRC-32 (ISO-HDLC: reflected polynomial 0xEDB88320). Callers preset the
// register to all ones and invert the result.
#pragma once

#include <array>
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

// The finished CRC-32 of a block (preset, update, invert).
constexpr std::uint32_t Crc32Of(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) crc = Crc32Update(crc, data[i]);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace qkyt
