/*
 * Finds which blocks of a file with a recovery record are damaged. ScanChunk takes a checksum of
 * each block and marks those that hold a piece of the record; once all chunks are scanned,
 * MapDamage picks the geometry the pieces agree on, compares the checksums with the entries in the
 * pieces, and counts the losses of each stripe. LocateDamage runs both steps in order.
 * CarriesRecord is a separate, cheap test that reads just the end of the file.
 */
#include "reclayout/damage_map.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32.h"

namespace qkyt::recovery {
namespace {

bool SameShape(const Geometry& a, const Geometry& b) {
  return a.recordStart == b.recordStart && a.stripes == b.stripes && a.rows == b.rows && a.copies == b.copies;
}
// A fixed order of shapes, so that a tie between votes does not depend on where the pieces lie in
// the file.
bool ShapeBefore(const Geometry& a, const Geometry& b) {
  if (a.recordStart != b.recordStart) return a.recordStart < b.recordStart;
  if (a.stripes != b.stripes) return a.stripes < b.stripes;
  if (a.rows != b.rows) return a.rows < b.rows;
  return a.copies < b.copies;
}

// The bytes at offset, zeros past what the file holds; true when they are all there.
bool ReadWhole(RecordFile& f, std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  std::memset(buf, 0, n);
  return f.Read(offset, buf, n) == n;
}

}  // namespace

// The block count is rounded up: a file of one block and one byte has 2 units, the second of them
// not whole.
BlockScan::BlockScan(std::uint64_t fileLength)
    : length(fileLength), units((fileLength + kBlockSize - 1) / kBlockSize), crcs(units), marks(units) {}

// Fills crcs and marks for the units of this chunk alone, so chunks may be scanned in any order; a
// chunk past the end does nothing. The buffer is the caller's, to be used again for the next
// chunk.
void BlockScan::ScanChunk(RecordFile& f, std::uint64_t chunk, std::vector<std::uint8_t>& buffer) {
  const std::uint64_t first = chunk * kScanChunkBlocks;
  if (first >= units) return;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunkBlocks, units - first)) * kBlockSize;
  buffer.resize(kScanChunkBlocks * kBlockSize);
  std::memset(buffer.data(), 0, want);
  const std::size_t got = f.Read(first * kBlockSize, buffer.data(), want);
  for (std::size_t b = 0; b * kBlockSize < want; ++b) {
    const std::uint8_t* block = buffer.data() + b * kBlockSize;
    const std::uint64_t u = first + b;
    // A block the read did not fill still gets a checksum, taken over its zero padding, but
    // without kWhole it later counts as damaged whatever that checksum is.
    const bool whole = got >= (b + 1) * kBlockSize;
    crcs[u] = Crc32OfBuffer(block, kBlockSize);
    marks[u] = whole ? kWhole : 0;
    if (!whole || std::memcmp(block, kPieceMagic.data(), kPieceMagic.size()) != 0) continue;
    // A piece counts only where its own geometry places it. One that belongs at unit 9 but is
    // found at unit 7, such as a copy inside the file's data, is left unmarked.
    if (auto p = ReadPiece(block); p && p->geometry.PieceOffset(p->copy, p->piece) == u * kBlockSize)
      marks[u] |= kPiece;
  }
}

