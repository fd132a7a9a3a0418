// The LH5 compressor: LZ77 over an 8192-byte window, blocks split where
// separate Huffman codes pay for their headers, each block's codes built
// from its own statistics (limited to 16 bits), in the bit format the
// reader's decoder takes.
//
// Levels 1..9 trade speed for size: greedy parses over hash chains (1-3),
// lazy ones (4-6), and optimal parses priced by earlier parses over a
// binary-tree match finder (7-9).
//
// The input is cut into pieces of kPieceBytes; each piece is compressed on
// its own (its matches may reach back into the 8192 bytes before it, its
// last block ends with it), so pieces can be compressed in any order or at
// once and joined into the same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lh5_block.h"

namespace qkyt::tools {

constexpr int kFastestLevel = 1;
constexpr int kDefaultLevel = 5;
constexpr int kBestLevel = 9;
constexpr std::size_t kPieceBytes = std::size_t{1} << 19;

// A compressed piece: whole bytes, the last one filled from the top with
// `bits` - 8 * (bytes.size() - 1) bits.
struct Lh5Bits {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits = 0;
};

// The number of pieces of an input of `size` bytes (0 for an empty one).
inline std::size_t PieceCount(std::size_t size) { return (size + kPieceBytes - 1) / kPieceBytes; }

// Piece `index` of data at the level (kFastestLevel..kBestLevel).
Lh5Bits Lh5CompressPiece(const std::vector<std::uint8_t>& data, std::size_t index, int level);
// The same for a piece held on its own: local[history, end) compressed
// with local[0, history) (at most 8192 bytes) as the window before it.
Lh5Bits Lh5CompressLocal(const std::vector<std::uint8_t>& local, std::size_t history, int level);
// The stream made of the pieces in order (padded to a whole byte).
std::vector<std::uint8_t> JoinPieces(const std::vector<Lh5Bits>& pieces);
// The same in parts that may run at once: where each of `count` pieces
// starts in the joined stream (count + 1 bit positions, the last one the
// total), then, for each piece, JoinPiece writes the bytes of the stream
// (of (total + 7) / 8 bytes at `out`) whose first bit is one of the
// piece's. The calls for different pieces write different bytes.
std::vector<std::uint64_t> PieceStarts(const Lh5Bits* pieces, std::size_t count);
void JoinPiece(const Lh5Bits* pieces, std::size_t count, const std::vector<std::uint64_t>& starts,
               std::size_t index, std::uint8_t* out);

// The -lh5- stream of data (first bit = top bit of the first byte), all
// pieces in this thread; empty for empty data.
std::vector<std::uint8_t> Lh5Compress(const std::vector<std::uint8_t>& data, int level = kDefaultLevel);

// The parts, for tests and measurements.
// The tokens of data[from, to) at a level, with the bytes from `history`
// on as the window before from.
std::vector<Lh5Token> Lh5ParseRange(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from,
                                    std::size_t to, int level);
// Lh5ParseRange of the whole of data (one piece, however long) at level 9.
std::vector<Lh5Token> Lh5Parse(const std::vector<std::uint8_t>& data);
// Where each block ends (token indices, increasing, the last one tokens.size()).
std::vector<std::size_t> SplitBlocks(const std::vector<Lh5Token>& tokens);
std::vector<std::uint8_t> WriteBlocks(const std::vector<Lh5Token>& tokens, const std::vector<std::size_t>& ends);

}  // namespace qkyt::tools
