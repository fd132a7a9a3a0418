// The LH5 decoder alone over hostile bytes, with its properties.
//
// The input's first three bytes (big-endian, at most kMaxDeclared) are the
// declared expanded size; the rest is the compressed stream. The decoder
// must then either report damage or hand on exactly the declared size,
// never more; it never asks its supply for bytes past the stream, and the
// in-memory entry point gives the same status and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qkyt::fuzz {

constexpr std::uint32_t kMaxDeclared = 1u << 20;

// Decodes; returns what went wrong, empty when every property held.
std::string DecodeLh5(const std::uint8_t* data, std::size_t size);

}  // namespace qkyt::fuzz
