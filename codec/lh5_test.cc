#include "codec/lh5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "tests/support/lh5_reference.h"
#include "tests/support/lh5_refusal.h"
#include "tests/support/lzh_reader.h"
#include "tests/support/lzh_writer.h"
#include "tests/support/run_binary.h"

namespace qkyt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The decoder fed from a vector: `supplied` is what the supply delivers (a
// read fails after it), `stored` the stream's byte count.

struct VectorSupply {
  const Bytes* bytes = nullptr;
  std::size_t next = 0;
  std::size_t asked = 0;  // bytes asked for in all
};

std::size_t ReadFromVector(void* context, std::uint8_t* out, std::size_t n) {
  auto& s = *static_cast<VectorSupply*>(context);
  s.asked += n;
  const std::size_t k = std::min(n, s.bytes->size() - s.next);
  std::copy_n(s.bytes->begin() + static_cast<long>(s.next), k, out);
  s.next += k;
  return k;
}

struct Decoded {
  Bytes bytes;
  Lh5Status status = Lh5Status::kOk;
  Lh5Refusal refusal;     // the decoder's reason for a failure
  bool badTable = false;  // any failure
  std::size_t asked = 0;
  std::vector<std::size_t> runs;  // the sizes of the runs handed on
};

Decoded Decode(const Bytes& supplied, std::uint32_t size, std::optional<std::uint32_t> stored = {}) {
  static auto decoder = std::make_unique<Lh5Decoder>();
  VectorSupply supply;
  supply.bytes = &supplied;
  Lh5Input input;
  input.read = ReadFromVector;
  input.context = &supply;
  input.bytes = stored.value_or(static_cast<std::uint32_t>(supplied.size()));
  decoder->Start(input, size);
  Decoded out;
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    out.status = decoder->Fill(run, count);
    if (out.status != Lh5Status::kOk || count == 0) break;
    out.bytes.insert(out.bytes.end(), run, run + count);
    out.runs.push_back(count);
  }
  out.badTable = out.status != Lh5Status::kOk;
  out.refusal = decoder->Refusal();
  out.asked = supply.asked;
  return out;
}

// The fast decoder and the reference agree: the same status, the same bytes
// when it succeeds, and on a failure nothing that the reference did not
// produce before it.
void ExpectAgreement(const Bytes& supplied, std::uint32_t size, std::uint32_t stored) {
  const Decoded fast = Decode(supplied, size, stored);
  const testing::ReferenceResult ref = testing::ReferenceLh5Decode(supplied, stored, size);
  ASSERT_EQ(static_cast<int>(fast.status), static_cast<int>(ref.status));
  if (ref.status == Lh5Status::kOk) {
    ASSERT_EQ(fast.bytes.size(), size);
    ASSERT_TRUE(fast.bytes == ref.bytes);
  } else {
    ASSERT_LE(fast.bytes.size(), ref.bytes.size());
    ASSERT_TRUE(std::equal(fast.bytes.begin(), fast.bytes.end(), ref.bytes.begin()));
  }
}

// ---------------------------------------------------------------------------
// A small writer of hand-made LH5 blocks, so that each rule of the format can
// be shown with a stream that uses exactly that rule.

class BitWriter {
 public:
  void Put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      acc_ = static_cast<std::uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++fill_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        fill_ = 0;
      }
    }
  }
  Bytes Finish() {
    Bytes out = out_;
    if (fill_ != 0) out.push_back(static_cast<std::uint8_t>(acc_ << (8 - fill_)));
    return out;
  }

 private:
  Bytes out_;
  std::uint8_t acc_ = 0;
  unsigned fill_ = 0;
};

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::vector<std::uint32_t> CanonicalCodes(const Bytes& len) {
  std::vector<std::uint32_t> code(len.size());
  std::uint32_t next = 0;
  for (unsigned l = 1; l <= 16; ++l) {
    for (std::size_t s = 0; s < len.size(); ++s) {
      if (len[s] == l) code[s] = next++;
    }
    next <<= 1;
  }
  return code;
}

// One block's three codes. An empty length list sends the code in its
// one-symbol form (a count of 0 and the symbol `single`).
struct Block {
  unsigned count = 0;
  Bytes lengthLen;  // 19 lengths of the code-length code
  unsigned lengthSingle = 0;
  Bytes codeLen;  // 510 literal-or-length lengths
  unsigned codeSingle = 0;
  Bytes offsetLen;  // 14 lengths of the offset code
  unsigned offsetSingle = 0;
};

void PutSmallLengths(BitWriter& w, const Bytes& len, unsigned width, int special, unsigned single) {
  if (len.empty()) {
    w.Put(0, width);
    w.Put(single, width);
    return;
  }
  std::size_t n = len.size();
  while (n > 0 && len[n - 1] == 0) --n;
  w.Put(static_cast<std::uint32_t>(n), width);
  for (std::size_t i = 0; i < n;) {
    const unsigned l = len[i++];
    if (l < 7) {
      w.Put(l, 3);
    } else {
      w.Put(7, 3);
      for (unsigned k = 7; k < l; ++k) w.Put(1, 1);
      w.Put(0, 1);
    }
    if (static_cast<int>(i) == special) {
      unsigned z = 0;
      while (z < 3 && i + z < n && len[i + z] == 0) ++z;
      w.Put(z, 2);
      i += z;
    }
  }
}

void PutSymbol(BitWriter& w, const Bytes& len, unsigned symbol) {
  if (len.empty()) return;  // a one-symbol code sends no bits
  ASSERT_NE(len[symbol], 0) << "symbol " << symbol << " has no code";
  // The codes of every length set seen, found by equality (an ordered map
  // of byte vectors trips a false GCC 12 warning in optimised builds).
  static std::vector<std::pair<Bytes, std::vector<std::uint32_t>>> codes;
  auto it = std::find_if(codes.begin(), codes.end(), [&len](const auto& c) { return c.first == len; });
  if (it == codes.end()) it = codes.insert(codes.end(), {len, CanonicalCodes(len)});
  w.Put(it->second[symbol], len[symbol]);
}

