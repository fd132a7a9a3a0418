// The compressor's streams judged by a strict reading of the -lh5- format:
// every code must be a complete prefix code of at most 16 bits, every count
// field within its code, every block count non-zero, every match inside the
// data produced so far, and the stream must reproduce the input exactly.
#include "codec/lh5_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>
#include <string>

#include "codec/lh5_huffman.h"
#include "codec/lh5_match.h"
#include "codec/lh5_parse.h"

namespace qkyt::tools {
namespace {

// An independent decoder for the tests: Expand walks the blocks, reads three codes for each and
// replays literals and matches. A broken rule throws std::runtime_error, which the tests turn into
// a failure. The reader keeps a reference to the stream, so the vector must outlive it, and a
// reader serves one Expand because its bit position never goes back.
class StrictReader {
 public:
  explicit StrictReader(const std::vector<std::uint8_t>& s) : stream_(s) {}

  // Bits come from the top of each byte down, and the first one read becomes the highest of the
  // result. Take(0) reads nothing and returns 0, which offset class 1 relies on.
  std::uint32_t Take(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit_ >= stream_.size() * 8) throw std::runtime_error("read past the end of the stream");
      v = (v << 1) | ((stream_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
      ++bit_;
    }
    return v;
  }
  std::size_t BitsLeft() const { return stream_.size() * 8 - bit_; }

  // Either `single` is set and `lengths` stays empty, or `single` is -1 and Prepare has filled
  // `count` and `order` from `lengths`.
  struct Code {
    std::vector<std::uint8_t> lengths;
    int single = -1;  // the one-symbol code's symbol
    std::array<int, 17> count{};
    std::vector<int> order;  // symbols by code length, then symbol order
  };

  // Needs lengths of at most 16, since they index the 17 counters; the callers run CheckComplete
  // first for that reason. count[0] collects the unused symbols and is not read in decoding.
  static void Prepare(Code& c) {
    for (auto l : c.lengths) ++c.count[l];
    for (int len = 1; len <= 16; ++len)
      for (std::size_t s = 0; s < c.lengths.size(); ++s)
        if (c.lengths[s] == len) c.order.push_back(static_cast<int>(s));
  }

  // A one-symbol code takes no bits. Otherwise `first` is the lowest code of the current length
  // and `index` the place in `order` of its symbol. With lengths {2, 1, 2}, order is 1, 0, 2; for
  // bits 11 the first bit gives 1 - 0, not below count 1, so first becomes 2 and index 1; the
  // second gives 3 - 2 = 1, below count 2, so the result is order[2], symbol 2.
  int Decode(const Code& c) {
    if (c.single >= 0) return c.single;
    // Canonical decoding, one bit at a time.
    std::uint32_t code = 0, first = 0;
    std::size_t index = 0;
    for (int len = 1; len <= 16; ++len) {
      code |= Take(1);
      if (code - first < static_cast<std::uint32_t>(c.count[len])) return c.order[index + (code - first)];
      index += c.count[len];
      first = (first + c.count[len]) << 1;
      code <<= 1;
    }
    throw std::runtime_error("no code matches");
  }

  // Sums the share of the code space each length takes, in units of 1/65536: lengths 1, 2, 2 give
  // 32768 + 16384 + 16384 = 65536. A lone symbol of length 1 gives only 32768 and is refused, as
  // are lengths that are all zero, so those cases have to use the one-symbol form.
  static void CheckComplete(const std::vector<std::uint8_t>& lengths) {
    std::uint64_t kraft = 0;
    for (auto l : lengths) {
      if (l > 16) throw std::runtime_error("code longer than 16 bits");
      if (l) kraft += std::uint64_t{1} << (16 - l);
    }
    if (kraft != (1u << 16)) throw std::runtime_error("incomplete or over-full code");
  }

