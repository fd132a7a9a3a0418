// The check of a compressed stream against its input: the stream is
// expanded by the reader's own LH5 decoder. The one place where the
// compressor meets the decoder. Every call has a decoder of its own, so
// streams and pieces are checked on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qkyt::tools {

// Whether stream expands to exactly `expected` (its size declared as the
// subfile's size). Damaged data (a bad table, codes beyond the stream)
// gives false, like any difference.
bool Lh5StreamDecodesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected);

// A piece of a stream held in stream[0, streamBytes): the bits from
// firstBit on, `bitCount` of them, which start a block. True when the
// decoder, its window holding the `history` bytes before `expected` (at
// most 8192), expands them to expected[0, size) using exactly those bits
// and ending its last block there, as a decoder of the whole stream
// reaches that point.
bool Lh5PieceDecodesTo(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t firstBit,
                       std::uint64_t bitCount, const std::uint8_t* expected, std::size_t size,
                       std::size_t history);

// Whether the `bitCount` bits of stream[0, streamBytes) from bit firstBit
// on are those of piece[0, (bitCount + 7) / 8), the bits past bitCount in
// its last byte not compared: a piece found in the stream it was joined to.
bool Lh5BitsAt(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t firstBit, const std::uint8_t* piece,
               std::uint64_t bitCount);

}  // namespace qkyt::tools