// The literal-or-length lengths through the code-length code: zero runs with
// symbols 2 (20..531) and 1 (3..18) where the code has them, else single
// zeros with symbol 0; a length l as symbol l + 2.
void PutCodeLengths(BitWriter& w, const Block& b) {
  if (b.codeLen.empty()) {
    w.Put(0, 9);
    w.Put(b.codeSingle, 9);
    return;
  }
  std::size_t n = b.codeLen.size();
  while (n > 0 && b.codeLen[n - 1] == 0) --n;
  w.Put(static_cast<std::uint32_t>(n), 9);
  const Bytes& t = b.lengthLen;
  auto has = [&t](unsigned s) { return t.empty() || t[s] != 0; };
  for (std::size_t i = 0; i < n;) {
    if (b.codeLen[i] != 0) {
      PutSymbol(w, t, b.codeLen[i++] + 2u);
      continue;
    }
    std::size_t run = 0;
    while (i + run < n && b.codeLen[i + run] == 0) ++run;
    if (run >= 20 && has(2)) {
      run = std::min<std::size_t>(run, 531);
      PutSymbol(w, t, 2);
      w.Put(static_cast<std::uint32_t>(run - 20), 9);
    } else if (run >= 3 && has(1)) {
      run = std::min<std::size_t>(run, 18);
      PutSymbol(w, t, 1);
      w.Put(static_cast<std::uint32_t>(run - 3), 4);
    } else {
      run = 1;
      PutSymbol(w, t, 0);
    }
    i += run;
  }
}

void PutBlockHeader(BitWriter& w, const Block& b) {
  w.Put(b.count, 16);
  PutSmallLengths(w, b.lengthLen, 5, 3, b.lengthSingle);
  PutCodeLengths(w, b);
  PutSmallLengths(w, b.offsetLen, 4, -1, b.offsetSingle);
}

void PutLiteral(BitWriter& w, const Block& b, unsigned byte) { PutSymbol(w, b.codeLen, byte); }

void PutMatch(BitWriter& w, const Block& b, unsigned length, unsigned offset) {
  PutSymbol(w, b.codeLen, length + 253);
  unsigned cls = 0;
  while (cls < 14 && (offset >> cls) != 0) ++cls;
  PutSymbol(w, b.offsetLen, cls);
  if (cls >= 2) w.Put(offset - (1u << (cls - 1)), cls - 1);
}

// The expected output of literals and matches, built the plain way; bytes
// before the start read as blanks.
struct Model {
  Bytes out;
  void Literal(std::uint8_t b) { out.push_back(b); }
  void Match(unsigned length, unsigned offset) {
    for (unsigned i = 0; i < length; ++i) {
      const std::size_t back = offset + 1;
      out.push_back(out.size() >= back ? out[out.size() - back] : ' ');
    }
  }
};

// The code-length code that the writer needs for any literal-or-length
// lengths up to 16: zero runs and every length, 5 bits each would be too
// many (19 symbols), so symbols 0..12 get 4 bits and 13..18 get 5 bits.
Bytes FullLengthCode() {
  Bytes t(19, 0);
  // 13 x 2^-4 + 6 x 2^-5 = 13/16 + 6/32 = 1.
  for (int s = 0; s < 13; ++s) t[s] = 4;
  for (int s = 13; s < 19; ++s) t[s] = 5;
  return t;
}

// A literal-or-length code in which the given symbols get the given lengths.
Bytes CodeLengths(const std::map<unsigned, unsigned>& lengths, std::size_t symbols = 510) {
  Bytes len(symbols, 0);
  for (auto [s, l] : lengths) len[s] = static_cast<std::uint8_t>(l);
  return len;
}

std::uint32_t Crc32(const Bytes& b) { return Crc32Of(b.data(), b.size()); }

// ---------------------------------------------------------------------------
// Hand-made blocks.

// A stream and the bytes it must expand to.
struct Made {
  Bytes stream;
  Bytes want;
};

void ExpectDecodes(const Made& m) {
  const Decoded d = Decode(m.stream, static_cast<std::uint32_t>(m.want.size()));
  ASSERT_FALSE(d.badTable);
  ASSERT_EQ(d.bytes.size(), m.want.size());
  EXPECT_EQ(d.bytes, m.want);
  const testing::ReferenceResult ref =
      testing::ReferenceLh5Decode(m.stream, static_cast<std::uint32_t>(m.stream.size()),
                                  static_cast<std::uint32_t>(m.want.size()));
  EXPECT_EQ(ref.status, Lh5Status::kOk);
  EXPECT_TRUE(ref.bytes == m.want) << "the reference decoder disagrees";
}

Made MakeOneLiteral() {
  Block b;
  b.count = 20000;
  b.codeSingle = 'x';
  BitWriter w;
  PutBlockHeader(w, b);
  return {w.Finish(), Bytes(20000, 'x')};
}

TEST(Lh5Blocks, OneLiteralCodeRepeatsItsByteWithoutBits) { ExpectDecodes(MakeOneLiteral()); }

Made MakeBlockCountZero() {
  Block first;
  first.count = 0;
  first.codeSingle = 'a';
  Block second;
  second.count = 9;
  second.codeSingle = 'b';
  BitWriter w;
  PutBlockHeader(w, first);
  PutBlockHeader(w, second);  // read only after 65536 codes of the first
  Bytes want(65536, 'a');
  want.insert(want.end(), 9, 'b');
  return {w.Finish(), want};
}

TEST(Lh5Blocks, BlockCountZeroMeans65536Codes) { ExpectDecodes(MakeBlockCountZero()); }