  // Reads the code-length code or the offset code: a count of `width` bits, then that many
  // lengths. A count of 0 means one symbol follows in place of lengths. Symbols past the count
  // keep length 0.
  Code SmallCode(int nn, int width, int special) {
    Code c;
    const int n = static_cast<int>(Take(width));
    if (n == 0) {
      c.single = static_cast<int>(Take(width));
      if (c.single >= nn) throw std::runtime_error("one-symbol code out of range");
      return c;
    }
    if (n > nn) throw std::runtime_error("small code count too large");
    c.lengths.assign(nn, 0);
    for (int i = 0; i < n;) {
      // Three bits hold lengths 0 to 6; 7 goes on with a 1 for each step more and a closing 0, so
      // 111 110 is 9 and 111 0 is 7.
      int len = static_cast<int>(Take(3));
      if (len == 7)
        while (Take(1) == 1) ++len;
      if (len > 16) throw std::runtime_error("small length above 16");
      c.lengths[i++] = static_cast<std::uint8_t>(len);
      // Once `special` lengths are read, two bits tell how many zero lengths (0 to 3) come next.
      // The offset code passes -1, which i never equals, so it has no such field.
      if (i == special) {
        const int z = static_cast<int>(Take(2));
        if (i + z > nn) throw std::runtime_error("zero run past the code");
        i += z;
      }
    }
    CheckComplete(c.lengths);
    Prepare(c);
    return c;
  }

  // The literal and length code's own lengths are coded with `pt`, so that code must be read
  // first. The one-symbol form returns early and leaves longestLiteral_ as it was.
  Code LiteralCode(const Code& pt) {
    Code c;
    const int n = static_cast<int>(Take(9));
    if (n == 0) {
      c.single = static_cast<int>(Take(9));
      if (c.single >= kLiteralSymbols) throw std::runtime_error("one-symbol literal out of range");
      return c;
    }
    if (n > kLiteralSymbols) throw std::runtime_error("literal count too large");
    c.lengths.assign(kLiteralSymbols, 0);
    for (int i = 0; i < n;) {
      const int s = Decode(pt);
      // Symbols 0, 1 and 2 stand for runs of 1, 3 to 18 and 20 to 531 zero lengths; from 3 up the
      // symbol is a length plus 2. A run of 19 takes more than one symbol, such as 18 and 1.
      int zeros = s == 0 ? 1 : s == 1 ? static_cast<int>(Take(4)) + 3 : s == 2 ? static_cast<int>(Take(9)) + 20 : 0;
      if (s >= 3) {
        c.lengths[i++] = static_cast<std::uint8_t>(s - 2);
      } else {
        if (i + zeros > n) throw std::runtime_error("zero run past the count");
        i += zeros;
      }
    }
    CheckComplete(c.lengths);
    Prepare(c);
    for (auto l : c.lengths) longestLiteral_ = std::max<int>(longestLiteral_, l);
    return c;
  }

  // The longest literal-or-length code of any block read so far.
  int LongestLiteralCode() const { return longestLiteral_; }

  // `size` is the number of bytes expected, since the loop has no end mark in the stream to go by.
  // For size 0 no block is read.
  std::vector<std::uint8_t> Expand(std::size_t size, int* blocks) {
    std::vector<std::uint8_t> out;
    *blocks = 0;
    while (out.size() < size) {
      const std::uint32_t count = Take(16);
      if (count == 0) throw std::runtime_error("block code count of 0");
      ++*blocks;
      const Code pt = SmallCode(kCodeLengthSymbols, 5, 3);
      const Code lit = LiteralCode(pt);
      // Present even in a block without matches. With no offset used, all lengths would be zero
      // and fail CheckComplete, so such a block must carry the one-symbol form.
      const Code off = SmallCode(kOffsetClasses, 4, -1);
      for (std::uint32_t k = 0; k < count; ++k) {
        // The last block's count must end exactly with the data: a code left over after `size`
        // bytes is an error here, while a final match that overshoots is caught after the loop.
        if (out.size() >= size) throw std::runtime_error("codes beyond the expanded size");
        const int c = Decode(lit);
        if (c < 256) {
          out.push_back(static_cast<std::uint8_t>(c));
          continue;
        }
        const int cls = Decode(off);
        // Class 0 is offset 0; class k covers 2^(k-1) to 2^k - 1 with k - 1 extra bits. Class 4
        // with extra bits 101 is 8 + 5 = 13, a distance of 14, as offsets are stored one below the
        // distance.
        const std::uint32_t offset = cls == 0 ? 0 : (1u << (cls - 1)) + Take(cls - 1);
        if (offset + 1 > out.size()) throw std::runtime_error("match before the start");
        const std::size_t from = out.size() - offset - 1;
        // Symbol 256 is a match of 3 bytes. The copy goes byte by byte because a match may overlap
        // its own output: offset 0 repeats the last byte.
        for (int i = 0; i < c - 253; ++i) out.push_back(out[from + i]);
      }
    }
    if (out.size() != size) throw std::runtime_error("match beyond the expanded size");
    // Up to seven bits of padding may remain; their values are not checked.
    if (BitsLeft() >= 8) throw std::runtime_error("whole bytes left after the last code");
    return out;
  }