DamageMap MapDamage(RecordFile& f, const BlockScan& scan) {
  DamageMap map;
  // The pieces found, in the file's order (few: read again here).
  std::vector<std::uint8_t> block(kBlockSize);
  struct Found {
    Piece piece;
    std::uint64_t unit;
  };
  std::vector<Found> found;
  for (std::uint64_t u = 0; u < scan.units; ++u) {
    if ((scan.marks[u] & BlockScan::kPiece) == 0 || !ReadWhole(f, u * kBlockSize, block.data(), kBlockSize)) continue;
    if (const std::optional<Piece> p = ReadPiece(block.data())) found.push_back({*p, u});
  }
  // Without a single piece there is nothing to compare with: found stays false and the damage
  // lists stay empty.
  if (found.empty()) return map;
  map.found = true;

  // The geometry most pieces agree on; the trailer's, where it is sound,
  // first; among as many votes, the smallest numbers.
  std::optional<std::uint64_t> trailerStart;
  std::uint8_t trailer[kTrailerSize];
  if (scan.length >= kTrailerSize && ReadWhole(f, scan.length - kTrailerSize, trailer, kTrailerSize)) {
    std::uint64_t recordLength = 0;
    trailerStart = ReadTrailer(trailer, recordLength);
  }
  // There are at most scan.units pieces, so the extra scan.units per vote lets one piece that
  // agrees with the trailer outweigh all that do not: in 100 units, 1 such piece has 101 votes, 40
  // others have 40.
  auto votes = [&](const Geometry& g) {
    std::uint64_t count = 0;
    for (const Found& x : found)
      if (SameShape(x.piece.geometry, g)) count += 1 + (trailerStart == g.recordStart ? scan.units : 0);
    return count;
  };
  Geometry& g = map.geometry;
  std::uint64_t best = 0;
  for (const Found& x : found) {
    const std::uint64_t count = votes(x.piece.geometry);
    if (count > best || (count == best && ShapeBefore(x.piece.geometry, g))) {
      best = count;
      g = x.piece.geometry;
    }
  }

  const std::uint64_t pieces = g.Pieces(), n = g.DataBlocks(), m = g.ParityBlocks();
  // A sound copy of each piece's entries, the lowest copy's.
  std::vector<std::uint8_t> entries(pieces * kBlockSize);
  // Holds the copy number plus one, 0 meaning no sound copy yet: copy 2 is kept as 3, and copy 1
  // found later replaces it.
  std::vector<std::uint8_t> have(pieces);
  map.pieceSound.assign(g.copies * pieces, 0);
  for (const Found& x : found) {
    if (!SameShape(x.piece.geometry, g)) continue;
    map.pieceSound[x.piece.copy * pieces + x.piece.piece] = 1;
    if (have[x.piece.piece] && x.piece.copy >= have[x.piece.piece] - 1u) continue;
    have[x.piece.piece] = static_cast<std::uint8_t>(x.piece.copy + 1);
    ReadWhole(f, x.unit * kBlockSize, entries.data() + x.piece.piece * kBlockSize, kBlockSize);
  }
  // Entries are numbered through all pieces, the data blocks first and the parity blocks from n
  // on. If a piece held 100 entries, entry 250 would be entry 50 of piece 2. A block whose piece
  // has no sound copy cannot be checked and counts as damaged.
  auto sound = [&](std::uint64_t offset, std::uint64_t e) {
    const std::uint64_t u = offset / kBlockSize, p = e / kPieceEntries;
    return u < scan.units && scan.Whole(u) && have[p] &&
           PieceEntry(entries.data() + p * kBlockSize, e % kPieceEntries) == scan.crcs[u];
  };

  // Damage, and each stripe's count of it.
  std::vector<std::uint64_t> lost(g.stripes);
  map.lostData.assign(n, 0);
  map.lostParity.assign(m, 0);
  for (std::uint64_t i = 0; i < n; ++i)
    if (!sound(i * kBlockSize, i)) {
      map.lostData[i] = 1;
      // Neighbouring blocks belong to different stripes: with 4 stripes block 6 is in stripe 2,
      // and a run of 4 lost blocks costs each stripe just one.
      ++lost[i % g.stripes];
      ++map.damagedBlocks;
    }
  for (std::uint64_t q = 0; q < m; ++q)
    if (!sound(g.ParityOffset(q), n + q)) {
      map.lostParity[q] = 1;
      ++lost[q % g.stripes];
      ++map.damagedBlocks;
    }
  // Each copy of a piece counts by itself, even when another copy of it is sound.
  for (const std::uint8_t k : map.pieceSound) map.damagedBlocks += k ? 0 : 1;
  std::uint8_t expected[kTrailerSize];
  WriteTrailer(g, expected);
  std::uint8_t actual[kTrailerSize];
  // The trailer must match the one rebuilt from the geometry byte for byte, and the file must end
  // right there; bytes added after it make it unsound too.
  map.trailerSound = ReadWhole(f, g.FileLength() - kTrailerSize, actual, kTrailerSize) &&
                     std::memcmp(actual, expected, kTrailerSize) == 0 && scan.length == g.FileLength();
  if (!map.trailerSound) ++map.damagedBlocks;
  // A stripe bears as many losses as there are rows: with 3 rows, 3 are within reach and a fourth
  // is beyond. The lowest such stripe is reported.
  for (std::uint32_t s = 0; s < g.stripes && !map.beyond; ++s)
    if (lost[s] > g.rows) {
      map.beyond = true;
      map.beyondStripe = s;
    }
  return map;
}

DamageMap LocateDamage(RecordFile& f) {
  BlockScan scan(f.Length());
  std::vector<std::uint8_t> buffer;
  for (std::uint64_t c = 0; c < scan.Chunks(); ++c) scan.ScanChunk(f, c, buffer);
  return MapDamage(f, scan);
}

bool CarriesRecord(RecordFile& f) {
  const std::uint64_t length = f.Length();
  // Also keeps the offsets subtracted from length below from wrapping under zero.
  if (length < kTrailerSize + kBlockSize) return false;
  std::uint8_t trailer[kTrailerSize];
  if (ReadWhole(f, length - kTrailerSize, trailer, kTrailerSize)) {
    std::uint64_t recordLength = 0;
    const std::optional<std::uint64_t> start = ReadTrailer(trailer, recordLength);
    if (start && *start <= length && recordLength == length - *start) return true;
  }
  std::vector<std::uint8_t> block(kBlockSize);
  if (!ReadWhole(f, length - kTrailerSize - kBlockSize, block.data(), kBlockSize)) return false;
  const std::optional<Piece> p = ReadPiece(block.data());
  // With the trailer unusable, the block before it must be the last piece of the last copy, and
  // its geometry must give exactly this file length.
  return p && p->copy + 1u == p->geometry.copies && p->piece + 1 == p->geometry.Pieces() &&
         p->geometry.FileLength() == length;
}

}  // namespace qkyt::recovery