// A block with two literals, four match lengths (3, 8, 47, 256) and four
// offset classes (0, 1, 2, 13), all codes of 2 or 3 bits.
Block SmallBlock(unsigned count) {
  Block b;
  b.count = count;
  b.lengthLen = FullLengthCode();
  b.codeLen = CodeLengths({{'a', 2}, {'b', 2}, {256, 3}, {256 + 5, 3}, {509, 3}, {300, 3}});
  b.offsetLen = CodeLengths({{0, 2}, {1, 2}, {2, 2}, {13, 2}}, 14);
  return b;
}

Made MakeEveryOffsetForm() {
  const Block b = SmallBlock(9 + 32);
  BitWriter w;
  PutBlockHeader(w, b);
  Model m;
  PutLiteral(w, b, 'a');
  m.Literal('a');
  PutLiteral(w, b, 'b');
  m.Literal('b');
  PutMatch(w, b, 3, 0);  // class 0: the previous byte, three times
  m.Match(3, 0);
  PutMatch(w, b, 3, 1);  // class 1: two bytes back
  m.Match(3, 1);
  PutMatch(w, b, 8, 2);  // class 2, offset 2: overlapping copy
  m.Match(8, 2);
  PutLiteral(w, b, 'a');
  m.Literal('a');
  PutMatch(w, b, 256, 3);  // class 2, offset 3, the longest match
  m.Match(256, 3);
  for (int i = 0; i < 32; ++i) {  // 8192 more bytes, so that every offset has bytes behind it
    PutMatch(w, b, 256, 3);
    m.Match(256, 3);
  }
  PutMatch(w, b, 300 - 253, 5000);  // class 13: far back
  m.Match(300 - 253, 5000);
  PutMatch(w, b, 3, 8191);  // the farthest offset
  m.Match(3, 8191);
  return {w.Finish(), m.out};
}

TEST(Lh5Blocks, MatchesOfEveryOffsetFormAgreeWithThePlainExpansion) { ExpectDecodes(MakeEveryOffsetForm()); }

// `literals` literals, then a 256-byte match that straddles the point they
// end at, then matches reaching back across it.
Made MakeLiteralsThenMatches(unsigned literals) {
  const Block b = SmallBlock(literals + 3);
  BitWriter w;
  PutBlockHeader(w, b);
  Model m;
  for (unsigned i = 0; i < literals; ++i) {
    const std::uint8_t c = (i * 7 % 3 == 0) ? 'a' : 'b';
    PutLiteral(w, b, c);
    m.Literal(c);
  }
  PutMatch(w, b, 256, 2);
  m.Match(256, 2);
  PutMatch(w, b, 256, 6000);
  m.Match(256, 6000);
  PutMatch(w, b, 8, 8191);
  m.Match(8, 8191);
  return {w.Finish(), m.out};
}

// The first match straddles the first run of 8192 bytes.
Made MakeMatchOverWindowEnd() { return MakeLiteralsThenMatches(8190); }

TEST(Lh5Blocks, MatchesReachingBackOverTheWholeWindowAgreeWithThePlainExpansion) {
  ExpectDecodes(MakeMatchOverWindowEnd());
}

// The first match straddles the end of the first 64 KiB block.
Made MakeMatchOverBlockEnd() { return MakeLiteralsThenMatches(65536 - 100); }

TEST(Lh5Blocks, MatchRunningOverTheBlockEndContinuesInTheNextRun) {
  const Made m = MakeMatchOverBlockEnd();
  ExpectDecodes(m);
  EXPECT_EQ(Decode(m.stream, static_cast<std::uint32_t>(m.want.size())).runs,
            (std::vector<std::size_t>{65536, m.want.size() - 65536}));
}

Made MakeLongCodes() {
  // Lengths 1, 2, ..., 15, 16, 16 for literal-or-length and 1, ..., 13, 13
  // for the offsets: most codes go past the 12- and 8-bit lookups.
  Block b;
  b.lengthLen = FullLengthCode();
  std::map<unsigned, unsigned> lit;
  for (unsigned l = 1; l <= 15; ++l) lit[l == 1 ? 'A' : 256 + 2 * l] = l;  // match lengths 7, 9, ... 33
  lit['B'] = 16;
  lit[509] = 16;
  b.codeLen = CodeLengths(lit);
  Bytes off(14, 0);
  for (unsigned c = 0; c < 13; ++c) off[c] = static_cast<std::uint8_t>(c + 1);
  off[13] = 13;
  b.offsetLen = off;

  BitWriter w;
  Model m;
  std::vector<std::pair<unsigned, unsigned>> matches;
  for (unsigned l = 2; l <= 15; ++l) {
    for (unsigned cls = 0; cls < 14; ++cls) {
      const unsigned offset = cls == 0 ? 0 : (1u << (cls - 1)) + (cls >= 2 ? 1 : 0);
      matches.push_back({256 + 2 * l - 253, offset});
    }
  }
  b.count = static_cast<unsigned>(2 + matches.size() + 1);
  PutBlockHeader(w, b);
  PutLiteral(w, b, 'A');
  m.Literal('A');
  PutLiteral(w, b, 'B');
  m.Literal('B');
  for (auto [length, offset] : matches) {
    PutMatch(w, b, length, offset);
    m.Match(length, offset);
  }
  PutMatch(w, b, 256, 12);
  m.Match(256, 12);
  return {w.Finish(), m.out};
}

TEST(Lh5Blocks, CodesLongerThanTheDirectLookupWalkTheTree) { ExpectDecodes(MakeLongCodes()); }

