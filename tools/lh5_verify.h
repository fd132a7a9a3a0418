// The check of a compressed stream against its input: the stream is
// expanded by the reader's own LH5 decoder. The one place where the
// compressor meets the decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace qkyt::tools {

// Whether stream expands to exactly `expected` (its size declared as the
// subfile's size). Damaged data (a bad table, codes beyond the stream)
// gives false, like any difference.
// Safe to call from several threads.
bool Lh5StreamDecodesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected);

}  // namespace qkyt::tools
