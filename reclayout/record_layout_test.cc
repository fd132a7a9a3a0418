#include "reclayout/record_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>


namespace qkyt::recovery {
namespace {

TEST(RecordLayout, EveryBlockOfTheRecordHasOneUseAndTheTrailerEndsIt) {
  for (std::uint64_t covered : {1ull, 4096ull, 5000ull, 3ull << 20, 70ull << 20}) {
    for (unsigned tenths : {10u, 50u, 200u}) {
      const Geometry g = PlanGeometry(covered, tenths);
      ASSERT_GE(g.recordStart, covered);
      ASSERT_LT(g.recordStart - covered, kBlockSize);
      std::set<std::uint64_t> used;
      for (std::uint16_t c = 0; c < g.copies; ++c)
        for (std::uint64_t p = 0; p < g.Pieces(); ++p) ASSERT_TRUE(used.insert(g.PieceOffset(c, p)).second);
      for (std::uint64_t q = 0; q < g.ParityBlocks(); ++q) ASSERT_TRUE(used.insert(g.ParityOffset(q)).second);
      ASSERT_EQ(used.size(), g.RecordBlocks());
      EXPECT_EQ(*used.begin(), g.recordStart);
      EXPECT_EQ(*used.rbegin() + kBlockSize, g.FileLength() - kTrailerSize);
      for (std::uint64_t offset : used) ASSERT_EQ(offset % kBlockSize, 0u);
      // The first and last copies at the two ends of the record.
      EXPECT_EQ(g.PieceOffset(0, 0), g.recordStart);
      EXPECT_EQ(g.PieceOffset(g.copies - 1, g.Pieces() - 1) + kBlockSize, g.FileLength() - kTrailerSize);
      // Parity per stripe: the share asked of the largest stripe, rounded up.
      const std::uint64_t largest = g.StripeColumns(0);
      EXPECT_LE(largest, kMaxStripeBlocks);
      EXPECT_GE(g.rows * 1000ull, largest * tenths);
    }
  }
}

TEST(RecordLayout, StripesShareTheBlocksEvenly) {
  const Geometry g = PlanGeometry((kMaxStripeBlocks * 2 + 5) * kBlockSize, 50);
  ASSERT_EQ(g.stripes, 3u);
  std::uint64_t total = 0;
  for (std::uint32_t s = 0; s < g.stripes; ++s) {
    EXPECT_GE(g.StripeColumns(s), g.DataBlocks() / 3);
    total += g.StripeColumns(s);
  }
  EXPECT_EQ(total, g.DataBlocks());
}

TEST(RecordLayout, PieceRoundTripAndEachFieldChecked) {
  const Geometry g = PlanGeometry(9 << 20, 50);
  std::vector<std::uint32_t> entries(g.Entries());
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<std::uint32_t>(i * 2654435761u);
  std::vector<std::uint8_t> block(kBlockSize);
  WritePiece(g, 3, 1, entries, block.data());
  const auto piece = ReadPiece(block.data());
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->geometry.recordStart, g.recordStart);
  EXPECT_EQ(piece->geometry.stripes, g.stripes);
  EXPECT_EQ(piece->geometry.rows, g.rows);
  EXPECT_EQ(piece->geometry.copies, g.copies);
  EXPECT_EQ(piece->copy, 3);
  EXPECT_EQ(piece->piece, 1u);
  EXPECT_EQ(PieceEntry(block.data(), 0), entries[kPieceEntries]);
  EXPECT_EQ(PieceEntry(block.data(), 5), entries[kPieceEntries + 5]);
  // Any changed byte fails the piece's CRC.
  for (std::size_t at : {0ul, 9ul, 30ul, 2000ul, kBlockSize - 1}) {
    std::vector<std::uint8_t> bad = block;
    bad[at] ^= 0x40;
    EXPECT_FALSE(ReadPiece(bad.data())) << at;
  }
}

// Geometries no writer makes are refused even with a sound CRC: more
// stripes than data blocks, parity beyond the data, too many copies.
TEST(RecordLayout, PieceWithImpossibleGeometryIsRefused) {
  const Geometry sound = PlanGeometry(1 << 20, 50);
  struct Case {
    const char* name;
    Geometry g;
  };
  Geometry stripes = sound, rows = sound, copies = sound, fewCopies = sound, crowded = sound;
  stripes.stripes = 1000;
  rows.rows = static_cast<std::uint32_t>(sound.DataBlocks() + 1);
  copies.copies = kMaxIndexCopies + 1;
  fewCopies.copies = 1;
  crowded.recordStart = std::uint64_t{kMaxStripeBlocks + 1} * kBlockSize;  // two stripes' worth in one
  std::vector<std::uint8_t> block(kBlockSize);
  std::vector<std::uint32_t> entries(4);
  WritePiece(sound, 0, 0, entries, block.data());
  EXPECT_TRUE(ReadPiece(block.data()));
  for (const Case& c : {Case{"stripes", stripes}, Case{"rows", rows}, Case{"copies", copies},
                        Case{"one copy", fewCopies}, Case{"stripe too large", crowded}}) {
    WritePiece(c.g, 0, 0, entries, block.data());
    EXPECT_FALSE(ReadPiece(block.data())) << c.name;
  }
}

TEST(RecordLayout, TrailerRoundTrip) {
  const Geometry g = PlanGeometry(123456, 50);
  std::uint8_t t[kTrailerSize];
  WriteTrailer(g, t);
  std::uint64_t length = 0;
  EXPECT_EQ(ReadTrailer(t, length), g.recordStart);
  EXPECT_EQ(length, g.RecordLength());
  t[17] ^= 1;
  EXPECT_FALSE(ReadTrailer(t, length));
}

// The coefficients are part of the format: a few values worked out apart
// from this code (by the formula as the README gives it).
TEST(RecordLayout, CoefficientsAreFixedAndNeverZero) {
  EXPECT_EQ(Coefficient(0, 0), 251);
  EXPECT_EQ(Coefficient(0, 1), 96);
  EXPECT_EQ(Coefficient(1, 0), 197);
  EXPECT_EQ(Coefficient(409, 8191), 34);
  EXPECT_EQ(Coefficient(7, 12345), 124);
  std::set<int> seen;
  for (std::uint32_t r = 0; r < 64; ++r)
    for (std::uint64_t j = 0; j < 64; ++j) {
      ASSERT_NE(Coefficient(r, j), 0);
      seen.insert(Coefficient(r, j));
    }
  EXPECT_GT(seen.size(), 250u);
}

// The capacity at scale without the coding: 4 % of a 1 GiB file's blocks
// at random, counted per stripe (damaged data and parity blocks) against
// the stripe's rows. Expected: about one trial in 170 has a stripe over.
TEST(RecordLayout, FourPercentAtRandomFitsTheStripesOfA1GiBRecord) {
  const Geometry g = PlanGeometry(std::uint64_t{1} << 30, 50);
  ASSERT_EQ(g.stripes, 32u);
  ASSERT_EQ(g.rows, 410u);
  const std::uint64_t blocks = (g.FileLength() + kBlockSize - 1) / kBlockSize;
  // The stripe of every block of the file (-1: index pieces and the trailer).
  std::vector<int> stripeOf(blocks, -1);
  for (std::uint64_t i = 0; i < g.DataBlocks(); ++i) stripeOf[i] = static_cast<int>(i % g.stripes);
  for (std::uint64_t q = 0; q < g.ParityBlocks(); ++q)
    stripeOf[g.ParityOffset(q) / kBlockSize] = static_cast<int>(q % g.stripes);
  std::mt19937_64 rng(1);
  int over = 0;
  std::uint64_t worst = 0;
  std::vector<std::uint64_t> order(blocks);
  for (std::uint64_t i = 0; i < blocks; ++i) order[i] = i;
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<std::uint64_t> damaged(g.stripes, 0);
    const std::uint64_t count = blocks * 4 / 100;
    for (std::uint64_t k = 0; k < count; ++k) {  // a partial shuffle: count blocks without repeats
      std::swap(order[k], order[k + rng() % (blocks - k)]);
      if (stripeOf[order[k]] >= 0) ++damaged[static_cast<std::size_t>(stripeOf[order[k]])];
    }
    const std::uint64_t most = *std::max_element(damaged.begin(), damaged.end());
    worst = std::max(worst, most);
    over += most > g.rows ? 1 : 0;
  }
  EXPECT_LE(over, 2) << "worst stripe: " << worst;
  EXPECT_GT(worst, 344u);  // the mean per stripe: the trials did damage
}

}  // namespace
}  // namespace qkyt::recovery
