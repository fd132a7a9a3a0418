/*
 * Packs generated inputs with PackFiles and checks the subfiles that come back. Words and Random
 * make the inputs, Pack hands them over from memory or through files in a temporary directory, and
 * Packed carries the results to the test. One test compares four ways of packing with a
 * single-threaded run from memory; the other gives a size larger than the file on disk.
 */
#include "kytmake/kytmake_pack.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "codec/crc32.h"
#include "kytmake/kytmake_subfile.h"
#include "codec/lh5_encoder.h"
#include "codec/lh5_verify.h"

namespace qkyt::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;
using qkyt::testing::TempDir;

// The words come from a vocabulary of 2000, with a newline before about one in nine, so the data
// repeats itself enough to shrink. The last word is cut to make the size exact.
Bytes Words(std::size_t size, std::uint32_t seed) {
  std::mt19937 r(seed);
  Bytes data;
  while (data.size() < size) {
    const std::string word = (r() % 9 == 0 ? "\n" : "") + std::string("w") + std::to_string(r() % 2000) + " ";
    data.insert(data.end(), word.begin(), word.end());
  }
  data.resize(size);
  return data;
}

Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 r(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(r());
  return data;
}

struct Packed {
  PackOutcome outcome;
  std::vector<SubfileSpec> subfiles;
  std::string error;
  std::size_t lastDone = 0;
};

// Packs each input, from memory or from a file of that content.
Packed Pack(const std::vector<Bytes>& inputs, bool fromFiles, int threads, const TempDir& dir) {
  Packed p;
  // Sized before the loop because each item keeps a pointer into this vector; growing it later
  // would leave those pointers dangling.
  p.subfiles.resize(inputs.size());
  std::vector<PackItem> items;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = dir / ("in" + std::to_string(i));
    if (fromFiles) {
      qkyt::testing::WriteFile(name, std::string(inputs[i].begin(), inputs[i].end()));
      items.push_back({&p.subfiles[i], name, name, inputs[i].size()});
    } else {
      // Without a path the item's size stays 0: the bytes are already in the subfile.
      p.subfiles[i].data = inputs[i];
      items.push_back({&p.subfiles[i], name, {}, 0});
    }
  }
  PackSettings settings;
  settings.threads = threads;
  // The callback writes lastDone without a lock, which relies on PackFiles making its calls one at
  // a time.
  p.outcome = PackFiles(items, settings, [&](std::size_t n) { p.lastDone = n; }, p.error);
  return p;
}

TEST(PackFiles, FilesReadPieceByPieceGiveWhatTheirBytesInMemoryGiveForAnyThreads) {
  TempDir dir;
  // The first input is longer than two pieces and the second just over one, so both cross a piece
  // boundary; the third is small.
  const std::vector<Bytes> inputs = {Words(2 * kPieceBytes + 777, 1), Random(kPieceBytes + 5, 2), Words(300, 3)};
  const Packed reference = Pack(inputs, false, 1, dir);
  ASSERT_EQ(reference.outcome, PackOutcome::kOk) << reference.error;
  EXPECT_EQ(reference.lastDone, inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const SubfileSpec& s = reference.subfiles[i];
    ASSERT_TRUE(s.crc.has_value());
    EXPECT_EQ(*s.crc, Crc32OfBuffer(inputs[i].data(), inputs[i].size()));
    EXPECT_EQ(s.type, LooksLikeText(inputs[i]) ? 'T' : '8');
    EXPECT_EQ(s.maxLine, LooksLikeText(inputs[i]) ? LongestLine(inputs[i]) : 0);
    if (i == 1) {
      // Random bytes do not shrink: the file is stored with its data.
      EXPECT_EQ(s.method, 0);
      EXPECT_TRUE(s.data == inputs[i]);
    } else {
      EXPECT_EQ(s.method, 1);
      ASSERT_TRUE(s.packed.has_value());
      // The stream joined from pieces must equal, byte for byte, what Lh5Compress makes of the
      // whole input.
      EXPECT_TRUE(*s.packed == Lh5Compress(inputs[i]));
      EXPECT_TRUE(Lh5StreamDecodesTo(*s.packed, inputs[i]));
    }
  }
  for (bool fromFiles : {false, true}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(fromFiles ? "files" : "memory") + ", -j " + std::to_string(threads));
      const Packed p = Pack(inputs, fromFiles, threads, dir);
      ASSERT_EQ(p.outcome, PackOutcome::kOk) << p.error;
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        const SubfileSpec& a = p.subfiles[i];
        const SubfileSpec& b = reference.subfiles[i];
        EXPECT_EQ(a.method, b.method);
        // Both sides are optionals, so this also holds when neither run kept a stream, as for the
        // random input.
        EXPECT_TRUE(a.packed == b.packed);
        EXPECT_TRUE(a.data == b.data);
        EXPECT_EQ(a.crc, b.crc);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.maxLine, b.maxLine);
      }
    }
  }
}

TEST(PackFiles, AFileShorterThanItsSizeIsNamedAndNothingIsPacked) {
  TempDir dir;
  const std::string name = dir / "short";
  const Bytes data = Words(kPieceBytes + 1000, 4);
  // The file ends 10 bytes before the size given below, at kPieceBytes + 990, so its first
  // kPieceBytes bytes can still be read and the shortage lies beyond them.
  qkyt::testing::WriteFile(name, std::string(data.begin(), data.end() - 10));
  SubfileSpec s;
  std::vector<PackItem> items = {{&s, "short.txt", name, data.size()}};
  std::string error;
  // The null callback becomes an empty std::function, so this also needs PackFiles to work without
  // one.
  EXPECT_EQ(PackFiles(items, PackSettings{}, nullptr, error), PackOutcome::kUnreadable);
  EXPECT_NE(error.find("short.txt"), std::string::npos) << error;
  EXPECT_FALSE(s.packed.has_value());
}

}  // namespace
}  // namespace qkyt::tools
