// The recovery record end to end: kytmake --recovery writes it, damage at
// random blocks or in one burst (with the first copy of the record's index
// destroyed as well) is rebuilt by kytmake --repair, and the real qkyt
// extracts the repaired copy byte for byte; damage beyond the record is
// told and nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recovery_tree.h"

namespace qkyt::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RecoveryE2e, SoundArchiveReadsWithoutWarningAndChecksSound) {
  RecoveryTree t(3, 1);
  const Bytes bytes = t.Make("a.kyt", "5");
  t.ExpectExtractsWhole("a.kyt");
  const RunResult check = t.Kytmake({"--check", t.dir / "a.kyt"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.err.find("nothing is damaged"), std::string::npos) << check.err;
  // The parity is the share asked of the archive's blocks, rounded up; the
  // record adds its index copies and the trailer alone.
  const recovery::Geometry g = GeometryOf(bytes);
  ASSERT_EQ(g.stripes, 1u);
  EXPECT_EQ(g.rows, (g.DataBlocks() * 5 + 99) / 100);
  EXPECT_EQ(bytes.size(), g.recordStart + (g.rows + g.copies * g.Pieces()) * recovery::kBlockSize + recovery::kTrailerSize);
}

struct Damage {
  const char* name;
  bool burst;
  std::uint32_t seed;
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class RecoveryDamageE2e : public ::testing::TestWithParam<Damage> {};

TEST_P(RecoveryDamageE2e, RepairedCopyExtractsWhole) {
  const Damage& d = GetParam();
  RecoveryTree t(4, d.seed);
  const Bytes original = t.Make("a.kyt", "5");
  Bytes damaged = original;
  if (d.burst) DamageBurst(damaged, 0.04, d.seed);
  else DamageRandomBlocks(damaged, 0.04, d.seed);
  DestroyFirstIndexCopy(damaged, GeometryOf(original));
  t.Put("d.kyt", damaged);

  const RunResult check = t.Kytmake({"--check", t.dir / "d.kyt"});
  EXPECT_EQ(check.exitCode, 4) << check.err;
  const RunResult repair = t.Kytmake({"--repair", t.dir / "d.kyt", "-o", t.dir / "r.kyt"});
  ASSERT_EQ(repair.exitCode, 0) << repair.err;
  std::uint64_t differing = 0;
  for (std::size_t i = 0; i < original.size(); ++i) differing += damaged[i] != original[i];
  EXPECT_NE(repair.err.find(std::to_string(differing) + " bytes repaired"), std::string::npos) << repair.err;
  EXPECT_TRUE(ReadFile(t.dir / "r.kyt") == ReadFile(t.dir / "a.kyt"));
  EXPECT_TRUE(ReadFile(t.dir / "d.kyt") == std::string(damaged.begin(), damaged.end()));  // IN untouched
  t.ExpectExtractsWhole("r.kyt");
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryDamageE2e,
                         ::testing::Values(Damage{"random_seed1", false, 1}, Damage{"random_seed2", false, 2},
                                           Damage{"random_seed3", false, 3}, Damage{"burst_seed4", true, 4},
                                           Damage{"burst_seed5", true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecoveryE2e, BeyondTheRecordIsToldAndNothingWritten) {
  RecoveryTree t(2, 6);
  Bytes damaged = t.Make("a.kyt", "2");
  DamageRandomBlocks(damaged, 0.06, 6);
  t.Put("d.kyt", damaged);
  const RunResult repair = t.Kytmake({"--repair", t.dir / "d.kyt", "-o", t.dir / "r.kyt"});
  EXPECT_EQ(repair.exitCode, 5) << repair.err;
  EXPECT_NE(repair.err.find("cannot repair"), std::string::npos) << repair.err;
  EXPECT_NE(repair.err.find("nothing was written"), std::string::npos) << repair.err;
  EXPECT_FALSE(FileExists(t.dir / "r.kyt"));
  // The same name as the input is refused before anything is read.
  const RunResult self = t.Kytmake({"--repair", t.dir / "d.kyt", "-o", t.dir / "d.kyt"});
  EXPECT_EQ(self.exitCode, 2) << self.err;
  EXPECT_TRUE(ReadFile(t.dir / "d.kyt") == std::string(damaged.begin(), damaged.end()));
  // A copy that cannot be created: exit 1 with the host's reason.
  t.Make("e.kyt", "5");
  const RunResult nowhere = t.Kytmake({"--repair", t.dir / "e.kyt", "-o", t.dir / "missing/r.kyt"});
  EXPECT_EQ(nowhere.exitCode, 1) << nowhere.err;
  EXPECT_NE(nowhere.err.find("cannot be created: No such file or directory"), std::string::npos) << nowhere.err;
  // A file without a record.
  const RunResult none = t.Kytmake({"--check", t.dir / "tree/text/notes0.txt"});
  EXPECT_EQ(none.exitCode, 5) << none.err;
  EXPECT_NE(none.err.find("no recovery record"), std::string::npos) << none.err;
}

// A self-extracting file: the record covers the program image too.
TEST(RecoveryE2e, SelfExtractorWithRecordRunsAndIsRepaired) {
  RecoveryTree t(1, 7);
  const RunResult made =
      t.Kytmake({"--recovery", "5", "--sfx", QkytPath(), "-o", t.dir / "setup", "-C", t.dir / "tree", "."});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string sound = ReadFile(t.dir / "setup");
  Bytes damaged(sound.begin(), sound.end());
  Wipe(damaged, 1000, 3000, 1);  // inside the program image
  t.Put("damaged", damaged);
  const RunResult repair = t.Kytmake({"--repair", t.dir / "damaged", "-o", t.dir / "setup2"});
  ASSERT_EQ(repair.exitCode, 0) << repair.err;
  EXPECT_TRUE(ReadFile(t.dir / "setup2") == sound);
  RunOptions options;
  options.args = {"t"};
  options.cwd = t.dir.path();
  const RunResult run = testing::Run(t.dir / "setup", options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("data follows"), std::string::npos) << run.err;
}

TEST(RecoveryE2e, OptionsAreChecked) {
  RecoveryTree t(1, 8);
  for (const char* bad : {"0", "0.5", "20.1", "30", "5.25", "x", "-1", "5."}) {
    const RunResult r = t.Kytmake({"--recovery", bad, "-o", t.dir / "a.kyt", "-C", t.dir / "tree", "."});
    EXPECT_EQ(r.exitCode, 2) << bad << ": " << r.err;
  }
  EXPECT_EQ(t.Kytmake({"--repair", t.dir / "a.kyt"}).exitCode, 2);                        // no -o
  EXPECT_EQ(t.Kytmake({"--check", t.dir / "a.kyt", "-o", t.dir / "b"}).exitCode, 2);      // -o with --check
  EXPECT_EQ(t.Kytmake({"--repair", t.dir / "a.kyt", "-o", t.dir / "b", "x"}).exitCode, 2);  // inputs
  EXPECT_FALSE(FileExists(t.dir / "a.kyt"));
  const RunResult tenth = t.Kytmake({"--recovery", "1.5", "-o", t.dir / "a.kyt", "-C", t.dir / "tree", "."});
  EXPECT_EQ(tenth.exitCode, 0) << tenth.err;
}

}  // namespace
}  // namespace qkyt::testing
