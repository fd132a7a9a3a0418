// The recovery record's layout: what kytmake --recovery appends behind an
// archive's end record, and what the repairer reads back.
//
// The record covers every byte of the file before it, cut into 4 KiB
// blocks (the record starts on a block boundary; the bytes between the
// end record and it are zeros). Each data block belongs to stripe
// (block mod S) at column (block / S); each stripe has m parity blocks,
// row r holding the GF(2^8) sum over the stripe's columns j of
// Coefficient(r, j) times data block j. The index (a CRC-32 for every data
// and parity block) is kept in `copies` copies, each cut into pieces of one
// block that carry the record's geometry and a CRC-32 of their own, so that
// any surviving piece of any copy serves. A 32-byte trailer at the file's
// end gives the record's start and length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qkyt::recovery {

inline constexpr std::size_t kBlockSize = 4096;
// A stripe holds at most this many data blocks; more blocks make more stripes.
inline constexpr std::uint32_t kMaxStripeBlocks = 8192;
inline constexpr std::uint16_t kIndexCopies = 5;
inline constexpr std::uint16_t kMaxIndexCopies = 16;  // what a reader takes
// Parity per stripe, in tenths of a percent of the stripe's data blocks.
inline constexpr unsigned kMinTenths = 10;   // 1 %
inline constexpr unsigned kMaxTenths = 200;  // 20 %: the solve is cubic in the damaged count

inline constexpr std::array<std::uint8_t, 8> kPieceMagic = {'K', 'Y', 'T', 'R', 'I', 'D', 'X', '1'};
inline constexpr std::array<std::uint8_t, 8> kTrailerMagic = {'K', 'Y', 'T', 'R', 'T', 'R', 'L', '1'};
inline constexpr std::size_t kPieceHeaderSize = 40;
// CRC-32s in one piece: the block less the header and the piece's own CRC.
inline constexpr std::size_t kPieceEntries = (kBlockSize - kPieceHeaderSize - 4) / 4;
inline constexpr std::size_t kTrailerSize = 32;

// The record's shape, all of it derived from the four stored numbers.
struct Geometry {
  std::uint64_t recordStart = 0;  // bytes covered; a multiple of kBlockSize
  std::uint32_t stripes = 1;      // S
  std::uint32_t rows = 1;         // m: parity blocks per stripe
  std::uint16_t copies = kIndexCopies;

  std::uint64_t DataBlocks() const { return recordStart / kBlockSize; }
  std::uint64_t ParityBlocks() const { return std::uint64_t{stripes} * rows; }
  std::uint64_t Entries() const { return DataBlocks() + ParityBlocks(); }
  std::uint64_t Pieces() const { return (Entries() + kPieceEntries - 1) / kPieceEntries; }
  // Blocks of the record (index copies and parity), the trailer not counted.
  std::uint64_t RecordBlocks() const { return copies * Pieces() + ParityBlocks(); }
  std::uint64_t RecordLength() const { return RecordBlocks() * kBlockSize + kTrailerSize; }
  std::uint64_t FileLength() const { return recordStart + RecordLength(); }
  // Data blocks in stripe s (columns 0 .. count-1).
  std::uint64_t StripeColumns(std::uint32_t s) const {
    const std::uint64_t n = DataBlocks();
    return n / stripes + (s < n % stripes ? 1 : 0);
  }
  // File offsets of piece p of copy c and of parity block q (stripe q mod S, row q / S).
  std::uint64_t PieceOffset(std::uint16_t c, std::uint64_t p) const;
  std::uint64_t ParityOffset(std::uint64_t q) const;
};

// The geometry for `covered` bytes (rounded up to a block) and parity of
// `tenths` tenths of a percent.
Geometry PlanGeometry(std::uint64_t covered, unsigned tenths);

// The parity coefficient of row r for column j: 1 + (SplitMix64(r << 32 | j) mod 255).
std::uint8_t Coefficient(std::uint32_t row, std::uint64_t column);

// One index piece: header, entries (p * kPieceEntries onwards, zero past the
// last entry) and its CRC, into a block.
void WritePiece(const Geometry& g, std::uint16_t copy, std::uint64_t piece,
                std::span<const std::uint32_t> entries, std::uint8_t* block);
struct Piece {
  Geometry geometry;
  std::uint16_t copy = 0;
  std::uint64_t piece = 0;
};
// The piece a block holds; none when the magic or the CRC do not match or
// the numbers contradict each other.
std::optional<Piece> ReadPiece(const std::uint8_t* block);
// Entry i of a piece's block.
std::uint32_t PieceEntry(const std::uint8_t* block, std::size_t i);

void WriteTrailer(const Geometry& g, std::uint8_t* out);
// The record's start from a trailer; none when it does not pass its CRC.
std::optional<std::uint64_t> ReadTrailer(const std::uint8_t* trailer, std::uint64_t& recordLength);

}  // namespace qkyt::recovery
