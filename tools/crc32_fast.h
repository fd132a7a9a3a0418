// CRC-32 of whole buffers for the writer, eight bytes a step (slicing by
// eight); the same values as Crc32Of of archive/crc32.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qkyt::tools {

std::uint32_t FastCrc32(const std::uint8_t* data, std::size_t size);

}  // namespace qkyt::tools