Made MakeDeepLengthCode() {
  // The code-length code itself with codes past its 8-bit lookup, and
  // lengths sent with all three zero-run forms and the 2-bit run after the
  // third code-length length.
  Block b;
  b.lengthLen = Bytes(19, 0);
  // 1..14 for symbols 0..13 leaves 2^-14 = 2^-15 + 2 x 2^-16 for 14..16;
  // 17 and 18 unused, so lengths above 14 cannot be sent: the literal code
  // uses only 1..12 (symbols 3..14).
  for (unsigned s = 0; s < 14; ++s) b.lengthLen[s] = static_cast<std::uint8_t>(s + 1);
  b.lengthLen[14] = 15;
  b.lengthLen[15] = 16;
  b.lengthLen[16] = 16;
  // Literal-or-length: 'a' 1, 'b' 2, 'c' 3, ..., then two of length 12.
  std::map<unsigned, unsigned> lit;
  const unsigned syms[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 400, 509};
  for (unsigned i = 0; i < 11; ++i) lit[syms[i]] = i + 1;
  lit[400] = 12;
  lit[509] = 12;
  b.codeLen = CodeLengths(lit);
  b.offsetSingle = 4;
  b.count = 13;
  BitWriter w;
  PutBlockHeader(w, b);
  Model m;
  for (unsigned i = 0; i < 11; ++i) {
    PutLiteral(w, b, syms[i]);
    m.Literal(static_cast<std::uint8_t>(syms[i]));
  }
  PutMatch(w, b, 400 - 253, 9);  // class 4 sent with no bits of its own
  m.Match(400 - 253, 9);
  PutMatch(w, b, 256, 15);
  m.Match(256, 15);
  return {w.Finish(), m.out};
}

TEST(Lh5Blocks, DeepCodeLengthCodeAndZeroRunsOfEveryForm) { ExpectDecodes(MakeDeepLengthCode()); }

Made MakeZeroRunAfterThird() {
  // A code-length code without lengths 1..3 (symbols 3..5): after the
  // third of its lengths, the 2-bit zero run of 3 passes over them.
  Block b;
  b.lengthLen = Bytes(19, 4);
  b.lengthLen[3] = b.lengthLen[4] = b.lengthLen[5] = 0;  // 16 symbols of 4 bits
  std::map<unsigned, unsigned> lit;
  for (unsigned s = 0; s < 16; ++s) lit[s * 16 + 3] = 4;  // 16 literals of 4 bits
  b.codeLen = CodeLengths(lit);
  b.offsetSingle = 0;
  b.count = 16;
  BitWriter w;
  PutBlockHeader(w, b);
  Model m;
  for (unsigned s = 16; s-- > 0;) {
    PutLiteral(w, b, s * 16 + 3);
    m.Literal(static_cast<std::uint8_t>(s * 16 + 3));
  }
  return {w.Finish(), m.out};
}

TEST(Lh5Blocks, ZeroRunAfterTheThirdCodeLengthLength) { ExpectDecodes(MakeZeroRunAfterThird()); }

TEST(Lh5Blocks, CodeWithLengthsButNoneNonZeroIsAcceptedWhileUnused) {
  // An offset code sent as three lengths of 0: it codes nothing, which is
  // harmless in a block of literals only.
  Block b;
  b.count = 3;
  b.lengthLen = FullLengthCode();
  b.codeLen = CodeLengths({{'a', 1}, {'b', 1}});
  BitWriter w;
  w.Put(b.count, 16);
  PutSmallLengths(w, b.lengthLen, 5, 3, 0);
  PutCodeLengths(w, b);
  w.Put(3, 4);
  w.Put(0, 9);  // three lengths of 0
  PutLiteral(w, b, 'a');
  PutLiteral(w, b, 'b');
  PutLiteral(w, b, 'a');
  ExpectDecodes({w.Finish(), Bytes{'a', 'b', 'a'}});
}

Made MakeMatchBeforeTheStart() {
  // A match reaching back past the first byte copies blanks.
  const Block b = SmallBlock(3);
  BitWriter w;
  PutBlockHeader(w, b);
  Model m;
  PutLiteral(w, b, 'a');
  m.Literal('a');
  PutMatch(w, b, 256, 5000);
  m.Match(256, 5000);
  PutMatch(w, b, 8, 2);
  m.Match(8, 2);
  return {w.Finish(), m.out};
}

// A stream of one match reaching 5000 bytes before its start.
Bytes MatchBeforeTheStartAlone() {
  const Block b = SmallBlock(1);
  BitWriter w;
  PutBlockHeader(w, b);
  PutMatch(w, b, 256, 5000);
  return w.Finish();
}

TEST(Lh5Blocks, WindowStartsBlankForEverySubfile) {
  // After a subfile of 'x', a match reaching before the start gives blanks:
  // after a short one, and after one of several runs, whose last bytes
  // the decoder moved into its window.
  for (const unsigned blocks : {1u, 3u}) {
    Block fill;
    fill.count = 30000;
    fill.codeSingle = 'x';
    BitWriter w1;
    for (unsigned i = 0; i < blocks; ++i) PutBlockHeader(w1, fill);
    const Decoded first = Decode(w1.Finish(), blocks * fill.count);
    ASSERT_EQ(first.bytes, Bytes(blocks * fill.count, 'x'));
    ASSERT_EQ(first.runs.size(), blocks == 1 ? 1u : 2u);
    EXPECT_EQ(Decode(MatchBeforeTheStartAlone(), 256).bytes, Bytes(256, ' ')) << blocks << " blocks of 'x'";
  }
}

TEST(Lh5Blocks, WindowStartsBlankAfterAStreamThatCarriedHistory) {
  const Bytes stream = MatchBeforeTheStartAlone();
  const Bytes history(8192, 'h');
  auto decoder = std::make_unique<Lh5Decoder>();
  const auto decode = [&](bool after) {
    VectorSupply supply;
    supply.bytes = &stream;
    Lh5Input input;
    input.read = ReadFromVector;
    input.context = &supply;
    input.bytes = static_cast<std::uint32_t>(stream.size());
    if (after) {
      decoder->StartAfter(input, 256, history.data(), history.size());
    } else {
      decoder->Start(input, 256);
    }
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(decoder->Fill(run, count), Lh5Status::kOk);
    return Bytes(run, run + count);
  };
  EXPECT_EQ(decode(true), Bytes(256, 'h'));
  EXPECT_EQ(decode(false), Bytes(256, ' '));
}

