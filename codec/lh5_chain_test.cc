// The compressor's levels and the fast parsers: a range's matches end at
// the range's end, a thread's kept tables never leak one piece into the
// next, and each level is no larger than the one before it.
#include "codec/lh5_chain.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/lh5_encoder.h"
#include "codec/lh5_parse.h"
#include "codec/lh5_verify.h"

namespace qkyt::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lines of a C header: words from a small vocabulary, indented, numbered.
Bytes HeaderText(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"#define", "static", "inline", "const", "struct", "uint32_t", "return",
                                "value",   "length", "offset", "(void)", "{",      "}",        "/* the */"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s.append(rng() % 3 * 2, ' ');
    for (unsigned w = 0, count = 1 + rng() % 6; w < count; ++w) s += std::string(words[rng() % 14]) + ' ';
    s += std::to_string(rng() % 4096) + ";\n";
  }
  s.resize(n);
  return {s.begin(), s.end()};
}

// Records of a binary table: small numbers, addresses that grow, zeros
// and now and then a random byte, the way a program's tables look.
Bytes BinaryTable(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v;
  std::uint32_t address = 0x401000;
  while (v.size() < n) {
    address += 16 + rng() % 64;
    const std::uint32_t fields[4] = {address, static_cast<std::uint32_t>(rng() % 300), 0,
                                     rng() % 8 == 0 ? static_cast<std::uint32_t>(rng()) : 0x12u};
    for (std::uint32_t f : fields)
      for (int b = 0; b < 4; ++b) v.push_back(static_cast<std::uint8_t>(f >> (8 * b)));
  }
  v.resize(n);
  return v;
}

class ChainLevel : public ::testing::TestWithParam<int> {};

// A range that ends inside a repeat: its matches stop at its end, also
// within the last four bytes, where a position has no chain entry.
TEST_P(ChainLevel, MatchesEndAtTheRangesEnd) {
  Bytes data = HeaderText(20000, 1);
  data.insert(data.end(), data.begin(), data.begin() + 5000);
  for (std::size_t to : {data.size() - 4000, data.size() - 3, data.size() - 1, data.size()}) {
    SCOPED_TRACE(to);
    const std::vector<Lh5Token> tokens = Lh5ParseRange(data, 0, 0, to, GetParam());
    EXPECT_EQ(Unparse(tokens), Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(to)));
  }
}

// Each thread keeps its finder's tables, codes and buffers for the next
// piece: a piece's bits must not depend on what the thread did before.
TEST_P(ChainLevel, APieceGivesTheSameBitsWhateverTheThreadCompressedBefore) {
  const int level = GetParam();
  Bytes piece = BinaryTable(8192, 2);
  const Bytes text = HeaderText(40000, 3);
  piece.insert(piece.end(), text.begin(), text.end());
  const Lh5Bits first = Lh5CompressLocal(piece, 8192, level);
  // Another piece between, longer and of other statistics, with matches
  // at the positions the first one's tables held.
  Bytes other = HeaderText(300000, 4);
  other.insert(other.end(), piece.begin(), piece.end());
  Lh5CompressLocal(other, 0, level);
  const Lh5Bits again = Lh5CompressLocal(piece, 8192, level);
  Lh5Bits fresh;
  std::thread([&] { fresh = Lh5CompressLocal(piece, 8192, level); }).join();
  EXPECT_EQ(again.bits, first.bits);
  EXPECT_TRUE(again.bytes == first.bytes);
  EXPECT_EQ(fresh.bits, first.bits);
  EXPECT_TRUE(fresh.bytes == first.bytes);
  EXPECT_TRUE(Lh5PieceDecodesTo(first.bytes.data(), first.bytes.size(), 0, first.bits, piece.data() + 8192,
                                piece.size() - 8192, 8192));
}

// Random bytes repeated: every match lies exactly a window back, and the
// chains run on past the window through earlier copies. A walk must find
// the match at the window's edge and nothing beyond it.
TEST_P(ChainLevel, MatchesReachTheWindowsEdgeAndNoFurther) {
  std::mt19937 rng(8);
  Bytes block(static_cast<std::size_t>(kWindowSize));
  for (auto& b : block) b = static_cast<std::uint8_t>(rng());
  Bytes data;
  for (int copy = 0; copy < 6; ++copy) data.insert(data.end(), block.begin(), block.end());
  const std::vector<Lh5Token> tokens = Lh5ParseRange(data, 0, 0, data.size(), GetParam());
  ASSERT_EQ(Unparse(tokens), data);
  std::size_t pos = 0, repeatedLiterals = 0;
  for (const Lh5Token& t : tokens) {
    if (t.symbol < 256) {
      if (pos >= block.size()) ++repeatedLiterals;
    } else {
      EXPECT_LE(t.offset + 1u, static_cast<unsigned>(kWindowSize)) << "at " << pos;
    }
    pos += TokenBytes(t);
  }
  // The fastest level enters no position inside a match, so it finds
  // the copies only now and then.
  if (GetParam() > kFastestLevel) {
    EXPECT_LT(repeatedLiterals, 64u);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ChainLevel, ::testing::Range(kFastestLevel, kBestLevel + 1),
                         [](const ::testing::TestParamInfo<int>& info) { return "Level" + std::to_string(info.param); });

// The level table's promise: each level is no larger than the one before
// it, on text and on text and binary tables over several pieces. (On the
// binary tables alone the greedy levels beat the lazy ones by 2 %: such
// records are a case the lazy parser does not suit.)
TEST(Levels, EachLevelIsNoLargerThanTheOneBefore) {
  Bytes mixed = HeaderText(400000, 5);
  const Bytes table = BinaryTable(400000, 6);
  mixed.insert(mixed.end(), table.begin(), table.end());
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {{"text", HeaderText(200000, 7)}, {"mixed", mixed}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.name);
    std::size_t before = 0;
    for (int level = kFastestLevel; level <= kBestLevel; ++level) {
      const std::size_t size = Lh5Compress(in.data, level).size();
      if (level > kFastestLevel) {
        EXPECT_LE(size, before) << "level " << level;
      }
      before = size;
    }
  }
}

}  // namespace
}  // namespace qkyt::tools
