// Locates damage against a file's recovery record, without rebuilding
// anything (no GF(2^8) arithmetic: CRC-32 alone).
//
// Every 4 KiB block's CRC-32 is taken and compared with the index,
// assembled from whichever index pieces of any copy pass their own CRC and
// stand where their geometry puts them. The geometry is the one most pieces
// agree on, the trailer's first where it is sound. A block whose CRC is
// unknown counts as damaged, as does one past a cut-short end, an index
// piece that is missing and a trailer that is not the expected one. A stripe
// whose damaged data and parity blocks outnumber its parity rows is beyond
// what the record rebuilds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "reclayout/record_file.h"
#include "reclayout/record_layout.h"

namespace qkyt::recovery {

inline constexpr std::size_t kScanChunkBlocks = 256;  // blocks read at a time

// Every block's CRC and where index pieces stand, taken a chunk of blocks
// at a time; distinct chunks may be scanned on separate threads at once
// (each writes only its own blocks' entries).
struct BlockScan {
  static constexpr std::uint8_t kWhole = 1;  // the block was read whole
  static constexpr std::uint8_t kPiece = 2;  // it holds an index piece at its own place

  explicit BlockScan(std::uint64_t fileLength);
  std::uint64_t length = 0;
  std::uint64_t units = 0;             // blocks, the last one perhaps short
  std::vector<std::uint32_t> crcs;     // of each block, zeros past the end
  std::vector<std::uint8_t> marks;     // kWhole, kPiece of each block

  std::uint64_t Chunks() const { return (units + kScanChunkBlocks - 1) / kScanChunkBlocks; }
  bool Whole(std::uint64_t u) const { return (marks[u] & kWhole) != 0; }
  // buffer: the caller's, reused from chunk to chunk.
  void ScanChunk(RecordFile& f, std::uint64_t chunk, std::vector<std::uint8_t>& buffer);
};

struct DamageMap {
  bool found = false;  // an index piece was found: the file carries a record
  Geometry geometry;
  std::vector<std::uint8_t> lostData;    // 1 for each damaged data block
  std::vector<std::uint8_t> lostParity;  // 1 for each damaged parity block (stripe q mod S, row q / S)
  std::vector<std::uint8_t> pieceSound;  // 1 for each sound piece: copy * Pieces() + piece
  bool trailerSound = false;
  std::uint64_t damagedBlocks = 0;  // data and parity blocks, index pieces and the trailer
  bool beyond = false;              // a stripe has more damage than its parity rebuilds
  std::uint32_t beyondStripe = 0;   // the first such stripe

  // Damaged bytes: whole blocks, and the trailer's own size for the trailer.
  std::uint64_t DamagedBytes() const {
    return trailerSound ? damagedBlocks * kBlockSize : (damagedBlocks - 1) * kBlockSize + kTrailerSize;
  }
  // Blocks the record checks: data, parity, index pieces and the trailer.
  std::uint64_t CheckedBlocks() const { return geometry.DataBlocks() + geometry.RecordBlocks() + 1; }
};

// The damage map from a finished scan of f.
DamageMap MapDamage(RecordFile& f, const BlockScan& scan);

// Scans f on this thread and maps its damage.
DamageMap LocateDamage(RecordFile& f);

// A quick look at the file's end for a record, without the scan: its
// trailer passes its CRC and gives a record that ends there, or (a damaged
// trailer) the block before it is the last index piece of the last copy,
// whose geometry ends the file there. At most two small reads.
bool CarriesRecord(RecordFile& f);

}  // namespace qkyt::recovery
