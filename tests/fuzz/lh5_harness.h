// The LH5 decoder alone over hostile bytes, with its properties.
//
// The input's first three bytes (big-endian, reduced modulo kMaxDeclared + 1
// when larger) are the declared expanded size; the rest is the compressed stream. The decoder
// must then either report damage or hand on exactly the declared size,
// never more; it never asks its supply for bytes past the stream, and the
// in-memory entry point gives the same status and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qkyt::fuzz {

// Four of the decoder's 64 KiB output blocks: enough to cross every block
// and window boundary, small enough that a run on a stream that decodes
// cleanly stays short and the fuzzer keeps its pace.
constexpr std::uint32_t kMaxDeclared = 1u << 18;

// Decodes; returns what went wrong, empty when every property held.
std::string DecodeLh5(const std::uint8_t* data, std::size_t size);

}  // namespace qkyt::fuzz
