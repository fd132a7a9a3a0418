// CRC-32 of whole buffers for the writer, eight bytes a step (slicing by
// eight); the same values as Crc32Of of archive/crc32.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qkyt::tools {

std::uint32_t FastCrc32(const std::uint8_t* data, std::size_t size);
// The CRC-32 of bytes A followed by bytes B, from the CRC-32 of each and
// the length of B.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

}  // namespace qkyt::tools
