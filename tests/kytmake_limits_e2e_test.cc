// kytmake's size limits end to end: a subfile's data run counts bits in 32
// bits, so its stored data stays below 512 MiB, and its size field holds
// less than 4 GiB. A file that cannot fit is refused early: before it is
// read when it would be stored as it is, as soon as its compressed data
// passes the limit otherwise, with memory that does not grow with the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

RunResult RunIn(const std::string& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  options.timeoutSeconds = 110;
  return Run(KytmakePath(), options);
}

// A file of `noise` bytes that do not compress, then a hole up to `size`.
void WriteNoiseThenHole(const std::string& path, std::uint64_t noise, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kMiB / 8);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t done = 0; done < noise; done += kMiB) {
    for (std::uint64_t& w : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      w = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kMiB));
  }
  out.close();
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// What cannot be stored is told at once, without reading the file.
TEST(KytmakeLimitsE2e, FilesThatCannotFitAsTheyAreAreRefusedBeforeBeingRead) {
  TempDir dir;
  WriteNoiseThenHole(dir / "huge.bin", 0, 4 * 1024 * kMiB);
  WriteNoiseThenHole(dir / "big.bin", 0, 512 * kMiB);
  WriteNoiseThenHole(dir / "fits.bin", 0, 512 * kMiB - 1);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-o", "out.kyt", "huge.bin"}, 1, "kytmake: huge.bin: files of 4 GiB or more cannot be stored\n"},
      {{"--store", "-o", "out.kyt", "big.bin"}, 1,
       "kytmake: big.bin: 536870912 bytes stored as they are pass the 536870911 a subfile can hold (512 MiB); "
       "leave out --store to compress it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = RunIn(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(FileExists(dir / "out.kyt"));
  }
  // One byte less is stored as it is (and read back by the reader's code).
  const RunResult fits = RunIn(dir.path(), {"--store", "--no-verify", "-o", "out.kyt", "fits.bin"});
  EXPECT_EQ(fits.exitCode, 0) << fits.err;
  EXPECT_TRUE(FileExists(dir / "out.kyt"));
}

// A file over 512 MiB whose compressed data passes 512 MiB: the refusal
// comes where its stream passes the limit, not after the whole file, and
// the input compressed so far is not held. Without the early stop the 3 GiB
// here would all be compressed and held, several GiB at once.
TEST(KytmakeLimitsE2e, CompressionStopsWhereTheStreamPassesTheLimit) {
  TempDir dir;
  const std::uint64_t size = 3 * 1024 * kMiB;
  WriteNoiseThenHole(dir / "noise.bin", 560 * kMiB, size);
  const RunResult r = RunIn(dir.path(), {"-1", "-o", "out.kyt", "noise.bin"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string head = "kytmake: noise.bin: its compressed data passed the 536870911 bytes a subfile can hold after ";
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  const std::uint64_t reached = std::stoull(r.err.substr(head.size()));
  // Pieces are taken in order: noise passes the limit with the piece that
  // ends at 512 MiB.
  EXPECT_GE(reached, 512 * kMiB) << "noise does not shrink";
  EXPECT_LT(reached, 600 * kMiB) << "stopped where the stream passed the limit";
  EXPECT_NE(r.err.find(" of its " + std::to_string(size) + " bytes; a file over 512 MiB must compress below 512 MiB "
                       "(compression stopped there)\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(dir / "out.kyt"));
  // The children's peak: the compressed bits (up to 512 MiB) and the
  // pieces at work, with the sanitizer's own share, but not the input.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(static_cast<std::uint64_t>(usage.ru_maxrss) * 1024, 1536 * kMiB);
}

}  // namespace
}  // namespace qkyt::testing
