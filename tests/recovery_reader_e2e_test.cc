// The reader and the recovery record end to end: Test tells the record's
// state after its totals (sound; damaged blocks that kytmake --repair
// rebuilds; more than the record rebuilds), a damaged data block gives
// exit 254 even where no subfile shows it; eXtract of a damaged archive
// goes past the damage and ends with one line naming kytmake --repair; a
// sound archive and an archive without a record show nothing new.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/recovery_tree.h"

namespace qkyt::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kHintStart = "This archive carries a recovery record: kytmake --repair ";
constexpr const char* kRecordLine = "Recovery record:";

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ReaderRecord : public ::testing::Test {
 protected:
  ReaderRecord() : tree(1, 7) {}
  RunResult Qkyt(std::vector<std::string> args, const std::string& cwd = "") {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = cwd.empty() ? tree.dir.path() : cwd;
    options.timeoutSeconds = 120;
    return testing::Run(QkytPath(), options);
  }
  // x of the named archive into a fresh directory.
  RunResult Extract(const std::string& name) {
    const std::string out = tree.dir / ("out-" + name);
    std::filesystem::create_directories(out);
    return Qkyt({"x", tree.dir / name}, out);
  }
  // One byte changed in each of these 4 KiB blocks (in the first, stored file's data).
  Bytes Spoilt(Bytes bytes, const std::vector<std::uint64_t>& blocks) {
    for (std::uint64_t b : blocks) bytes[b * recovery::kBlockSize + 1000] ^= 0x41;
    return bytes;
  }
  RecoveryTree tree;
};

