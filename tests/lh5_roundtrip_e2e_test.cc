// Round trips of the LH5 compressor: its streams must be read back byte for
// byte by an independent LHA decoder (lhasa) and by qkyt itself, extracting
// self-extracting files in every archive encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/lzh_writer.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"
#include "codec/lh5_encoder.h"
#include "codec/lh5_parse.h"

namespace qkyt::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

Bytes Text(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"extract ", "the ", "subfile ", "into ", "a ", "directory,\n", "list ",
                                "archive ", "of ", "headers ", "and ", "names; ", "CRC-32 ", "window "};
  std::mt19937 rng(seed);
  Bytes v;
  while (v.size() < n) {
    const std::string w = words[rng() % 14];
    v.insert(v.end(), w.begin(), w.end());
  }
  v.resize(n);
  return v;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes v;
  for (const Bytes& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

struct Input {
  std::string file;  // the 8.3 name the subfile is stored and extracted under
  Bytes data;
  std::optional<Bytes> stream;  // a stream made by hand instead of by Lh5Compress
};

Input Plain(std::string file, Bytes data) { return {std::move(file), std::move(data), std::nullopt}; }

// One block whose literal k appears Fibonacci(k) times (22 literals): its
// literal code is limited to 16 bits, so the decoders walk their trees.
Input DeepCodes() {
  std::vector<tools::Lh5Token> tokens;
  std::uint32_t a = 1, b = 1;
  for (int k = 0; k < 22; ++k) {
    tokens.insert(tokens.end(), a, tools::LiteralToken(static_cast<std::uint8_t>(k * 11)));
    const std::uint32_t n = a + b;
    a = b;
    b = n;
  }
  std::mt19937 rng(3);
  std::shuffle(tokens.begin(), tokens.end(), rng);
  return {"DEEP.BIN", tools::Unparse(tokens), tools::WriteBlocks(tokens, {tokens.size()})};
}

// Hand-made token blocks written by the block writer, for the edges of the
// format that compressed data rarely reaches.
struct Blocks {
  std::string file;
  std::vector<tools::Lh5Token> tokens;
  std::vector<std::size_t> ends;  // where each block ends
};

Input FromBlocks(const Blocks& b) { return {b.file, tools::Unparse(b.tokens), tools::WriteBlocks(b.tokens, b.ends)}; }

// A block of exactly 65535 codes (the largest block count), then a short one.
Blocks FullBlock() {
  std::vector<tools::Lh5Token> tokens;
  for (std::uint8_t b : Random(65535 + 100, 23)) tokens.push_back(tools::LiteralToken(b));
  return {"FULL.BIN", tokens, {65535, tokens.size()}};
}

// Blocks of matches only after the first: their literal-or-length code is
// one match length alone and their offset code the one class 0.
Blocks MatchBlocks() {
  std::vector<tools::Lh5Token> tokens = {tools::LiteralToken('q')};
  tokens.insert(tokens.end(), 10, tools::MatchToken(256, 1));
  tokens.insert(tokens.end(), 300, tools::MatchToken(256, 1));
  tokens.insert(tokens.end(), 7, tools::MatchToken(100, 1));
  return {"RUNS.BIN", tokens, {11, 311, tokens.size()}};
}

// One block that uses all 510 literal-or-length symbols and all 14 offset
// classes.
Blocks EverySymbol() {
  std::vector<tools::Lh5Token> tokens;
  std::vector<int> order(256);
  for (int b = 0; b < 256; ++b) order[b] = b;
  std::shuffle(order.begin(), order.end(), std::mt19937(24));
  for (int b : order) tokens.push_back(tools::LiteralToken(static_cast<std::uint8_t>(b)));
  std::size_t produced = 256;
  for (int length = 3; length <= 256; ++length) {
    const int cls = length % 14;
    const std::size_t distance = cls == 0 ? 1 : (std::size_t{1} << (cls - 1)) + 1;
    tokens.push_back(tools::MatchToken(length, static_cast<int>(std::min(distance, produced))));
    produced += static_cast<std::size_t>(length);
  }
  return {"EVERY.BIN", tokens, {tokens.size()}};
}

std::vector<Input> Inputs() {
  const Bytes block = Random(1000, 21);
  Bytes repeated;
  for (int i = 0; i < 300; ++i) repeated.insert(repeated.end(), block.begin(), block.end());
  const Bytes window = Random(8192, 22);
  return {
      Plain("EMPTY.BIN", {}),
      Plain("ONE.BIN", {0x5A}),
      Plain("W8191.TXT", Text(8191, 1)),
      Plain("W8192.TXT", Text(8192, 2)),
      Plain("W8193.TXT", Text(8193, 3)),
      Plain("W16385.TXT", Text(16385, 4)),
      Plain("MULTI.TXT", Text(700000, 5)),
      Plain("RANDOM.BIN", Random(150000, 6)),
      Plain("SAME.BIN", Bytes(200000, 0xEE)),
      Plain("LONG.BIN", repeated),  // matches of 256 bytes, 1000 back
      Plain("FAR.BIN", Concat({window, window, window})),  // matches a whole window back
      Plain("MIXED.BIN", Concat({Random(50000, 7), Text(120000, 8), Bytes(30000, 0), Random(40000, 9)})),
      DeepCodes(),
      FromBlocks(FullBlock()),
      FromBlocks(MatchBlocks()),
      FromBlocks(EverySymbol()),
  };
}

// The stored name of an 8.3 file name: name, 0x1C, extension.
std::string Stored(const std::string& file) {
  const auto dot = file.find('.');
  return tools::StoredName(file.substr(0, dot), file.substr(dot + 1));
}

// Guards the hand-made inputs: each must still reach the edge it is made for.
TEST(Lh5RoundTrip, HandMadeBlocksReachTheirEdges) {
  const auto used = [](const auto& counts) {
    return std::count_if(counts.begin(), counts.end(), [](std::uint32_t c) { return c != 0; });
  };
  const auto block = [](const Blocks& b, std::size_t k) {
    const std::size_t start = k == 0 ? 0 : b.ends[k - 1];
    return tools::StatsOf(b.tokens.data() + start, b.ends[k] - start);
  };
  EXPECT_EQ(block(FullBlock(), 0).codes, 65535u);
  const Blocks runs = MatchBlocks();
  for (std::size_t k = 1; k < runs.ends.size(); ++k) {
    const tools::BlockStats s = block(runs, k);
    EXPECT_EQ(used(s.literal), 1) << "block " << k;
    EXPECT_EQ(s.literal[0], 0u) << "block " << k;
    EXPECT_EQ(used(s.offset), 1) << "block " << k;
  }
  const tools::BlockStats every = block(EverySymbol(), 0);
  EXPECT_EQ(used(every.literal), 510);
  EXPECT_EQ(used(every.offset), 14);
}

TEST(Lh5RoundTrip, LhasaReproducesEveryInput) {
  const std::string lhasa = LhasaPath();
  if (lhasa.empty()) GTEST_SKIP() << "lhasa is not installed (apt-get install lhasa): the independent check is skipped";
  TempDir dir;
  for (const Input& in : Inputs()) {
    SCOPED_TRACE(in.file);
    const Bytes stream = in.stream ? *in.stream : tools::Lh5Compress(in.data);
    const Bytes lzh = LzhArchive(in.file, stream, in.data);
    const std::string path = dir / (in.file + ".lzh");
    WriteFile(path, std::string(lzh.begin(), lzh.end()));
    RunOptions print;
    print.args = {"-pq", path};
    const RunResult r = qkyt::testing::Run(lhasa, print);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.size(), in.data.size());
    EXPECT_TRUE(r.out == std::string(in.data.begin(), in.data.end())) << "lhasa expanded different bytes";
    // lhasa's own test also checks the CRC-16 of what it expands.
    RunOptions test;
    test.args = {"t", path};
    const RunResult t = qkyt::testing::Run(lhasa, test);
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
  }
}