 private:
  const std::vector<std::uint8_t>& stream_;
  std::size_t bit_ = 0;
  int longestLiteral_ = 0;
};

// The seed is fixed and mt19937's sequence is set by the standard, so each run tests the same
// bytes.
std::vector<std::uint8_t> Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// The modulus must match the number of words. Whole words are appended past n and the last one is
// cut, so the size is exact.
std::vector<std::uint8_t> Text(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"the ", "archive ", "subfile ", "header ", "of ", "window ", "match ",
                                "code\n", "length ", "and ", "block ", "a ", "Huffman ", "table, "};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v;
  while (v.size() < n) {
    const std::string w = words[rng() % 14];
    v.insert(v.end(), w.begin(), w.end());
  }
  v.resize(n);
  return v;
}

struct Case {
  std::string name;
  std::vector<std::uint8_t> data;
};

std::vector<Case> Cases() {
  std::vector<Case> c;
  c.push_back({"one byte", {0x41}});
  c.push_back({"two different bytes", {0, 255}});
  c.push_back({"three equal bytes", {7, 7, 7}});
  // Sizes just below, at and above the 8192-byte window, and one byte over two windows.
  for (std::size_t n : {8191u, 8192u, 8193u, 16385u}) c.push_back({"text " + std::to_string(n), Text(n, n)});
  c.push_back({"random 20000", Random(20000, 1)});
  c.push_back({"all zero 300000", std::vector<std::uint8_t>(300000, 0)});
  // The one case longer than kPieceBytes (524288), so Lh5Compress has to join two pieces, the
  // second starting at whatever bit the first ends on.
  c.push_back({"multi-block text 600000", Text(600000, 9)});
  // A random 8192-byte run repeated: the only matches are a whole window back.
  std::vector<std::uint8_t> far = Random(8192, 2);
  std::vector<std::uint8_t> twice = far;
  twice.insert(twice.end(), far.begin(), far.end());
  c.push_back({"match of distance 8192", twice});
  // Random, then text, then random: blocks of very different statistics.
  std::vector<std::uint8_t> mixed = Random(70000, 3);
  const auto t = Text(200000, 4);
  mixed.insert(mixed.end(), t.begin(), t.end());
  const auto r = Random(70000, 5);
  mixed.insert(mixed.end(), r.begin(), r.end());
  c.push_back({"random text random", mixed});
  // Every byte value once, then each of them repeated 300 times.
  std::vector<std::uint8_t> runs;
  for (int b = 0; b < 256; ++b) runs.push_back(static_cast<std::uint8_t>(b));
  for (int b = 0; b < 256; ++b) runs.insert(runs.end(), 300, static_cast<std::uint8_t>(b));
  c.push_back({"byte runs", runs});
  // No matches and every literal equally long: a one-symbol code-length code.
  std::vector<std::uint8_t> every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<std::uint8_t>(b));
  c.push_back({"every byte once", every});
  return c;
}

// One block whose literal k appears Fibonacci(k) times (22 literals, 46367
// codes): an unlimited Huffman code of it would be 21 bits deep.
std::vector<Lh5Token> SkewedTokens() {
  std::vector<Lh5Token> tokens;
  std::uint32_t a = 1, b = 1;
  for (int k = 0; k < 22; ++k) {
    // Multiples of 11 up to 231 keep the 22 literals distinct within a byte.
    tokens.insert(tokens.end(), a, LiteralToken(static_cast<std::uint8_t>(k * 11)));
    const std::uint32_t n = a + b;
    a = b;
    b = n;
  }
  std::mt19937 rng(3);
  std::shuffle(tokens.begin(), tokens.end(), rng);
  return tokens;
}

