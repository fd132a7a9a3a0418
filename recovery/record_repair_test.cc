/*
 * Runs whole round trips in memory: seeded random bytes get a record from MakeRecord, are damaged
 * in a chosen way, then go through CheckRecord and, when it reports a rebuild, ApplyPatches.
 * Success means the result equals the undamaged bytes with the record included, not just the
 * covered data. The seeds are fixed, so a failing case repeats. Other tests stop at the report, or
 * compare records made with different thread counts.
 */
#include "recovery/record_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "recovery/record_writer.h"
#include "tests/support/block_damage.h"

namespace qkyt::recovery {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Random bytes (nothing a code could lean on) with the record appended.
Bytes Protected(std::size_t size, unsigned tenths, std::uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 rng(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  BytesFile file(bytes);
  const Bytes record = MakeRecord(file, tenths);
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// Wipes whole blocks of copy 0, so the block CRCs have to come from the copies that remain.
void DestroyFirstIndexCopy(Bytes& bytes, const Geometry& g) {
  for (std::uint64_t p = 0; p < g.Pieces(); ++p) testing::Wipe(bytes, g.PieceOffset(0, p), kBlockSize, 7);
}

// On three threads: the blocks' CRCs are taken in no fixed order.
RepairReport Repair(const Bytes& damaged, Bytes& repaired) {
  BytesFile file(damaged);
  RepairReport report = CheckRecord(file, true, 3);
  repaired = damaged;
  // Patches are applied only to a rebuilt file: ApplyPatches resizes to the report's geometry,
  // which stays at its defaults when no record was found. Otherwise the caller gets the damaged
  // bytes back.
  if (report.verdict == Verdict::kRepaired) ApplyPatches(report, repaired);
  return report;
}

TEST(RecordRepair, SoundFileHasNothingDamaged) {
  // 300000 bytes fill 73 blocks of 4096 and 992 bytes of another, so this also covers a last data
  // block completed by the record's leading zeros.
  const Bytes bytes = Protected(300000, 50, 1);
  BytesFile file(bytes);
  const RepairReport report = CheckRecord(file, true);
  EXPECT_EQ(report.verdict, Verdict::kSound);
  EXPECT_EQ(report.damagedBlocks, 0u);
  EXPECT_TRUE(report.patches.empty());
  EXPECT_EQ(report.geometry.FileLength(), bytes.size());
}

TEST(RecordRepair, RecordIsTheSameOnAnyNumberOfThreads) {
  Bytes bytes(700000);
  std::mt19937 rng(16);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  BytesFile file(bytes);
  const Bytes one = MakeRecord(file, 100, 1);
  // MakeRecord clamps the thread count to the number of parity rows, so a large request is valid
  // input.
  for (unsigned threads : {2u, 5u, 64u}) EXPECT_TRUE(MakeRecord(file, 100, threads) == one) << threads;
}

TEST(RecordRepair, FileWithoutRecordSaysSo) {
  Bytes bytes(50000, 0x5A);
  BytesFile file(bytes);
  const RepairReport report = CheckRecord(file, true);
  EXPECT_EQ(report.verdict, Verdict::kNoRecord);
  EXPECT_FALSE(report.reason.empty());
}

struct DamageCase {
  const char* name;
  std::size_t size;
  bool burst;  // one burst of 4 % of the length; else 4 % of the blocks at random
  std::uint32_t seed;
};
// GoogleTest finds this by its name and signature, and prints a failing parameter as its case name
// instead of raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class RecordRepairDamage : public ::testing::TestWithParam<DamageCase> {};

// 5 % of parity survives 4 % damage, with the first index copy gone too:
// one stripe (3 MB), and two stripes (36 MB) where blocks interleave.
TEST_P(RecordRepairDamage, GivesBackEveryByte) {
  const DamageCase& c = GetParam();
  const Bytes original = Protected(c.size, 50, c.seed);
  // The same size and tenths that Protected passed on give the same geometry, so the piece offsets
  // match the record in the file.
  const Geometry g = PlanGeometry(c.size, 50);
  Bytes damaged = original;
  if (c.burst) testing::DamageBurst(damaged, 0.04, c.seed);
  else testing::DamageRandomBlocks(damaged, 0.04, c.seed);
  DestroyFirstIndexCopy(damaged, g);
  Bytes repaired;
  const RepairReport report = Repair(damaged, repaired);
  ASSERT_EQ(report.verdict, Verdict::kRepaired) << report.reason;
  EXPECT_TRUE(repaired == original);
  std::uint64_t differing = 0;
  for (std::size_t i = 0; i < original.size(); ++i) differing += damaged[i] != original[i];
  // Patches hold whole blocks, but repairedBytes counts just the bytes that change, so it is
  // compared with a byte-by-byte count and not with the patched length.
  EXPECT_EQ(report.repairedBytes, differing);
  // The repaired file checks sound.
  BytesFile again(repaired);
  EXPECT_EQ(CheckRecord(again, false).verdict, Verdict::kSound);
}

// For the 3 MB cases, 3 << 20 bytes are 768 blocks: 5 % of parity is about 38 blocks, while 4 % of
// the data is about 31. The last argument turns each name into the test's suffix, so names must be
// unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRepairDamage,
    ::testing::Values(DamageCase{"random_3MB_seed1", 3 << 20, false, 1}, DamageCase{"random_3MB_seed2", 3 << 20, false, 2},
                      DamageCase{"random_3MB_seed3", 3 << 20, false, 3}, DamageCase{"random_3MB_seed4", 3 << 20, false, 4},
                      DamageCase{"burst_3MB_seed1", 3 << 20, true, 1}, DamageCase{"burst_3MB_seed2", 3 << 20, true, 2},
                      DamageCase{"burst_3MB_seed3", 3 << 20, true, 3},
                      DamageCase{"random_36MB_seed5", 36 << 20, false, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordRepair, BurstOverTheRecordsStartAndItsFirstIndexCopy) {
  const std::size_t size = 2 << 20;
  const Bytes original = Protected(size, 50, 9);
  const Geometry g = PlanGeometry(size, 50);
  Bytes damaged = original;
  const std::size_t burst = damaged.size() / 25;
  // The burst is centred on the record's start. Its half is over 41943 bytes, so more than ten
  // blocks of data are lost along with the front of the record.
  testing::Wipe(damaged, g.recordStart - burst / 2, burst, 3);
  Bytes repaired;
  const RepairReport report = Repair(damaged, repaired);
  ASSERT_EQ(report.verdict, Verdict::kRepaired) << report.reason;
  EXPECT_TRUE(repaired == original);
}

TEST(RecordRepair, CutShortFileIsMadeWhole) {
  const Bytes original = Protected(1 << 20, 50, 10);
  // A cut of 1 byte reaches only the trailer, 5000 is more than a block, and a thirtieth of the
  // file, about 3.3 %, stays below the 5 % of parity.
  for (std::size_t cut : {std::size_t{1}, std::size_t{32}, std::size_t{5000}, original.size() / 30}) {
    const Bytes damaged(original.begin(), original.end() - static_cast<std::ptrdiff_t>(cut));
    Bytes repaired;
    const RepairReport report = Repair(damaged, repaired);
    ASSERT_EQ(report.verdict, Verdict::kRepaired) << cut << ": " << report.reason;
    EXPECT_TRUE(repaired == original) << cut;
    // Bytes past the file's end count as changed whatever their value, while those still present
    // already match. A 1-byte cut therefore gives 1, though the whole trailer is patched.
    EXPECT_EQ(report.repairedBytes, cut);
  }
}

TEST(RecordRepair, BytesAfterTheRecordAreCutOff) {
  const Bytes original = Protected(200000, 50, 17);
  Bytes damaged = original;
  damaged.insert(damaged.end(), 5000, 0x33);
  Bytes repaired;
  const RepairReport report = Repair(damaged, repaired);
  ASSERT_EQ(report.verdict, Verdict::kRepaired) << report.reason;
  // The surplus is added to the count from the lengths alone, and the bytes themselves go when
  // ApplyPatches resizes to FileLength().
  EXPECT_EQ(report.repairedBytes, 5000u);
  EXPECT_TRUE(repaired == original);
}

TEST(RecordRepair, BeyondCapacityIsToldAndNothingPatched) {
  const Bytes original = Protected(2 << 20, 50, 11);
  Bytes damaged = original;
  // 8 % of damage against 5 % of parity leaves a stripe with more lost columns than sound rows.
  testing::DamageRandomBlocks(damaged, 0.08, 12);
  BytesFile file(damaged);
  const RepairReport report = CheckRecord(file, true);
  EXPECT_EQ(report.verdict, Verdict::kBeyond);
  // These words tell the capacity verdict from the other kBeyond reason, where no choice of rows
  // was invertible.
  EXPECT_NE(report.reason.find("damaged data blocks"), std::string::npos) << report.reason;
  EXPECT_TRUE(report.patches.empty());
  EXPECT_GT(report.damagedBlocks, 0u);
}

TEST(RecordRepair, CheckWithoutRepairFindsTheDamageAndPatchesNothing) {
  const Bytes original = Protected(1 << 20, 50, 13);
  Bytes damaged = original;
  // One flipped bit, in block 24 (100000 / 4096), must condemn that block and no other.
  damaged[100000] ^= 1;
  BytesFile file(damaged);
  const RepairReport report = CheckRecord(file, false);
  EXPECT_EQ(report.verdict, Verdict::kRepairable);
  EXPECT_EQ(report.damagedBlocks, 1u);
  EXPECT_TRUE(report.patches.empty());
}

// Only the index (all copies but the last) and the trailer damaged: the
// data is found sound through the last copy, and the rest made again.
TEST(RecordRepair, IndexAndTrailerAloneAreMadeAgain) {
  const Bytes original = Protected(1 << 20, 50, 14);
  const Geometry g = PlanGeometry(1 << 20, 50);
  Bytes damaged = original;
  // The bound c + 1 < g.copies spares the last copy. Ten wiped bytes are enough to spoil a piece,
  // since its own CRC no longer matches.
  for (std::uint16_t c = 0; c + 1 < g.copies; ++c)
    for (std::uint64_t p = 0; p < g.Pieces(); ++p) testing::Wipe(damaged, g.PieceOffset(c, p), 10, c);
  testing::Wipe(damaged, damaged.size() - 5, 5, 1);
  Bytes repaired;
  const RepairReport report = Repair(damaged, repaired);
  ASSERT_EQ(report.verdict, Verdict::kRepaired) << report.reason;
  // Each spoiled piece counts once and the trailer once: with 2 copies of 3 pieces that would be 3
  // + 1 = 4.
  EXPECT_EQ(report.damagedBlocks, (g.copies - 1u) * g.Pieces() + 1);
  EXPECT_TRUE(repaired == original);
}

// A file that holds another protected file stored as it is: the inner
// record's pieces stand where the outer geometry puts nothing, so the outer
// one is chosen.
TEST(RecordRepair, InnerRecordOfAStoredFileIsNotTakenForTheFilesOwn) {
  const Bytes inner = Protected(200000, 50, 15);
  // The inner file starts at a block boundary, three blocks in, so its blocks line up with the
  // outer file's blocks.
  Bytes outer(4096 * 3 + inner.size() + 100000, 2);
  std::fill(outer.begin(), outer.begin() + 4096 * 3, 1);
  std::copy(inner.begin(), inner.end(), outer.begin() + 4096 * 3);
  BytesFile file(outer);
  Bytes withRecord = outer;
  const Bytes record = MakeRecord(file, 50);
  withRecord.insert(withRecord.end(), record.begin(), record.end());
  Bytes damaged = withRecord;
  // Byte 5000 lies in block 1, ahead of the inner file. The damage forces a repair, so a wrongly
  // chosen geometry would show in the patched bytes as well as in recordStart.
  damaged[5000] ^= 0xFF;
  Bytes repaired;
  const RepairReport report = Repair(damaged, repaired);
  ASSERT_EQ(report.verdict, Verdict::kRepaired) << report.reason;
  EXPECT_EQ(report.geometry.recordStart, PlanGeometry(outer.size(), 50).recordStart);
  EXPECT_TRUE(repaired == withRecord);
}

}  // namespace
}  // namespace qkyt::recovery
