// kytmake's compression levels and threads end to end: every level, on
// several thread counts, writes archives that qkyt extracts byte for byte,
// streams that lhasa expands, and the same archive for every thread count.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/lzh_writer.h"
#include "tests/support/run_binary.h"
#include "codec/lh5_encoder.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The generator's sequence is fixed by the C++ standard, so one seed gives the same bytes each
// time; the cast keeps the low 8 bits of each 32-bit number.
std::string Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(r());
  return s;
}

// The inputs: a text, a repetitive file of three pieces, random bytes
// followed by a repeat of their start at the window's distance and one
// beyond, an executable-like mix and an empty file.
std::vector<std::pair<std::string, std::string>> Inputs() {
  // The seed is fixed because the tests call Inputs() again to compare: each call in a run must
  // return the same data.
  std::mt19937 r(7);
  std::string text, records, mix;
  while (text.size() < 200000) text += "word" + std::to_string(r() % 5000) + (r() % 9 ? " " : ".\r\n");
  // Stops just past two whole pieces and 12345 bytes, so the last piece is a short one.
  for (int i = 0; records.size() < 2 * tools::kPieceBytes + 12345; ++i)
    records += "record " + std::to_string(i % 500) + ": flags=" + std::to_string(i % 7) + "\n";
  const std::string head = Random(8193, 3);
  // Only the seeds 10 to 14 occur, so each random block of 300 bytes comes back five rounds, or
  // 2500 bytes, later. Runs of 200 equal bytes lie between them.
  for (int i = 0; i < 40; ++i) mix += Random(300, 10 + i % 5) + std::string(200, static_cast<char>(i));
  // The lh5 window is 8192 bytes. In window.dat the repeat lies 8193 bytes back, just out of
  // reach, and in edge.dat exactly 8192, the farthest a match may point.
  return {{"text.txt", text},
          {"records.dat", records},
          {"window.dat", head + head.substr(0, 3000)},
          {"edge.dat", head.substr(0, 8192) + head.substr(0, 3000)},
          {"mix.bin", mix},
          {"empty.dat", ""}};
}

// The archive stays empty when the run failed, so check the exit code before comparing.
struct Made {
  RunResult run;
  std::string archive;
};

Made Make(const TempDir& dir, int level, int threads, const std::string& name) {
  RunOptions o;
  o.cwd = dir.path();
  // The fixed --created value keeps the time of the run out of the archive; without it two runs
  // could differ for that reason alone.
  o.args = {"-" + std::to_string(level), "-j", std::to_string(threads), "--created", "781808851",
            "--sfx",  QkytPath(),          "-o", dir / name,              "-C",        dir / "in", "."};
  Made m{Run(KytmakePath(), o), ""};
  if (m.run.exitCode == 0) m.archive = ReadFile(dir / name);
  return m;
}

class KytmakeLevelE2e : public ::testing::TestWithParam<int> {};

TEST_P(KytmakeLevelE2e, QkytExtractsEveryFileAndEveryThreadCountGivesTheSameArchive) {
  const int level = GetParam();
  TempDir dir;
  fs::create_directories(dir / "in");
  for (const auto& [name, data] : Inputs()) WriteFile(dir / ("in/" + name), data);
  const Made one = Make(dir, level, 1, "one");
  ASSERT_EQ(one.run.exitCode, 0) << one.run.err;
  // More than one thread in both cases, and with 8 more threads than any input here has pieces.
  for (int threads : {3, 8}) {
    const Made many = Make(dir, level, threads, "many");
    ASSERT_EQ(many.run.exitCode, 0) << many.run.err;
    EXPECT_TRUE(many.archive == one.archive) << "-j " << threads << " wrote another archive than -j 1";
  }
  fs::create_directories(dir / "out");
  RunOptions x;
  x.cwd = dir / "out";
  x.args = {"X"};
  // Unpacking the single-threaded image is enough, since the others were just found equal to it.
  // Run is qualified because gtest's Test class has a member of that name, which would be found
  // first.
  const RunResult extracted = qkyt::testing::Run(dir / "one", x);
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  for (const auto& [name, data] : Inputs()) {
    EXPECT_TRUE(ReadFile(dir / ("out/" + name)) == data) << name << " extracted differently";
  }
}

// Calls the encoder directly and wraps its stream in an .lzh archive, so a program independent of
// qkyt judges the stream without kytmake's own format around it.
TEST_P(KytmakeLevelE2e, LhasaExpandsEveryStream) {
  const std::string lhasa = LhasaPath();
  if (lhasa.empty()) GTEST_SKIP() << "lhasa is not installed (apt-get install lhasa): the independent check is skipped";
  TempDir dir;
  for (const auto& [name, data] : Inputs()) {
    // The empty file is covered by the extraction test only.
    if (data.empty()) continue;
    const Bytes original(data.begin(), data.end());
    const Bytes lzh = LzhArchive(name, tools::Lh5Compress(original, GetParam()), original);
    const std::string path = dir / (name + ".lzh");
    WriteFile(path, std::string(lzh.begin(), lzh.end()));
    RunOptions print;
    // The command p prints the member to standard output and q leaves out lhasa's own messages, so
    // r.out is the data alone.
    print.args = {"-pq", path};
    const RunResult r = qkyt::testing::Run(lhasa, print);
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_TRUE(r.out == data) << name << ": lhasa expanded different bytes";
  }
}

// The end of Range is not included: this gives levels 1 to 9, named Level1 to Level9.
INSTANTIATE_TEST_SUITE_P(Levels, KytmakeLevelE2e, ::testing::Range(1, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return "Level" + std::to_string(info.param); });

}  // namespace
}  // namespace qkyt::testing
