// The compressor at the edge of the 8192-byte window, at every level.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/lh5_encoder.h"
#include "tools/lh5_parse.h"
#include "tools/lh5_verify.h"

namespace qkyt::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `gap` random bytes, then a repeat of their first 3000.
Bytes RepeatAfter(std::size_t gap) {
  std::mt19937 r(41);
  Bytes v(gap);
  for (auto& b : v) b = static_cast<std::uint8_t>(r());
  v.insert(v.end(), v.begin(), v.begin() + 3000);
  return v;
}

class WindowEdge : public ::testing::TestWithParam<int> {};

// Guards the window's reach: a match 8192 bytes back is used, one 8193 back
// is never emitted (the reader would refuse its table).
TEST_P(WindowEdge, MatchesReachExactlyTheWindowAndNeverBeyond) {
  const int level = GetParam();
  const Bytes at = RepeatAfter(8192), beyond = RepeatAfter(8193);
  int farthest = 0;
  for (const Lh5Token& t : Lh5ParseRange(at, 0, 0, at.size(), level))
    if (t.symbol >= 256) farthest = std::max(farthest, t.offset + 1);
  EXPECT_EQ(farthest, kWindowSize) << "the repeat 8192 bytes back is found";
  const std::vector<Lh5Token> tokens = Lh5ParseRange(beyond, 0, 0, beyond.size(), level);
  for (const Lh5Token& t : tokens) ASSERT_LT(t.offset, kWindowSize);
  EXPECT_EQ(Unparse(tokens), beyond);
  EXPECT_TRUE(Lh5StreamDecodesTo(Lh5Compress(at, level), at));
  EXPECT_TRUE(Lh5StreamDecodesTo(Lh5Compress(beyond, level), beyond));
}

INSTANTIATE_TEST_SUITE_P(Levels, WindowEdge, ::testing::Range(1, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return "Level" + std::to_string(info.param); });

TEST(Lh5StreamDecodesTo, RefusesAStreamThatExpandsToOtherBytes) {
  const Bytes data = RepeatAfter(5000);
  Bytes stream = Lh5Compress(data);
  ASSERT_TRUE(Lh5StreamDecodesTo(stream, data));
  Bytes longer = data, changed = data;
  longer.push_back('x');
  changed[4000] ^= 1;
  EXPECT_FALSE(Lh5StreamDecodesTo(stream, longer));
  EXPECT_FALSE(Lh5StreamDecodesTo(stream, changed));
  for (std::size_t at : {std::size_t{3}, stream.size() / 2}) {
    Bytes damaged = stream;  // code lengths or codes changed: a bad table or other bytes
    damaged[at] ^= 0xFF;
    EXPECT_FALSE(Lh5StreamDecodesTo(damaged, data)) << at;
  }
}

TEST(Lh5Pieces, APieceIsTheSameWhateverComesAfterItAndTheJoinedStreamExpands) {
  std::mt19937 r(5);
  Bytes data;
  while (data.size() < 2 * kPieceBytes + 100) {
    const std::string word = "w" + std::to_string(r() % 3000) + " ";
    data.insert(data.end(), word.begin(), word.end());
  }
  ASSERT_EQ(PieceCount(data.size()), 3u);
  Bytes cut(data.begin(), data.begin() + kPieceBytes + 10);
  cut[kPieceBytes + 5] ^= 0x55;
  for (int level : {1, 5, 9}) {
    SCOPED_TRACE(level);
    const Lh5Bits whole = Lh5CompressPiece(data, 0, level), alone = Lh5CompressPiece(cut, 0, level);
    EXPECT_EQ(whole.bits, alone.bits);
    EXPECT_TRUE(whole.bytes == alone.bytes);
    EXPECT_TRUE(Lh5StreamDecodesTo(Lh5Compress(data, level), data));
  }
}

}  // namespace
}  // namespace qkyt::tools
