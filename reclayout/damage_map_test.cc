/*
 * Builds files in memory with a recovery record behind random data, changes chosen bytes and
 * checks what damage is reported. WithRecord makes the file, ShapeOf reads its geometry back so
 * that Spoil can be aimed at a data block, a parity block, an index piece or the trailer, and Map
 * runs LocateDamage on the result. ShapeOf relies on the last index piece, so the tests call it
 * before doing any damage. One table of cases covers the counts and the limit per stripe, another
 * the quick look at the file's end.
 */
#include "reclayout/damage_map.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/crc32.h"

namespace qkyt::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Random data blocks with a record of the given shape behind them. The
// parity blocks are random too: the locator checks CRCs only, so the record
// needs no GF(2^8) arithmetic to be one it accepts.
Bytes WithRecord(std::uint64_t dataBlocks, std::uint32_t stripes, std::uint32_t rows, std::uint32_t seed = 1) {
  // The shape must be one that ReadPiece accepts, so rows may not exceed a stripe's columns: 60
  // blocks in 3 stripes allow at most 20.
  Geometry g;
  g.recordStart = dataBlocks * kBlockSize;
  g.stripes = stripes;
  g.rows = rows;
  Bytes bytes(g.FileLength());
  std::mt19937 rng(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  // The CRCs are taken after the random fill and before any piece is written, because the pieces
  // carry them. Data blocks come first, then parity block q at dataBlocks + q.
  std::vector<std::uint32_t> entries(g.Entries());
  for (std::uint64_t i = 0; i < dataBlocks; ++i) entries[i] = Crc32OfBuffer(bytes.data() + i * kBlockSize, kBlockSize);
  for (std::uint64_t q = 0; q < g.ParityBlocks(); ++q)
    entries[dataBlocks + q] = Crc32OfBuffer(bytes.data() + g.ParityOffset(q), kBlockSize);
  for (std::uint16_t c = 0; c < g.copies; ++c)
    for (std::uint64_t p = 0; p < g.Pieces(); ++p) WritePiece(g, c, p, entries, bytes.data() + g.PieceOffset(c, p));
  WriteTrailer(g, bytes.data() + bytes.size() - kTrailerSize);
  return bytes;
}

// The last piece of the last copy ends where the trailer starts, so the file's size alone locates
// it. That piece must still be sound, as the result is dereferenced directly.
Geometry ShapeOf(const Bytes& bytes) { return ReadPiece(bytes.data() + bytes.size() - kTrailerSize - kBlockSize)->geometry; }

DamageMap Map(const Bytes& bytes) {
  BytesFile file(bytes);
  return LocateDamage(file);
}

// XOR with a nonzero value changes the byte whatever it held, and CRC-32 detects any change
// confined to one byte. Spoiling the same offset twice would restore it.
void Spoil(Bytes& bytes, std::uint64_t offset) { bytes[offset] ^= 0x5A; }

TEST(DamageMap, SoundFileHasNoDamageAndEveryBlockCounted) {
  const Bytes bytes = WithRecord(300, 1, 15);
  const DamageMap map = Map(bytes);
  ASSERT_TRUE(map.found);
  EXPECT_EQ(map.damagedBlocks, 0u);
  EXPECT_TRUE(map.trailerSound);
  EXPECT_FALSE(map.beyond);
  EXPECT_EQ(map.geometry.FileLength(), bytes.size());
  // Every whole block and the trailer.
  EXPECT_EQ(map.CheckedBlocks(), (bytes.size() + kBlockSize - 1) / kBlockSize);
}

struct Case {
  const char* name;
  std::vector<std::uint64_t> dataBlocks;  // one byte spoilt in each
  std::vector<std::uint64_t> parity;
  // Piece numbers within copy 0. The 66 entries of this shape fit in one piece, so 0 is the only
  // valid number.
  std::vector<std::uint64_t> firstCopyPieces;
  bool trailer;
  std::uint64_t damaged;
  std::uint64_t bytes;
  bool beyond;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DamageMapCases : public ::testing::TestWithParam<Case> {};

// 60 data blocks in 3 stripes of 20 columns, 2 parity rows each.
TEST_P(DamageMapCases, CountsEachDamagedBlockWhereItIs) {
  const Case& c = GetParam();
  Bytes bytes = WithRecord(60, 3, 2);
  const Geometry g = ShapeOf(bytes);
  for (std::uint64_t i : c.dataBlocks) Spoil(bytes, i * kBlockSize + 100);
  for (std::uint64_t q : c.parity) Spoil(bytes, g.ParityOffset(q) + 7);
  for (std::uint64_t p : c.firstCopyPieces) Spoil(bytes, g.PieceOffset(0, p) + 50);
  // This byte belongs to the trailer's stored CRC, its bytes 28 to 31.
  if (c.trailer) Spoil(bytes, bytes.size() - 3);
  const DamageMap map = Map(bytes);
  ASSERT_TRUE(map.found);
  EXPECT_EQ(map.damagedBlocks, c.damaged);
  EXPECT_EQ(map.DamagedBytes(), c.bytes);
  EXPECT_EQ(map.beyond, c.beyond);
  EXPECT_EQ(map.trailerSound, !c.trailer);
  for (std::uint64_t i = 0; i < g.DataBlocks(); ++i)
    EXPECT_EQ(map.lostData[i] != 0, std::find(c.dataBlocks.begin(), c.dataBlocks.end(), i) != c.dataBlocks.end()) << i;
  for (std::uint64_t q = 0; q < g.ParityBlocks(); ++q)
    EXPECT_EQ(map.lostParity[q] != 0, std::find(c.parity.begin(), c.parity.end(), q) != c.parity.end()) << q;
}

// Block i is in stripe i mod 3, and each stripe has 2 parity rows. Blocks 0 and 3 share stripe 0
// and just fit, while 1, 4 and 7 put three losses in stripe 1 and go beyond. Index pieces and the
// trailer add to the count but to no stripe.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamageMapCases,
    ::testing::Values(
        Case{"OneDataBlock", {7}, {}, {}, false, 1, kBlockSize, false},
        Case{"AsManyAsTheStripesParity", {0, 3}, {}, {}, false, 2, 2 * kBlockSize, false},  // both stripe 0
        Case{"ThreeSpreadOverStripes", {0, 1, 2}, {}, {}, false, 3, 3 * kBlockSize, false},
        Case{"ThreeInOneStripe", {1, 4, 7}, {}, {}, false, 3, 3 * kBlockSize, true},
        Case{"DataAndParityOfOneStripe", {2}, {2, 5}, {}, false, 3, 3 * kBlockSize, true},  // rows 0, 1 of stripe 2
        Case{"IndexPieceOtherCopiesServe", {}, {}, {0}, false, 1, kBlockSize, false},
        Case{"TrailerAlone", {}, {}, {}, true, 1, kTrailerSize, false},
        Case{"DataAndTrailer", {10}, {}, {}, true, 2, kBlockSize + kTrailerSize, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(DamageMap, CutShortFileCountsTheLostBlocks) {
  Bytes bytes = WithRecord(60, 1, 3);
  const Geometry g = ShapeOf(bytes);
  bytes.resize(bytes.size() - kTrailerSize - kBlockSize);  // the last copy's last piece and the trailer
  const DamageMap map = Map(bytes);
  ASSERT_TRUE(map.found);
  // Copies 0 to 3 still hold the geometry, so the length is the one before the cut.
  EXPECT_EQ(map.geometry.FileLength(), g.FileLength());
  EXPECT_EQ(map.damagedBlocks, 2u);
  EXPECT_FALSE(map.trailerSound);
}

TEST(DamageMap, IndexEntriesComeFromAnySoundCopy) {
  Bytes bytes = WithRecord(60, 1, 3);
  const Geometry g = ShapeOf(bytes);
  // Every copy but the last loses its piece: the entries still come through.
  for (std::uint16_t c = 0; c + 1 < g.copies; ++c) Spoil(bytes, g.PieceOffset(c, 0) + 9);
  Spoil(bytes, 5 * kBlockSize);
  const DamageMap map = Map(bytes);
  ASSERT_TRUE(map.found);
  // Four index pieces and data block 5.
  EXPECT_EQ(map.damagedBlocks, g.copies - 1u + 1u);
  EXPECT_TRUE(map.lostData[5]);
  // Without the last copy's entries, every data block's CRC would be unknown and all 60 would
  // count as damaged.
  EXPECT_EQ(std::count(map.lostData.begin(), map.lostData.end(), 1), 1);
}

TEST(DamageMap, NoIndexPieceLeftIsNoRecord) {
  Bytes bytes = WithRecord(40, 1, 2);
  const Geometry g = ShapeOf(bytes);
  // The 42 entries fit in one piece, so piece 0 of each copy is the whole index. The trailer stays
  // sound, yet found is expected to be false.
  for (std::uint16_t c = 0; c < g.copies; ++c) Spoil(bytes, g.PieceOffset(c, 0) + 9);
  EXPECT_FALSE(Map(bytes).found);
}

TEST(DamageMap, FileWithoutRecordHasNone) {
  Bytes bytes(50000);
  std::mt19937 rng(3);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  EXPECT_FALSE(Map(bytes).found);
  BytesFile file(bytes);
  EXPECT_FALSE(CarriesRecord(file));
}

struct Look {
  const char* name;
  bool spoilTrailer;
  bool spoilLastPiece;
  std::size_t bytesAfter;
  bool carries;
};
void PrintTo(const Look& l, std::ostream* os) { *os << l.name; }
class CarriesRecordCases : public ::testing::TestWithParam<Look> {};

TEST_P(CarriesRecordCases, LooksAtTheEndOnly) {
  const Look& l = GetParam();
  Bytes bytes = WithRecord(40, 1, 2);
  const Geometry g = ShapeOf(bytes);
  if (l.spoilTrailer) Spoil(bytes, bytes.size() - 1);
  if (l.spoilLastPiece) Spoil(bytes, g.PieceOffset(g.copies - 1, g.Pieces() - 1) + 60);
  // The added zeros move the end of the file away from the trailer, so neither it nor the last
  // piece stands where the look expects it.
  bytes.resize(bytes.size() + l.bytesAfter, 0);
  BytesFile file(bytes);
  EXPECT_EQ(CarriesRecord(file), l.carries);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CarriesRecordCases,
    ::testing::Values(Look{"Sound", false, false, 0, true},
                      Look{"TrailerDamagedLastPieceServes", true, false, 0, true},
                      Look{"LastPieceDamagedTrailerServes", false, true, 0, true},
                      Look{"BothDamaged", true, true, 0, false},
                      Look{"BytesAfterTheTrailer", false, false, 100, false}),
    [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qkyt::recovery