TEST(Lh5Blocks, DecodingStopsAtTheExpandedSizeMidMatch) {
  const Block b = SmallBlock(2);
  BitWriter w;
  PutBlockHeader(w, b);
  PutLiteral(w, b, 'a');
  PutMatch(w, b, 256, 0);
  const Decoded d = Decode(w.Finish(), 100);
  ASSERT_FALSE(d.badTable);
  EXPECT_EQ(d.bytes, Bytes(100, 'a'));
}

// ---------------------------------------------------------------------------
// The byte supply.

TEST(Lh5Supply, FailedReadGivesOnesAndBytesPastTheStreamGiveZeros) {
  // One byte delivered of a stream of three: 0x12, then 0xFF 0xFF for the
  // failed read, then zeros. As a block header: count 0x12FF, then a
  // code-length count of 31 (over 19): refused at once.
  const Decoded d = Decode(Bytes{0x12}, 10, 3);
  EXPECT_EQ(d.status, Lh5Status::kBadTable);
  EXPECT_EQ(d.refusal, (Lh5Refusal{Lh5Reason::kCountOverSymbols, Lh5Code::kCodeLength}));
  // The same stream delivered whole reads its third byte as given.
  const testing::ReferenceResult ref = testing::ReferenceLh5Decode(Bytes{0x12}, 3, 10);
  EXPECT_EQ(ref.status, Lh5Status::kBadTable);
}

TEST(Lh5Supply, AnEmptyStreamIsNeverAskedForBytes) {
  for (const std::uint32_t stored : {0u, 1u, 100u}) {
    const Decoded d = Decode(Bytes(100, 0x55), 0, stored);
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_EQ(d.status, Lh5Status::kOk);
    EXPECT_EQ(d.asked, 0u) << "stored " << stored;
  }
}

TEST(Lh5Supply, TheSupplyIsNeverAskedForMoreThanTheStreamHolds) {
  const Made m = MakeEveryOffsetForm();
  Bytes longer = m.stream;
  longer.resize(longer.size() + 5000, 0xAB);
  const Decoded d = Decode(longer, static_cast<std::uint32_t>(m.want.size()),
                           static_cast<std::uint32_t>(m.stream.size()));
  EXPECT_EQ(d.status, Lh5Status::kOk);
  EXPECT_EQ(d.bytes, m.want);
  EXPECT_LE(d.asked, m.stream.size());
}

TEST(Lh5Supply, AllZeroStreamOfNoBytesIsPastTheData) {
  // Zeros read as 65536 codes of one-symbol codes of byte 0, but the block
  // header alone needs 52 bits, more than the padding of a stream of no
  // bytes: damaged, not 70000 zeros.
  const Decoded d = Decode({}, 70000, 0);
  EXPECT_EQ(d.status, Lh5Status::kPastData);
  EXPECT_EQ(d.refusal, Lh5Refusal{Lh5Reason::kHeaderPastData});
  EXPECT_TRUE(d.bytes.empty());
  ExpectAgreement({}, 70000, 0);
}

TEST(Lh5Supply, AllZeroStreamWithItsBytesProducesZerosInBlocks) {
  // Three block headers of 52 bits each: 156 bits, within 16 bytes and
  // their 4 bytes of padding (160 bits), beyond 15 bytes and theirs (152).
  const Decoded d = Decode(Bytes(16, 0), 140000, 16);
  ASSERT_EQ(d.status, Lh5Status::kOk);
  EXPECT_EQ(d.refusal, Lh5Refusal{});
  EXPECT_EQ(d.bytes, Bytes(140000, 0));
  EXPECT_EQ(d.runs, (std::vector<std::size_t>{65536, 65536, 140000 - 2 * 65536}));
  const Decoded cut = Decode(Bytes(15, 0), 140000, 15);
  EXPECT_EQ(cut.status, Lh5Status::kPastData);
  EXPECT_EQ(cut.refusal, Lh5Refusal{Lh5Reason::kHeaderPastData});
  EXPECT_EQ(cut.runs, (std::vector<std::size_t>{65536, 65536}));
  ExpectAgreement(Bytes(16, 0), 140000, 16);
  ExpectAgreement(Bytes(15, 0), 140000, 15);
}

// ---------------------------------------------------------------------------
// Damaged streams: each is refused before anything is written outside the
// tables, by the check it was made for.

constexpr Lh5Refusal Refused(Lh5Reason reason, Lh5Code code = Lh5Code::kNone) { return {reason, code}; }

struct DamageCase {
  const char* what;
  std::function<Bytes()> stream;
  Lh5Refusal refusal;
  std::uint32_t size = 4;  // the expanded size declared
};

Bytes HeaderWith(const std::function<void(Block&)>& edit) {
  Block b = SmallBlock(4);
  edit(b);
  BitWriter w;
  PutBlockHeader(w, b);
  w.Put(0, 32);
  return w.Finish();
}

// A stream of raw fields (value, width), padded with zeros.
Bytes Fields(std::initializer_list<std::pair<std::uint32_t, unsigned>> fields) {
  BitWriter w;
  for (auto [v, n] : fields) w.Put(v, n);
  w.Put(0, 32);
  return w.Finish();
}

// The first two codes of a SmallBlock header, then raw fields (value,
// width) where the offset code belongs, padded with zeros.
Bytes OffsetFields(std::initializer_list<std::pair<std::uint32_t, unsigned>> fields) {
  const Block b = SmallBlock(4);
  BitWriter w;
  w.Put(b.count, 16);
  PutSmallLengths(w, b.lengthLen, 5, 3, 0);
  PutCodeLengths(w, b);
  for (auto [v, n] : fields) w.Put(v, n);
  w.Put(0, 32);
  return w.Finish();
}

