// Test support for the recovery record end to end: a tree of files, the
// archive kytmake makes of it with a record, damage to that archive (with
// the first copy of the record's index destroyed), and the repaired copy
// extracted by the real qkyt and compared with the tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reclayout/record_layout.h"
#include "tests/support/block_damage.h"
#include "tests/support/run_binary.h"

namespace qkyt::testing {

class RecoveryTree {
 public:
  // Incompressible and compressible files of `megabytes` in all, in two directories.
  explicit RecoveryTree(std::size_t megabytes, std::uint32_t seed) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "tree/data");
    fs::create_directories(dir / "tree/text");
    std::mt19937 rng(seed);
    const std::size_t share = megabytes << 19;  // half random bytes, half text
    for (int f = 0; f < 3; ++f) {
      std::string bin(share / 3, '\0');
      for (char& c : bin) c = static_cast<char>(rng());
      WriteFile(dir / ("tree/data/part" + std::to_string(f) + ".bin"), bin);
      std::string text;
      while (text.size() < share / 3) text += "line " + std::to_string(rng() % 100000) + " of the text file\n";
      WriteFile(dir / ("tree/text/notes" + std::to_string(f) + ".txt"), text);
    }
    files = {"data/part0.bin", "data/part1.bin", "data/part2.bin",
             "text/notes0.txt", "text/notes1.txt", "text/notes2.txt"};
  }

  RunResult Kytmake(std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = dir.path();
    options.timeoutSeconds = 600;
    return Run(KytmakePath(), options);
  }
  // kytmake --recovery P of the tree into `name`; its bytes.
  std::vector<std::uint8_t> Make(const std::string& name, const std::string& percent) {
    const RunResult made = Kytmake({"--recovery", percent, "-o", dir / name, "-C", dir / "tree", "."});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = ReadFile(dir / name);
    return {bytes.begin(), bytes.end()};
  }
  void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
  }
  // qkyt x of the archive into a fresh directory, every file compared with the tree.
  void ExpectExtractsWhole(const std::string& name) {
    const std::string out = dir / ("out-" + name);
    std::filesystem::create_directories(out);
    RunOptions options;
    options.args = {"x", dir / name};
    options.cwd = out;
    options.timeoutSeconds = 600;
    const RunResult run = Run(QkytPath(), options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("data follows"), std::string::npos) << run.err;
    for (const std::string& f : files)
      EXPECT_TRUE(ReadFile(out + "/" + f) == ReadFile(dir / ("tree/" + f))) << f;
  }

  TempDir dir;
  std::vector<std::string> files;
};

// The geometry kytmake chose for the file: from its first index piece.
inline recovery::Geometry GeometryOf(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t length = 0;
  const auto start = recovery::ReadTrailer(bytes.data() + bytes.size() - recovery::kTrailerSize, length);
  EXPECT_TRUE(start);
  const auto piece = recovery::ReadPiece(bytes.data() + *start);
  EXPECT_TRUE(piece);
  return piece ? piece->geometry : recovery::Geometry{};
}

inline void DestroyFirstIndexCopy(std::vector<std::uint8_t>& bytes, const recovery::Geometry& g) {
  for (std::uint64_t p = 0; p < g.Pieces(); ++p) Wipe(bytes, g.PieceOffset(0, p), recovery::kBlockSize, 99);
}

}  // namespace qkyt::testing