TEST(WriteBlocks, SkewedStatisticsGiveCodesOfExactly16Bits) {
  const auto tokens = SkewedTokens();
  // The single end given here bypasses SplitBlocks, which might divide the tokens and flatten the
  // statistics. Each token is a literal, so the expanded size equals the token count.
  const auto stream = WriteBlocks(tokens, {tokens.size()});
  StrictReader reader(stream);
  int blocks = 0;
  std::vector<std::uint8_t> back;
  try {
    back = reader.Expand(tokens.size(), &blocks);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  EXPECT_TRUE(back == Unparse(tokens));
  EXPECT_EQ(blocks, 1);
  // Reaching exactly 16 shows that the length limit came into play and that its full range was
  // used.
  EXPECT_EQ(reader.LongestLiteralCode(), 16);
}

TEST(Lh5Compress, EmptyInputGivesEmptyStream) { EXPECT_TRUE(Lh5Compress({}).empty()); }

TEST(Lh5Compress, StreamsFollowTheFormatAndReproduceTheInput) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> stream = Lh5Compress(c.data);
    StrictReader reader(stream);
    int blocks = 0;
    std::vector<std::uint8_t> back;
    try {
      back = reader.Expand(c.data.size(), &blocks);
    } catch (const std::exception& e) {
      // FAIL returns from the test, so the cases after a broken one are not tried.
      FAIL() << e.what();
    }
    EXPECT_TRUE(back == c.data);
  }
}

TEST(Lh5Compress, SizesAreSensible) {
  // Random bytes grow by at most the block headers; repetition shrinks.
  const auto random = Random(100000, 7);
  EXPECT_LT(Lh5Compress(random).size(), random.size() + random.size() / 100);
  EXPECT_LT(Lh5Compress(std::vector<std::uint8_t>(100000, 'x')).size(), 200u);
  const auto text = Text(100000, 8);
  EXPECT_LT(Lh5Compress(text).size(), text.size() / 3);
}

TEST(Lh5Compress, LongInputsUseSeveralBlocksOfAtMost65535Codes) {
  const auto data = Random(300000, 11);
  const auto tokens = Lh5Parse(data);
  const auto ends = SplitBlocks(tokens);
  // Random bytes yield almost only literals, so about 300000 codes at no more than 65535 per block
  // need at least five blocks.
  ASSERT_GE(ends.size(), 5u);
  std::size_t start = 0;
  for (std::size_t end : ends) {
    EXPECT_GT(end, start);
    EXPECT_LE(end - start, kMaxBlockCodes);
    start = end;
  }
  EXPECT_EQ(start, tokens.size());
}

TEST(Lh5Parse, MatchesStayInTheWindowAndReproduceTheInput) {
  const auto data = Text(50000, 12);
  const auto tokens = Lh5Parse(data);
  for (const Lh5Token& t : tokens) {
    if (t.symbol >= 256) {
      // The offset is the distance less one, so staying below kWindowSize allows a distance of the
      // whole window.
      EXPECT_LT(t.offset, kWindowSize);
    }
  }
  EXPECT_TRUE(Unparse(tokens) == data);
}

TEST(PlanBlock, PredictsTheExactSizeOfTheWrittenBlock) {
  // The block splitter and the parsers trust these sizes.
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto tokens = Lh5Parse(c.data);
    std::size_t start = 0;
    for (std::size_t end : SplitBlocks(tokens)) {
      const BlockPlan plan = PlanBlock(StatsOf(tokens.data() + start, end - start));
      // A new sink for each block makes its bit count that block's size alone.
      BitSink sink;
      WriteBlock(sink, plan, tokens.data() + start, end - start);
      EXPECT_EQ(BitCount(sink), plan.totalBits);
      start = end;
    }
  }
}

TEST(PlanBlock, BlockBitsIsTheUnrefinedPlansSize) {
  // The block splitter measures its candidates with BlockBits: every
  // stretch of every case, block-sized and smaller (single symbols, few
  // literals, runs of unused lengths of every size).
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto tokens = Lh5Parse(c.data);
    for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{300}, std::size_t{2048},
                              kMaxBlockCodes}) {
      // Starts lie 3 * count + 1 tokens apart, 6145 for a count of 2048, and the last stretch is
      // cut to the tokens left.
      for (std::size_t start = 0; start < tokens.size(); start += count * 3 + 1) {
        const BlockStats stats = StatsOf(tokens.data() + start, std::min(count, tokens.size() - start));
        EXPECT_EQ(BlockBits(stats), PlanBlock(stats, false).totalBits) << "at " << start << ", " << count;
      }
    }
  }
}