// A block header of `count` codes and nothing after it: the codes are read
// from the zeros past the stream, each a one-bit code 0 of the block.
Bytes HeaderAlone(const std::map<unsigned, unsigned>& lengths, unsigned count) {
  Block b;
  b.count = count;
  b.lengthLen = FullLengthCode();
  b.codeLen = CodeLengths(lengths);
  b.offsetSingle = 0;
  BitWriter w;
  PutBlockHeader(w, b);
  return w.Finish();
}

TEST(Lh5Damage, EachDamageIsRefusedByItsOwnCheck) {
  using R = Lh5Reason;
  using C = Lh5Code;
  const std::vector<DamageCase> cases = {
      {"incomplete literal code", [] { return HeaderWith([](Block& b) { b.codeLen[300] = 0; }); },
       Refused(R::kIncomplete, C::kLiteral)},
      {"over-full literal code",
       [] { return HeaderWith([](Block& b) { b.codeLen[301] = 3; }); }, Refused(R::kOverFull, C::kLiteral)},
      {"over-full code that wraps to look complete in 16 bits",
       [] {
         return HeaderWith([](Block& b) {
           b.codeLen = CodeLengths({{'a', 1}, {'b', 1}, {'c', 1}, {'d', 1}});
         });
       },
       Refused(R::kOverFull, C::kLiteral)},
      {"incomplete offset code", [] { return HeaderWith([](Block& b) { b.offsetLen[13] = 0; }); },
       Refused(R::kIncomplete, C::kOffset)},
      {"over-full offset code wrapping around",
       [] { return HeaderWith([](Block& b) { b.offsetLen = Bytes{1, 1, 1, 1}; }); },
       Refused(R::kOverFull, C::kOffset)},
      {"incomplete code-length code", [] { return HeaderWith([](Block& b) { b.lengthLen[18] = 0; }); },
       Refused(R::kIncomplete, C::kCodeLength)},
      {"over-full code-length code",
       [] { return HeaderWith([](Block& b) { b.lengthLen[0] = 1; }); }, Refused(R::kOverFull, C::kCodeLength)},
      {"one-symbol code-length code naming symbol 19",
       [] { return Fields({{1, 16}, {0, 5}, {19, 5}}); }, Refused(R::kSingleOutOfRange, C::kCodeLength)},
      {"one-symbol code-length code naming symbol 31",
       [] { return Fields({{1, 16}, {0, 5}, {31, 5}}); }, Refused(R::kSingleOutOfRange, C::kCodeLength)},
      {"one-symbol literal code naming symbol 510",
       [] { return HeaderWith([](Block& b) { b.codeLen.clear(); b.codeSingle = 510; }); },
       Refused(R::kSingleOutOfRange, C::kLiteral)},
      {"one-symbol literal code naming symbol 511",
       [] { return HeaderWith([](Block& b) { b.codeLen.clear(); b.codeSingle = 511; }); },
       Refused(R::kSingleOutOfRange, C::kLiteral)},
      {"one-symbol offset code naming class 14",
       [] { return HeaderWith([](Block& b) { b.offsetLen.clear(); b.offsetSingle = 14; }); },
       Refused(R::kSingleOutOfRange, C::kOffset)},
      {"one-symbol offset code naming class 15",
       [] { return HeaderWith([](Block& b) { b.offsetLen.clear(); b.offsetSingle = 15; }); },
       Refused(R::kSingleOutOfRange, C::kOffset)},
      {"20 code-length lengths for 19 symbols",
       [] { return Fields({{1, 16}, {20, 5}, {0, 32}, {0, 32}, {0, 32}}); },
       Refused(R::kCountOverSymbols, C::kCodeLength)},
      {"31 code-length lengths", [] { return Fields({{1, 16}, {31, 5}, {0, 32}, {0, 32}, {0, 32}}); },
       Refused(R::kCountOverSymbols, C::kCodeLength)},
      {"unary length 17 in the code-length code",
       [] { return Fields({{1, 16}, {1, 5}, {7, 3}, {0x3FF, 10}, {0, 1}}); },
       Refused(R::kEscapeTooLong, C::kCodeLength)},
      {"unary length of all ones to the end of the window",
       [] { return Fields({{1, 16}, {1, 5}, {7, 3}, {0x1FFF, 13}, {0x7, 3}}); },
       Refused(R::kEscapeTooLong, C::kCodeLength)},
      {"unary length 17 in the offset code", [] { return OffsetFields({{1, 4}, {7, 3}, {0x3FF, 10}}); },
       Refused(R::kEscapeTooLong, C::kOffset)},
      {"511 literal-or-length lengths",
       [] {
         // Code-length code: one symbol (3, length 1) so that each length
         // costs no bits, then a count of 511.
         return Fields({{1, 16}, {0, 5}, {3, 5}, {511, 9}});
       },
       Refused(R::kCountOverSymbols, C::kLiteral)},
      {"zero run past the last literal-or-length symbol",
       [] {
         // One-symbol code-length code of symbol 2 (a run of 20 + 9 bits):
         // 500 zeros and then 20 more.
         return Fields({{1, 16}, {0, 5}, {2, 5}, {510, 9}, {480, 9}, {0, 9}});
       },
       Refused(R::kZeroRunOverSymbols, C::kLiteral)},
      {"short zero run past the last literal-or-length symbol",
       [] {
         // Symbol 2 for 500 zeros, then symbol 1 (3 + 4 bits) for 18 more.
         Bytes t(19, 0);
         t[1] = t[2] = 1;
         BitWriter w;
         w.Put(1, 16);
         PutSmallLengths(w, t, 5, 3, 0);
         w.Put(510, 9);
         w.Put(1, 1);
         w.Put(480, 9);
         w.Put(0, 1);
         w.Put(15, 4);
         w.Put(0, 32);
         return w.Finish();
       },
       Refused(R::kZeroRunOverSymbols, C::kLiteral)},
      {"15 offset lengths for 14 classes",
       [] {
         return OffsetFields({{15, 4}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3},
                              {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}});
       },
       Refused(R::kCountOverSymbols, C::kOffset)},
      {"no bytes at all: failed reads give ones, a code-length count of 31",
       [] { return Bytes{}; }, Refused(R::kCountOverSymbols, C::kCodeLength)},
      {"a block header cut short", [] { return Bytes{0x00, 0x04}; }, Refused(R::kHeaderPastData)},
      {"literals read on into the zeros past the stream",
       [] { return HeaderAlone({{'a', 1}, {'b', 1}}, 60000); }, Refused(R::kLiteralsPastData), 60000},
      {"matches read on into the zeros past the stream",
       [] { return HeaderAlone({{256, 1}, {257, 1}}, 60000); }, Refused(R::kMatchPastData), 60000},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = c.stream();
    // The empty stream must be read as failed reads, not as a short budget.
    const std::uint32_t stored = stream.empty() ? 100 : static_cast<std::uint32_t>(stream.size());
    const Decoded d = Decode(stream, c.size, stored);
    EXPECT_EQ(d.refusal, c.refusal);
    EXPECT_EQ(d.status, StatusOf(c.refusal.reason));
    const testing::ReferenceResult ref = testing::ReferenceLh5Decode(stream, stored, c.size);
    EXPECT_EQ(ref.status, StatusOf(c.refusal.reason)) << "the reference decoder disagrees";
    // The in-memory entry point gives the same reason.
    if (!stream.empty()) {
      EXPECT_EQ(testing::RefusalOf(stream, c.size), c.refusal);
    }
  }
}