// The first format letter of an encoding that needs neither an escape
// byte nor line breaks in its table.
char PlainLetterOf(char encoding) {
  for (int k = 0; k < 32; ++k) {
    const char letter = tools::kFormatLetters[k];
    if ((k & 8) == 0 && (k & 16) == 0 && tools::EncodingOf(letter) == encoding) return letter;
  }
  return 0;
}

class Lh5Extraction : public ::testing::TestWithParam<char> {};

TEST_P(Lh5Extraction, QkytExtractsEveryCompressedSubfile) {
  const char letter = PlainLetterOf(GetParam());
  ASSERT_NE(letter, 0);
  tools::ArchiveSpec spec;
  spec.letter = letter;
  const std::vector<Input> inputs = Inputs();
  for (const Input& in : inputs) {
    tools::SubfileSpec f;
    f.fileName = Stored(in.file);
    f.method = 1;  // without a packed stream the writer compresses the data
    f.data = in.data;
    f.packed = in.stream;
    f.time = 1000000000;
    spec.subfiles.push_back(f);
  }
  TempDir dir;
  const std::string exe = dir / "SFX";
  WriteSelfExtractor(exe, tools::WriteArchive(spec));
  TempDir out;
  RunOptions extract;
  extract.args = {"x"};
  extract.cwd = out.path();
  const RunResult r = qkyt::testing::Run(exe, extract);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.file);
    ASSERT_TRUE(FileExists(out / in.file)) << r.err;
    const std::string got = ReadFile(out / in.file);
    EXPECT_EQ(got.size(), in.data.size());
    EXPECT_TRUE(got == std::string(in.data.begin(), in.data.end())) << "qkyt expanded different bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, Lh5Extraction, ::testing::Values('8', '7', '6'),
                         [](const auto& info) { return std::string("Encoding") + info.param; });

}  // namespace
}  // namespace qkyt::testing