TEST(FindAllMatches, FindsTheNearestDistanceOfEveryLength) {
  // Against a brute-force search on data with many repeats at every distance.
  std::mt19937 rng(13);
  std::vector<std::uint8_t> data(30000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Three bytes in four copy one from 1 to 9000 positions back, so some repeats lie beyond the
    // window and must not be reported. The rest are 0, 1 or 2, which makes short chance matches
    // common.
    data[i] = i > 40 && rng() % 4 != 0 ? data[i - 1 - rng() % (i > 9000 ? 9000 : i - 1)] : static_cast<std::uint8_t>(rng() % 3);
  }
  // The depth limit far exceeds the 8192 distances of the window, so that no search stops early
  // and misses a match the brute force finds.
  MatchFinder finder = MakeMatchFinder(data, 1 << 20);
  const MatchTable table = FindAllMatches(finder, 0, data.size(), kMaxMatch);
  for (std::size_t pos = 0; pos < data.size(); pos += 7) {
    // Brute force: for each length, the nearest distance reaching it.
    std::vector<int> nearest(kMaxMatch + 1, 0);
    const std::size_t limit = std::min<std::size_t>(kMaxMatch, data.size() - pos);
    for (std::size_t d = 1; d <= std::min<std::size_t>(pos, kWindowSize); ++d) {
      std::size_t n = 0;
      while (n < limit && data[pos - d + n] == data[pos + n]) ++n;
      // Distances are tried in rising order, so the first to reach a length is the nearest and
      // later ones leave it alone.
      for (std::size_t l = kMinMatch; l <= n; ++l)
        if (nearest[l] == 0) nearest[l] = static_cast<int>(d);
    }
    const MatchSpan span = MatchesAt(table, pos);
    int longest = 0;
    for (const Match* m = span.begin; m != span.end; ++m) {
      ASSERT_GT(m->length, longest) << "at " << pos;
      // Matches come with strictly growing lengths, and each answers for the lengths above the
      // previous one. After a match of length 4, one of length 10 must have the nearest distance
      // for each of 5 to 10.
      for (int l = longest + 1; l <= m->length; ++l) {
        if (l >= kMinMatch) {
          ASSERT_EQ(m->distance, nearest[l]) << "length " << l << " at " << pos;
        }
      }
      longest = m->length;
    }
    // The loop above checks only lengths the table reports; this catches a longer match it lacks.
    // A distance that reaches a length also reaches the shorter ones, so the non-zero entries run
    // without a gap from kMinMatch and their number gives the longest.
    const int bruteLongest = static_cast<int>(
        std::count_if(nearest.begin() + kMinMatch, nearest.end(), [](int d) { return d != 0; }));
    ASSERT_EQ(longest < kMinMatch ? 0 : longest - kMinMatch + 1, bruteLongest) << "at " << pos;
  }
}

TEST(HuffmanLengths, LimitsSkewedFrequenciesTo16BitsAndStaysComplete) {
  // Fibonacci frequencies make an unlimited Huffman code about 25 deep.
  std::vector<std::uint32_t> freq(30);
  std::uint32_t a = 1, b = 1;
  for (auto& f : freq) {
    f = a;
    const std::uint32_t n = a + b;
    a = b;
    b = n;
  }
  const auto lengths = HuffmanLengths(freq, 16);
  std::uint64_t kraft = 0;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    ASSERT_GE(lengths[s], 1);
    ASSERT_LE(lengths[s], 16);
    kraft += std::uint64_t{1} << (16 - lengths[s]);
    // The frequencies never fall from one symbol to the next, so the lengths must never rise.
    if (s > 0) {
      EXPECT_LE(lengths[s], lengths[s - 1]) << "a more frequent symbol got a longer code";
    }
  }
  EXPECT_EQ(kraft, 1u << 16);
}

// All lengths stay 0, so a caller has to recognise this case and write the symbol itself, the form
// the reader takes when a count is 0.
TEST(HuffmanLengths, OneUsedSymbolLeavesAOneSymbolCode) {
  std::vector<std::uint32_t> freq(14, 0);
  freq[5] = 9;
  for (auto l : HuffmanLengths(freq, 16)) EXPECT_EQ(l, 0);
}

// Symbols 1, 4 and 5 of length 2 get 00, 01 and 10; the next code, 11, gains a zero to become 110
// for symbol 0, then 111 for symbol 3. The unused symbol 2 gets 0.
TEST(CanonicalCodes, ShorterCodesFirstThenSymbolOrder) {
  const std::vector<std::uint8_t> lengths{3, 2, 0, 3, 2, 2};
  const std::vector<std::uint16_t> expect{0b110, 0b00, 0, 0b111, 0b01, 0b10};
  EXPECT_EQ(CanonicalCodes(lengths), expect);
}

}  // namespace
}  // namespace qkyt::tools