TEST(Lh5Damage, ANewStreamForgetsTheLastRefusal) {
  const Decoded bad = Decode(Bytes{}, 10, 100);
  ASSERT_EQ(bad.refusal.reason, Lh5Reason::kCountOverSymbols);
  const Made m = MakeOneLiteral();
  const Decoded good = Decode(m.stream, static_cast<std::uint32_t>(m.want.size()));
  EXPECT_EQ(good.status, Lh5Status::kOk);
  EXPECT_EQ(good.refusal, Lh5Refusal{});
}

Made MakeZeroRunToTheLastSymbol() {
  // Bytes 0 and 1 get length 1; two runs of symbol 2 fill the other 508
  // lengths with zeros, the second ending exactly at symbol 510.
  BitWriter w;
  Bytes t(19, 0);
  t[2] = 1;  // run of 20 + 9 bits
  t[3] = 1;  // length 1
  w.Put(2, 16);
  PutSmallLengths(w, t, 5, 3, 0);
  w.Put(510, 9);
  w.Put(1, 1);        // symbol 3: length 1 for symbol 0
  w.Put(1, 1);        // symbol 3: length 1 for symbol 1
  w.Put(0, 1);        // symbol 2 ...
  w.Put(488 - 20, 9);  // ... 488 zeros: symbols 2..489
  w.Put(0, 1);        // symbol 2 ...
  w.Put(0, 9);        // ... 20 zeros: symbols 490..509
  w.Put(0, 4);        // offsets: one-symbol code
  w.Put(0, 4);
  w.Put(0b01, 2);     // symbols 0 and 1
  w.Put(0, 32);
  return {w.Finish(), Bytes{0, 1}};
}

TEST(Lh5Damage, ZeroRunEndingAtTheLastSymbolIsAccepted) { ExpectDecodes(MakeZeroRunToTheLastSymbol()); }

// ---------------------------------------------------------------------------
// A second opinion: the hand-made edge streams, wrapped in .lzh members,
// expand to the same bytes in an independent LHA decoder. Not the block
// count of 0: lhasa takes it as an empty block, where this method reads it
// as 65536 codes (no compressor writes it).

TEST(Lh5SecondOpinion, LhasaExpandsTheHandMadeStreamsAlike) {
  const std::string lhasa = testing::LhasaPath();
  if (lhasa.empty()) GTEST_SKIP() << "lhasa is not installed (apt-get install lhasa)";
  const std::vector<std::pair<const char*, Made>> streams = {
      {"one-literal code", MakeOneLiteral()},
      {"every offset form", MakeEveryOffsetForm()},
      {"match over the window end", MakeMatchOverWindowEnd()},
      {"codes of up to 16 bits", MakeLongCodes()},
      {"deep code-length code", MakeDeepLengthCode()},
      {"zero run after the third length", MakeZeroRunAfterThird()},
      {"zero run to the last symbol", MakeZeroRunToTheLastSymbol()},
      {"match before the start", MakeMatchBeforeTheStart()},
  };
  testing::TempDir dir;
  for (const auto& [what, m] : streams) {
    SCOPED_TRACE(what);
    ExpectDecodes(m);
    const Bytes lzh = testing::LzhArchive("edge.bin", m.stream, m.want);
    const std::string path = dir / "edge.lzh";
    testing::WriteFile(path, std::string(lzh.begin(), lzh.end()));
    testing::RunOptions print;
    print.args = {"-pq", path};
    const testing::RunResult r = testing::Run(lhasa, print);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == std::string(m.want.begin(), m.want.end())) << "lhasa expanded other bytes";
  }
}

// ---------------------------------------------------------------------------
// Streams made by a real LHA archiver (tests/fixtures/lh5, see
// make_fixtures.sh there).

const std::string kFixtures = std::string(QKYT_SOURCE_DIR) + "/tests/fixtures/lh5/";

Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

struct Expected {
  std::uint32_t size = 0;
  std::uint32_t crc32 = 0;
};

// manifest.txt: "name size crc32" of every original file.
std::map<std::string, Expected> Manifest() {
  std::map<std::string, Expected> m;
  std::ifstream f(kFixtures + "manifest.txt");
  std::string name;
  std::uint32_t size = 0;
  std::string crc;
  while (f >> name >> size >> crc) m[name] = {size, static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16))};
  return m;
}