TEST_F(ReaderRecord, SoundArchiveTestSaysSoundAndExtractSaysNothingNew) {
  tree.Make("a.kyt", "5");
  const RunResult test = Qkyt({"t", "a.kyt"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  const std::string all = test.out + test.err;
  EXPECT_EQ(Count(all, "Recovery record: every block sound\n"), 1u) << all;
  // After the totals.
  EXPECT_GT(all.find(kRecordLine), all.find(" files ")) << all;
  tree.ExpectExtractsWhole("a.kyt");
  const RunResult x = Extract("a.kyt");
  EXPECT_EQ(x.exitCode, 0);
  EXPECT_EQ((x.out + x.err).find("ecovery record"), std::string::npos) << x.err;
  const RunResult list = Qkyt({"l", "a.kyt"});
  EXPECT_EQ((list.out + list.err).find("ecovery record"), std::string::npos) << list.out;
}

TEST_F(ReaderRecord, DamagedBlocksAreCountedAndExtractEndsWithTheHint) {
  const Bytes bytes = tree.Make("a.kyt", "5");
  const recovery::Geometry g = GeometryOf(bytes);
  ASSERT_GE(g.rows, 3u);
  tree.Put("d.kyt", Spoilt(bytes, {2, 5, 9}));

  const RunResult test = Qkyt({"t", "d.kyt"});
  EXPECT_EQ(test.exitCode, 254) << test.err;
  const std::string line = "Recovery record: 3 of " + std::to_string(g.DataBlocks() + g.RecordBlocks() + 1) +
                           " blocks damaged (12288 bytes); kytmake --repair d.kyt -o COPY rebuilds them\n";
  EXPECT_EQ(Count(test.err, line), 1u) << test.err;
  EXPECT_NE(test.err.find("Bad CRC after expansion"), std::string::npos) << test.err;

  const RunResult x = Extract("d.kyt");
  EXPECT_EQ(x.exitCode, 254) << x.err;
  const std::string hint = kHintStart + (tree.dir / "d.kyt") + " -o COPY can rebuild it\n";
  EXPECT_EQ(Count(x.err, kHintStart), 1u) << x.err;
  // The last line of the run (the blank line that ends every run after
  // it); the files after the damaged one are still extracted.
  std::string text = x.err;
  while (text.size() > 1 && text.ends_with("\n\n")) text.pop_back();
  ASSERT_GE(text.size(), hint.size());
  EXPECT_EQ(text.substr(text.size() - hint.size()), hint) << x.err;
  for (const std::string& f : tree.files) {
    if (f == "data/part0.bin") continue;
    EXPECT_TRUE(ReadFile(tree.dir / ("out-d.kyt/" + f)) == ReadFile(tree.dir / ("tree/" + f))) << f;
  }

  // And what the hint says works: the copy tests sound.
  const RunResult repair = tree.Kytmake({"--repair", tree.dir / "d.kyt", "-o", tree.dir / "r.kyt"});
  ASSERT_EQ(repair.exitCode, 0) << repair.err;
  const RunResult again = Qkyt({"t", "r.kyt"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("Recovery record: every block sound\n"), std::string::npos) << again.out;
}

TEST_F(ReaderRecord, SelfExtractingFileNamesItsOwnPath) {
  const RunResult made = tree.Kytmake({"--recovery", "5", "--sfx", QkytPath(), "-o", tree.dir / "My-Setup", "-C",
                                       tree.dir / "tree", "."});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string sfx = ReadFile(tree.dir / "My-Setup");
  Bytes bytes(sfx.begin(), sfx.end());
  // A byte of the first (stored) file's data, behind the program image.
  bytes[std::filesystem::file_size(QkytPath()) + 20000] ^= 0x41;
  tree.Put("My-Setup", bytes);
  std::filesystem::permissions(tree.dir / "My-Setup", std::filesystem::perms::owner_all);
  RunOptions options;
  options.args = {"x"};
  std::filesystem::create_directories(tree.dir / "out");
  options.cwd = tree.dir / "out";
  const RunResult x = testing::Run(tree.dir / "My-Setup", options);
  EXPECT_EQ(x.exitCode, 254) << x.err;
  EXPECT_EQ(Count(x.err, kHintStart + (tree.dir / "My-Setup") + " -o COPY can rebuild it\n"), 1u) << x.err;
}

TEST_F(ReaderRecord, DamageBeyondTheParityIsToldAsSuch) {
  const Bytes bytes = tree.Make("a.kyt", "5");
  const recovery::Geometry g = GeometryOf(bytes);
  ASSERT_EQ(g.stripes, 1u);
  std::vector<std::uint64_t> blocks;
  for (std::uint64_t b = 1; b <= g.rows + 1; ++b) blocks.push_back(b);
  tree.Put("d.kyt", Spoilt(bytes, blocks));
  const RunResult test = Qkyt({"t", "d.kyt"});
  EXPECT_EQ(test.exitCode, 254) << test.err;
  const std::string line = "Recovery record: " + std::to_string(blocks.size()) + " of " +
                           std::to_string(g.DataBlocks() + g.RecordBlocks() + 1) + " blocks damaged (" +
                           std::to_string(blocks.size() * recovery::kBlockSize) +
                           " bytes), more than the record rebuilds\n";
  EXPECT_EQ(Count(test.err, line), 1u) << test.err;
  EXPECT_EQ(test.err.find("kytmake --repair"), std::string::npos) << test.err;
}

TEST_F(ReaderRecord, DamageOnlyTheRecordSeesIsDamagedDataForTest) {
  const Bytes bytes = tree.Make("a.kyt", "5");
  const recovery::Geometry g = GeometryOf(bytes);
  // A parity block and the trailer: every subfile tests OK.
  Bytes damaged = bytes;
  damaged[g.ParityOffset(0) + 17] ^= 1;
  damaged[damaged.size() - 2] ^= 1;
  tree.Put("d.kyt", damaged);
  const RunResult test = Qkyt({"t", "d.kyt"});
  EXPECT_EQ(test.exitCode, 254) << test.err;
  EXPECT_EQ(test.err.find("Bad CRC"), std::string::npos) << test.err;
  EXPECT_NE(test.err.find("Recovery record: 2 of "), std::string::npos) << test.err;
  EXPECT_NE(test.err.find(" blocks damaged (" + std::to_string(recovery::kBlockSize + recovery::kTrailerSize) +
                          " bytes); kytmake --repair d.kyt"),
            std::string::npos)
      << test.err;
  // Extraction checks no record on a run that met no damage.
  const RunResult x = Extract("d.kyt");
  EXPECT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(x.err.find("ecovery record"), std::string::npos) << x.err;
}

TEST_F(ReaderRecord, ArchiveWithoutRecordShowsNoNewLine) {
  const RunResult made = tree.Kytmake({"-o", tree.dir / "p.kyt", "-C", tree.dir / "tree", "."});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string plain = ReadFile(tree.dir / "p.kyt");
  for (const bool damaged : {false, true}) {
    Bytes bytes(plain.begin(), plain.end());
    if (damaged) bytes = Spoilt(bytes, {3});
    tree.Put("q.kyt", bytes);
    const RunResult test = Qkyt({"t", "q.kyt"});
    EXPECT_EQ(test.exitCode, damaged ? 254 : 0) << test.err;
    EXPECT_EQ((test.out + test.err).find("ecovery record"), std::string::npos) << test.err;
    std::filesystem::remove_all(tree.dir / "out-q.kyt");
    const RunResult x = Extract("q.kyt");
    EXPECT_EQ(x.exitCode, damaged ? 254 : 0) << x.err;
    EXPECT_EQ((x.out + x.err).find("ecovery record"), std::string::npos) << x.err;
  }
}

}  // namespace
}  // namespace qkyt::testing
