#include "archive/kyt_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "codec/crc32.h"

namespace qkyt::tools {
namespace {

// The bytes after the signature, letter and table of a natural text archive
// without escapes: every symbol is byte - 33.
std::vector<std::uint8_t> TextStream(const std::vector<std::uint8_t>& archive) {
  return {archive.begin() + 6 + 1 + 91, archive.end()};
}

TEST(KytWriter, TextPairsNeverExceedThirteenBits) {
  ArchiveSpec spec;
  spec.letter = 'A';
  SubfileSpec f;
  f.fileName = "ONES";
  f.data.assign(300, 0xFF);  // all-ones runs give the largest pair values
  spec.subfiles.push_back(f);
  auto archive = WriteArchive(spec);
  auto stream = TextStream(archive);
  ASSERT_EQ(stream.size() % 2, 0u);
  int maxValue = 0;
  for (std::size_t i = 0; i < stream.size(); i += 2) {
    ASSERT_GE(stream[i], 33);
    ASSERT_LE(stream[i], 123);
    ASSERT_GE(stream[i + 1], 33);
    ASSERT_LE(stream[i + 1], 123);
    int value = (stream[i] - 33) * 91 + (stream[i + 1] - 33);
    maxValue = std::max(maxValue, value);
  }
  EXPECT_EQ(maxValue, 8191);
}

TEST(KytWriter, SignatureScanAsTheReaderScans) {
  const std::string sig = std::string("QTX") + "GDC";
  const struct {
    std::string bytes;
    int reached;
  } cases[] = {
      {"", 0},
      {"MZ program image", 0},
      {"image " + sig + " rest", 6},
      {"ends in QTX", 3},
      {sig.substr(0, 5), 5},
      {"Q" + sig, 0},  // the second Q breaks the match and is not a new start
      {"QTXGD!" + sig, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SignatureScan(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())), c.reached);
  }
}

TEST(KytWriter, TwelveLettersHaveAnEncoding) {
  std::string valid;
  for (int k = 0; k < 32; ++k)
    if (EncodingOf(kFormatLetters[k])) valid.push_back(kFormatLetters[k]);
  EXPECT_EQ(valid, "ABCIJKQRSYZa");
  EXPECT_EQ(EncodingOf('Y'), '6');
  EXPECT_EQ(EncodingOf('Z'), '7');
  EXPECT_EQ(EncodingOf('a'), '8');
  EXPECT_EQ(EncodingOf('7'), 0);
}

TEST(KytWriter, NaturalTableEscapesExcludedBytesWithFreeFollowers) {
  ArchiveSpec spec;
  spec.letter = 'Z';  // ASCII, escape, CR/LF passed over in the table
  spec.escape = '~';
  spec.excludeChars = {'!', '"', 0x7F, 0};
  auto table = NaturalTable(spec);
  ASSERT_EQ(table.size(), 128u);
  std::set<int> followers;
  for (int s = 0; s < 128; ++s) {
    SCOPED_TRACE(s);
    const SymbolDef& d = table[s];
    bool mustEscape = s == '~' || s == '!' || s == '"' || s == 0x7F || s == 0 || s == 10 || s == 13;
    EXPECT_EQ(d.escaped, mustEscape);
    if (!d.escaped) {
      EXPECT_EQ(d.byte, s);
      continue;
    }
    if (s == '~') {
      EXPECT_EQ(d.byte, '~');
    }
    EXPECT_TRUE(followers.insert(d.byte).second) << "follower used twice";
    EXPECT_NE(d.byte, 10);
    EXPECT_NE(d.byte, 13);
    for (std::uint8_t x : spec.excludeChars) EXPECT_NE(d.byte, x);
  }
}

TEST(KytWriter, NaturalTableRefusesExclusionsWithoutEscape) {
  ArchiveSpec spec;
  spec.letter = 'C';
  spec.excludeChars = {'A'};
  EXPECT_THROW(NaturalTable(spec), std::invalid_argument);
  spec.letter = 'K';
  EXPECT_THROW(WriteArchive(spec), std::invalid_argument);  // needs an escape byte
  spec.letter = 'C';
  spec.excludeChars.clear();
  spec.lineLength = 40;
  EXPECT_THROW(NaturalTable(spec), std::invalid_argument) << "no byte is left for CR and LF";
}

TEST(KytWriter, LineBreaksCountAnEscapePairAsOneSymbol) {
  ArchiveSpec spec;
  spec.letter = 'K';  // binary with escape
  spec.escape = 0xE5;
  spec.lineLength = 16;
  SubfileSpec f;
  f.fileName = "X";
  for (int i = 0; i < 512; ++i) f.data.push_back(static_cast<std::uint8_t>(i));
  spec.subfiles.push_back(f);
  auto archive = WriteArchive(spec);
  // The stream starts after the 256 definitions of the table (no line
  // breaks there: 'K' does not pass over CR/LF in its table).
  std::size_t pos = 6 + 1 + 1;
  for (int s = 0; s < 256; ++s) pos += archive[pos] == 0xE5 ? 2 : 1;
  int onLine = 0, lines = 0;
  for (; pos < archive.size(); ++pos) {
    if (archive[pos] == 13) {
      ASSERT_EQ(archive.at(pos + 1), 10);
      EXPECT_LE(onLine, 16);
      if (pos + 2 < archive.size()) {
        EXPECT_EQ(onLine, 16);
      }
      ++pos;
      ++lines;
      onLine = 0;
      continue;
    }
    if (archive[pos] == 0xE5) ++pos;
    ++onLine;
  }
  EXPECT_EQ(onLine, 0) << "the last line ends with CR LF";
  EXPECT_GT(lines, 512 / 16);
}

// A data run given in parts of odd bit counts (as compressed pieces are
// joined) spells the same archive as the run given whole, in every encoding,
// with line breaks and escape pairs, for runs longer than one part.
TEST(KytWriter, StreamInPartsGivesTheArchiveWrittenWhole) {
  std::mt19937 random(7);
  SubfileSpec big;
  big.fileName = "BIG";
  big.data.resize(3 * 372736 + 1234);  // more than two of the stream's run parts
  for (std::uint8_t& b : big.data) b = static_cast<std::uint8_t>(random());
  big.dataBits = static_cast<std::uint32_t>(8 * big.data.size() - 5);  // a run that ends inside a byte
  SubfileSpec small;
  small.fileName = "SMALL";
  small.data = {1, 2, 3, 13, 10, 0xFF};
  struct Case {
    char letter;
    std::optional<std::uint8_t> escape;
    std::uint16_t lineLength;
  };
  for (const Case& c : {Case{'C', {}, 0}, Case{'A', {}, 0}, Case{'B', {}, 0}, Case{'K', std::uint8_t{'~'}, 77},
                        Case{'I', std::uint8_t{'='}, 0}}) {
    SCOPED_TRACE(c.letter);
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    spec.subfiles = {small, big, small};
    const std::vector<std::uint8_t> whole = WriteArchive(spec);
    std::vector<std::uint8_t> streamed;
    ArchiveStream stream(spec, [&](const std::uint8_t* b, std::size_t n) { streamed.insert(streamed.end(), b, b + n); });
    stream.Start();
    stream.Add(small);
    SubfileSpec header = big;
    header.data = {};
    header.size = static_cast<std::uint32_t>(big.data.size());
    header.crc = Crc32OfBuffer(big.data.data(), big.data.size());
    stream.AddHeader(header);
    // Parts of 1 to 100003 bits, each starting where the last one ended.
    std::uint64_t at = 0;
    while (at < *big.dataBits) {
      const std::uint64_t n = std::min<std::uint64_t>(*big.dataBits - at, 1 + random() % 100003);
      std::vector<std::uint8_t> part((n + 7) / 8);
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t bit = at + i;
        if (big.data[bit / 8] >> (7 - bit % 8) & 1) part[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
      }
      if (n % 8) part.back() |= static_cast<std::uint8_t>(0xFF >> (n % 8));  // bits past the part are ignored
      stream.AddBits(part.data(), n);
      at += n;
    }
    stream.EndData();
    stream.Add(small);
    stream.End();
    EXPECT_TRUE(streamed == whole);
  }
}

}  // namespace
}  // namespace qkyt::tools