std::vector<std::string> FixtureArchives() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(kFixtures)) {
    if (e.path().extension() == ".lzh") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Lh5Fixtures, RealArchiverStreamsDecodeExactly) {
  const auto manifest = Manifest();
  ASSERT_GE(manifest.size(), 12u);
  const auto archives = FixtureArchives();
  ASSERT_GE(archives.size(), 5u);
  int lh5Members = 0;
  std::set<int> levels;
  for (const std::string& archive : archives) {
    for (const auto& m : testing::ReadLzhFile(kFixtures + archive)) {
      SCOPED_TRACE(archive + ": " + m.name);
      ASSERT_EQ(manifest.count(m.name), 1u);
      const Expected want = manifest.at(m.name);
      ASSERT_EQ(m.originalSize, want.size);
      if (m.method == "-lh0-") {
        // Stored: the archiver found compression not worth it.
        EXPECT_EQ(Crc32(m.packed), want.crc32);
        continue;
      }
      ASSERT_EQ(m.method, "-lh5-");
      ++lh5Members;
      levels.insert(m.headerLevel);
      const Decoded d = Decode(m.packed, m.originalSize);
      ASSERT_FALSE(d.badTable);
      ASSERT_EQ(d.bytes.size(), want.size);
      EXPECT_EQ(testing::LzhCrc16(d.bytes), m.crc16);
      EXPECT_EQ(Crc32(d.bytes), want.crc32);
      EXPECT_LE(d.asked, m.packed.size());
      ExpectAgreement(m.packed, m.originalSize, static_cast<std::uint32_t>(m.packed.size()));
      const std::string original = kFixtures + "input/" + m.name;
      if (std::filesystem::exists(original)) {
        EXPECT_EQ(d.bytes, ReadAll(original));
      }
    }
  }
  EXPECT_GE(lh5Members, 20);
  EXPECT_EQ(levels, (std::set<int>{0, 1, 2}));
}

// Random damage to real streams: bit flips, replaced bytes, cut and grown
// streams, wrong sizes. Each must end with a failure or with exactly the
// expanded size produced (the CRC then judges it), as the reference decoder
// does; the sanitizer builds check that nothing outside the tables is
// touched.
TEST(Lh5Fixtures, RandomDamageNeverEscapesTheTables) {
  std::vector<testing::LzhMember> streams;
  for (const std::string& archive : FixtureArchives()) {
    for (auto& m : testing::ReadLzhFile(kFixtures + archive)) {
      if (m.method == "-lh5-" && !m.packed.empty() && m.packed.size() < 20000) streams.push_back(std::move(m));
    }
  }
  ASSERT_FALSE(streams.empty());
  std::uint32_t x = 0x9E3779B9u;
  auto rnd = [&x](std::uint32_t n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % n;
  };
  int bad = 0, full = 0;
  std::set<Lh5Reason> reasons;
  for (int round = 0; round < 3000; ++round) {
    const auto& m = streams[rnd(static_cast<std::uint32_t>(streams.size()))];
    Bytes s = m.packed;
    std::uint32_t size = m.originalSize;
    switch (rnd(5)) {
      case 0:
        for (std::uint32_t k = 1 + rnd(4); k-- > 0;) s[rnd(static_cast<std::uint32_t>(s.size()))] ^= 1u << rnd(8);
        break;
      case 1:
        for (std::uint32_t k = 1 + rnd(8); k-- > 0;) s[rnd(static_cast<std::uint32_t>(s.size()))] = rnd(256) & 0xFF;
        break;
      case 2:
        s.resize(rnd(static_cast<std::uint32_t>(s.size())));
        break;
      case 3:
        s[rnd(static_cast<std::uint32_t>(std::min<std::size_t>(s.size(), 64)))] ^= 1u << rnd(8);  // the header
        break;
      default:
        size += rnd(3 * 8192);
        break;
    }
    const Decoded d = Decode(s, size, static_cast<std::uint32_t>(m.packed.size()));
    if (round % 10 == 0) {
      SCOPED_TRACE(round);
      ExpectAgreement(s, size, static_cast<std::uint32_t>(m.packed.size()));
    }
    // Every failure names the check that refused it, shown as its status.
    ASSERT_EQ(StatusOf(d.refusal.reason), d.status) << round;
    if (d.badTable) {
      ++bad;
      reasons.insert(d.refusal.reason);
    } else {
      ASSERT_EQ(d.bytes.size(), size);
      ++full;
    }
  }
  // Both outcomes must actually occur, or the damage does not reach the
  // tables.
  EXPECT_GT(bad, 100);
  EXPECT_GT(full, 100);
  // And it reaches more than one of the checks.
  EXPECT_GE(reasons.size(), 4u);
}

}  // namespace
}  // namespace qkyt

namespace qkyt {
namespace {

// Random streams: random bytes behind a valid block header (so that codes
// are actually decoded), and wholly random bytes; random sizes.
TEST(Lh5Random, RandomStreamsAgreeWithTheReference) {
  std::uint32_t x = 0x2545F491u;
  auto rnd = [&x](std::uint32_t n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % n;
  };
  const Block b = SmallBlock(60000);
  BitWriter w;
  PutBlockHeader(w, b);
  const Bytes header = w.Finish();
  int ok = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Bytes s = round % 2 == 0 ? header : Bytes{};
    const std::size_t n = 1 + rnd(3000);
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<std::uint8_t>(rnd(256)));
    const std::uint32_t size = rnd(40000);
    ExpectAgreement(s, size, static_cast<std::uint32_t>(s.size()));
    if (Decode(s, size).status == Lh5Status::kOk) ++ok;
  }
  EXPECT_GT(ok, 20);
}

}  // namespace
}  // namespace qkyt
