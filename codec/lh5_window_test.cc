// The compressor at the edge of the 8192-byte window, at every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/lh5_bits.h"
#include "codec/lh5_encoder.h"
#include "codec/lh5_parse.h"
#include "codec/lh5_verify.h"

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

TEST(Lh5Pieces, JoinedPiecesFollowEachOtherBitForBit) {
  // Pieces of odd lengths in bits, one of them empty.
  std::mt19937 r(8);
  BitSink all;
  std::vector<Lh5Bits> pieces;
  for (int bits : {13, 8, 0, 1, 29, 64, 7}) {
    BitSink one;
    for (int i = 0; i < bits; ++i) {
      const std::uint32_t bit = r() & 1;
      PutBits(one, 1, bit);
      PutBits(all, 1, bit);
    }
    Lh5Bits p;
    p.bits = BitCount(one);
    p.bytes = FinishBits(one);
    pieces.push_back(p);
  }
  const Bytes expected = FinishBits(all);
  EXPECT_TRUE(JoinPieces(pieces) == expected);
  // Joined piece by piece in any order, each writing only its own bytes:
  // none left as it was, none written twice with another value.
  const std::vector<std::uint64_t> starts = PieceStarts(pieces.data(), pieces.size());
  ASSERT_EQ(starts.back(), 13u + 8 + 0 + 1 + 29 + 64 + 7);
  for (std::uint8_t fill : {0x00, 0xFF, 0xA5}) {
    Bytes out(expected.size(), fill);
    for (std::size_t p = pieces.size(); p-- > 0;) JoinPiece(pieces.data(), pieces.size(), starts, p, out.data());
    EXPECT_TRUE(out == expected) << int{fill};
  }
  // Each piece is found in the stream where it starts, and nowhere else.
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(Lh5BitsAt(expected.data(), expected.size(), starts[p], pieces[p].bytes.data(), pieces[p].bits));
    if (pieces[p].bits < 8) continue;
    EXPECT_FALSE(Lh5BitsAt(expected.data(), expected.size(), starts[p] + 1, pieces[p].bytes.data(), pieces[p].bits));
    for (std::uint64_t bit : {std::uint64_t{0}, pieces[p].bits / 2, pieces[p].bits - 1}) {
      Bytes damaged = expected;
      const std::uint64_t at = starts[p] + bit;
      damaged[at / 8] ^= static_cast<std::uint8_t>(0x80 >> at % 8);
      EXPECT_FALSE(Lh5BitsAt(damaged.data(), damaged.size(), starts[p], pieces[p].bytes.data(), pieces[p].bits))
          << bit;
    }
  }
  // Bits beyond the stream are never found.
  EXPECT_FALSE(Lh5BitsAt(expected.data(), expected.size(), starts[6] + 7, pieces[6].bytes.data(), pieces[6].bits));
}

// Two pieces where the second starts with a copy of the end of the first:
// its matches must reach into the history before it.
TEST(Lh5PieceDecodesTo, ChecksEachPieceOfTheJoinedStreamAtItsOwnBits) {
  std::mt19937 r(3);
  Bytes data(kPieceBytes + 50000);
  for (auto& b : data) b = static_cast<std::uint8_t>(r() % 16 + 'a');
  std::copy(data.begin() + kPieceBytes - 3000, data.begin() + kPieceBytes, data.begin() + kPieceBytes);
  const std::vector<Lh5Bits> pieces = {Lh5CompressPiece(data, 0, 1), Lh5CompressPiece(data, 1, 1)};
  const Bytes stream = JoinPieces(pieces);
  const std::uint64_t second = pieces[0].bits;
  const std::size_t secondSize = data.size() - kPieceBytes;
  const std::uint8_t* at = data.data() + kPieceBytes;
  EXPECT_TRUE(Lh5PieceDecodesTo(stream.data(), stream.size(), 0, pieces[0].bits, data.data(), kPieceBytes, 0));
  EXPECT_TRUE(Lh5PieceDecodesTo(stream.data(), stream.size(), second, pieces[1].bits, at, secondSize, kWindowSize));
  // Bits that are not exactly the piece's.
  EXPECT_FALSE(Lh5PieceDecodesTo(stream.data(), stream.size(), second, pieces[1].bits - 1, at, secondSize,
                                 kWindowSize));
  EXPECT_FALSE(Lh5PieceDecodesTo(stream.data(), stream.size(), 0, pieces[0].bits + 1, data.data(), kPieceBytes, 0));
  // Another history than the one the piece was compressed after.
  Bytes otherHistory = data;
  otherHistory[kPieceBytes - 2000] ^= 0x20;
  EXPECT_FALSE(Lh5PieceDecodesTo(stream.data(), stream.size(), second, pieces[1].bits,
                                 otherHistory.data() + kPieceBytes, secondSize, kWindowSize));
  // A damaged byte in the second piece.
  Bytes damaged = stream;
  damaged[damaged.size() - 100] ^= 0x10;
  EXPECT_FALSE(Lh5PieceDecodesTo(damaged.data(), damaged.size(), second, pieces[1].bits, at, secondSize,
                                 kWindowSize));
}

}  // namespace
}  // namespace qkyt::tools
