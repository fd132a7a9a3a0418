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
#include "tools/kyt_writer.h"
#include "tools/lh5_encoder.h"
#include "tools/lh5_parse.h"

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
  };
}

// The stored name of an 8.3 file name: name, 0x1C, extension.
std::string Stored(const std::string& file) {
  const auto dot = file.find('.');
  return tools::StoredName(file.substr(0, dot), file.substr(dot + 1));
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
