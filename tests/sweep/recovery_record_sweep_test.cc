// The recovery record at scale through the real programs (label "damage"):
// an archive of about 70 MB (several stripes) written by kytmake with
// --recovery 5, damaged at 4 % of its 4 KiB blocks at random or by one
// burst of 4 % of its length, its first index copy destroyed each time,
// repaired by kytmake --repair and extracted by qkyt byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recovery_tree.h"

namespace qkyt::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RecoveryRecordSweep, LargeArchiveSurvivesRandomBlocksAndOneBurst) {
  RecoveryTree t(120, 21);  // half random bytes: an archive of about 73 MB
  const Bytes original = t.Make("a.kyt", "5");
  const recovery::Geometry g = GeometryOf(original);
  ASSERT_GE(original.size(), 64u << 20);
  ASSERT_GE(g.stripes, 2u);
  struct Case {
    const char* name;
    bool burst;
    std::uint32_t seed;
  };
  for (const Case& c : {Case{"random, seed 1", false, 1}, Case{"random, seed 2", false, 2},
                        Case{"burst, seed 3", true, 3}, Case{"burst, seed 4", true, 4}}) {
    SCOPED_TRACE(c.name);
    Bytes damaged = original;
    if (c.burst) DamageBurst(damaged, 0.04, c.seed);
    else DamageRandomBlocks(damaged, 0.04, c.seed);
    DestroyFirstIndexCopy(damaged, g);
    t.Put("d.kyt", damaged);
    const RunResult repair = t.Kytmake({"--repair", t.dir / "d.kyt", "-o", t.dir / "r.kyt"});
    ASSERT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_NE(repair.err.find("bytes repaired"), std::string::npos) << repair.err;
    EXPECT_TRUE(ReadFile(t.dir / "r.kyt") == ReadFile(t.dir / "a.kyt"));
    t.ExpectExtractsWhole("r.kyt");
    std::filesystem::remove_all(t.dir / "out-r.kyt");
  }
}

}  // namespace
}  // namespace qkyt::testing
