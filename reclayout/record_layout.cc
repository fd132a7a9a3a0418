/*
 * Turns a record's geometry into file offsets, and its index pieces and trailer into bytes and
 * back. PlanGeometry picks the shape, and PieceOffset and ParityOffset place its blocks, both
 * through RunStart, so the two must change together. WritePiece and WriteTrailer store numbers
 * least significant byte first and seal them with a CRC-32, which ReadPiece and ReadTrailer check
 * before using any field.
 */
#include "reclayout/record_layout.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32.h"

namespace qkyt::recovery {
namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a promoted int, a byte of 128 or more
  // would not fit when shifted by 24.
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint64_t Get64(const std::uint8_t* p) { return Get32(p) | std::uint64_t{Get32(p + 4)} << 32; }

// Start of parity run r (0 .. copies-2) among the parity blocks.
std::uint64_t RunStart(const Geometry& g, std::uint64_t r) {
  // Needs at least 2 copies, or it divides by zero. With 15 parity blocks and 5 copies the runs
  // start at 0, 3, 7 and 11; r = copies-1 gives 15, which puts the last copy behind all parity.
  return r * g.ParityBlocks() / (g.copies - 1u);
}

}  // namespace

std::uint64_t Geometry::PieceOffset(std::uint16_t c, std::uint64_t p) const {
  return recordStart + (c * Pieces() + RunStart(*this, c) + p) * kBlockSize;
}

std::uint64_t Geometry::ParityOffset(std::uint64_t q) const {
  // Finds the last run starting at or before q, passing over empty runs. In the shape above with
  // one piece per copy, q = 3 is in run 1 and has copies 0 and 1 before it, so it stands at block
  // 5 of the record.
  std::uint64_t run = 0;
  while (run + 2 < copies && RunStart(*this, run + 1) <= q) ++run;
  return recordStart + (q + (run + 1) * Pieces()) * kBlockSize;
}

Geometry PlanGeometry(std::uint64_t covered, unsigned tenths) {
  Geometry g;
  g.recordStart = (covered + kBlockSize - 1) / kBlockSize * kBlockSize;
  const std::uint64_t blocks = std::max<std::uint64_t>(g.DataBlocks(), 1);
  g.stripes = static_cast<std::uint32_t>((blocks + kMaxStripeBlocks - 1) / kMaxStripeBlocks);
  const std::uint64_t columns = (blocks + g.stripes - 1) / g.stripes;
  // Rounds up, with at least one row: 8192 columns at 50 tenths give 409.6, so 410 rows.
  g.rows = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (columns * tenths + 999) / 1000));
  return g;
}

std::uint8_t Coefficient(std::uint32_t row, std::uint64_t column) {
  std::uint64_t z = (std::uint64_t{row} << 32 | column) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The result is 1 to 255, so no data block drops out of a parity sum.
  return static_cast<std::uint8_t>(1 + z % 255);
}

void WritePiece(const Geometry& g, std::uint16_t copy, std::uint64_t piece,
                std::span<const std::uint32_t> entries, std::uint8_t* block) {
  std::memset(block, 0, kBlockSize);
  std::memcpy(block, kPieceMagic.data(), kPieceMagic.size());
  Put64(block + 8, g.recordStart);
  Put32(block + 16, g.stripes);
  Put32(block + 20, g.rows);
  Put16(block + 24, g.copies);
  Put16(block + 26, copy);
  Put32(block + 28, static_cast<std::uint32_t>(piece));
  Put32(block + 32, static_cast<std::uint32_t>(kBlockSize));
  // 36: reserved, zero.
  const std::uint64_t first = piece * kPieceEntries;
  for (std::size_t i = 0; i < kPieceEntries && first + i < entries.size(); ++i)
    Put32(block + kPieceHeaderSize + 4 * i, entries[first + i]);
  // Comes last, as the CRC also covers the header and the zeros behind the last entry.
  Put32(block + kBlockSize - 4, Crc32OfBuffer(block, kBlockSize - 4));
}

std::optional<Piece> ReadPiece(const std::uint8_t* block) {
  if (std::memcmp(block, kPieceMagic.data(), kPieceMagic.size()) != 0) return std::nullopt;
  if (Crc32OfBuffer(block, kBlockSize - 4) != Get32(block + kBlockSize - 4)) return std::nullopt;
  Piece p;
  p.geometry.recordStart = Get64(block + 8);
  p.geometry.stripes = Get32(block + 16);
  p.geometry.rows = Get32(block + 20);
  p.geometry.copies = Get16(block + 24);
  p.copy = Get16(block + 26);
  p.piece = Get32(block + 28);
  const Geometry& g = p.geometry;
  // Numbers that no writer makes: a piece that only looks right. Each bound
  // also keeps what a forged piece could make the repairer allocate within
  // a few times the file's own blocks.
  const std::uint64_t dataBlocks = std::max<std::uint64_t>(g.DataBlocks(), 1);
  // The test for zero stripes stands before the division by stripes and must stay there. An empty
  // file counts as one block, as in PlanGeometry.
  if (Get32(block + 32) != kBlockSize || g.recordStart % kBlockSize != 0 || g.stripes == 0 ||
      g.stripes > dataBlocks || g.rows == 0 || g.rows > (dataBlocks + g.stripes - 1) / g.stripes ||
      g.copies < 2 || g.copies > kMaxIndexCopies || p.copy >= g.copies || p.piece >= g.Pieces() ||
      g.DataBlocks() > std::uint64_t{g.stripes} * kMaxStripeBlocks)
    return std::nullopt;
  return p;
}

std::uint32_t PieceEntry(const std::uint8_t* block, std::size_t i) {
  return Get32(block + kPieceHeaderSize + 4 * i);
}

void WriteTrailer(const Geometry& g, std::uint8_t* out) {
  std::memset(out, 0, kTrailerSize);
  std::memcpy(out, kTrailerMagic.data(), kTrailerMagic.size());
  Put64(out + 8, g.recordStart);
  Put64(out + 16, g.RecordLength());
  Put32(out + 28, Crc32OfBuffer(out, 28));
}

std::optional<std::uint64_t> ReadTrailer(const std::uint8_t* t, std::uint64_t& recordLength) {
  if (std::memcmp(t, kTrailerMagic.data(), kTrailerMagic.size()) != 0) return std::nullopt;
  // On either failure recordLength is left as the caller had it.
  if (Crc32OfBuffer(t, 28) != Get32(t + 28)) return std::nullopt;
  recordLength = Get64(t + 16);
  return Get64(t + 8);
}

}  // namespace qkyt::recovery
