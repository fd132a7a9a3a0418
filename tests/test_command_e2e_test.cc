// The Test command through the real binary: every selected subfile is
// expanded and checked, nothing is written, each gets its report line and
// the test goes on past damaged data; the report's place by where standard
// output goes and by the message level; the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/lzh_reader.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"
#include "codec/lh5_encoder.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tools::ArchiveSpec;
using tools::SubfileSpec;

constexpr std::uint32_t kTime = 773326800;

SubfileSpec Good(std::vector<std::string> directory, const std::string& name, const std::string& ext,
                 const std::string& data, std::uint8_t method = 0) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = tools::StoredName(name, ext);
  s.data.assign(data.begin(), data.end());
  s.method = method;
  s.time = kTime;
  return s;
}

// Stored bytes that do not match the stored CRC-32.
SubfileSpec BadCrc(const std::string& name, const std::string& ext) {
  SubfileSpec s = Good({}, name, ext, "flipped bytes here");
  s.crc = 0x12345678;
  return s;
}

// An LH5 stream whose code-length count (20) exceeds the code's symbols:
// damaged LH5 data, found in the first block header.
SubfileSpec BadTable(const std::string& name, const std::string& ext) {
  SubfileSpec s;
  s.fileName = tools::StoredName(name, ext);
  s.method = 1;
  s.packed = Bytes{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x66, 0x77};
  s.size = 1000;
  s.crc = 0;
  s.time = kTime;
  return s;
}

// Text long enough for several LH5 windows.
std::string LongText() {
  std::string text;
  for (int i = 0; text.size() < 50000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\r\n";
  return text;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
    lines.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class TestCommandE2e : public ::testing::Test {
 protected:
  void Make(const ArchiveSpec& spec) { WriteSelfExtractor(sfx_, tools::WriteArchive(spec)); }
  RunResult Go(std::vector<std::string> args, bool stdoutTerminal = false, const std::string& input = "") {
    RunOptions options;
    options.args = std::move(args);
    options.input = input;
    options.cwd = work_.path();
    options.stdoutTerminal = stdoutTerminal;
    return qkyt::testing::Run(sfx_, options);
  }

  TempDir work_;  // where the program runs; stays empty
  TempDir bin_;
  std::string sfx_ = bin_ / "setup";
};

ArchiveSpec MixedArchive() {
  ArchiveSpec spec;
  spec.subfiles = {Good({}, "GOOD", "TXT", "all is well\r\n"), BadCrc("BAD", "BIN"), BadTable("BROKEN", "BIN"),
                   Good({"DOC"}, "LATER", "TXT", LongText(), 1)};
  return spec;
}

TEST_F(TestCommandE2e, ReportsEachSubfileGoesOnPastDamageAndWritesNothing) {
  Make(MixedArchive());
  const RunResult r = Go({"Test"});
  EXPECT_EQ(r.exitCode, 253) << r.err;
  // Standard output is redirected: the whole report goes there.
  const std::vector<std::string> lines = LinesOf(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(lines[0], "Testing:    GOOD.TXT  OK");
  EXPECT_EQ(lines[1], "Testing:    BAD.BIN  Bad CRC after expansion");
  // "Bad table" stands on a line of its own, as when extracting.
  EXPECT_EQ(lines[2], "Testing:    BROKEN.BIN");
  EXPECT_EQ(lines[3], "Bad table");
  // Past the damaged stream, the next subfile is found and checked in full.
  EXPECT_EQ(lines[4], "Testing:    DOC\\LATER.TXT  OK");
  EXPECT_EQ(lines[5], "                 -------- -------- --");
  const std::string total = std::to_string(13 + 18 + 1000 + LongText().size());
  EXPECT_EQ(lines[6].rfind("   4 files ", 0), 0u) << lines[6];
  EXPECT_NE(lines[6].find(" " + total + " "), std::string::npos) << lines[6];
  // The failures are also on the console; the good subfiles are not.
  EXPECT_NE(r.err.find("Testing:    BAD.BIN  Bad CRC after expansion\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Testing:    BROKEN.BIN\nBad table\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("  OK"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ABNORMAL TERMINATION"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(K)eep"), std::string::npos) << r.err;
  EXPECT_TRUE(FilesUnder(work_.path()).empty());
}

// A real archiver's large stream, damaged in its first block header: the
// test of that subfile ends early, and the rest of its data run is passed
// over to the next subfile.
TEST_F(TestCommandE2e, ARealStreamDamagedEarlyIsPassedOverToTheNextSubfile) {
  SubfileSpec damaged;
  for (const LzhMember& m : ReadLzhFile(std::string(QKYT_SOURCE_DIR) + "/tests/fixtures/lh5/forced.lzh")) {
    if (m.name != "large.bin") continue;
    damaged.fileName = tools::StoredName("large", "bin");
    damaged.method = 1;
    damaged.packed = m.packed;
    (*damaged.packed)[3] ^= 0x10;
    damaged.size = m.originalSize;
    damaged.crc = 0;
    damaged.time = kTime;
  }
  ASSERT_TRUE(damaged.packed.has_value() && damaged.packed->size() > 10000);
  ArchiveSpec spec;
  spec.subfiles = {Good({}, "FIRST", "TXT", "first\r\n"), damaged, Good({}, "NEXT", "TXT", LongText(), 1)};
  Make(spec);
  const RunResult r = Go({"t"});
  EXPECT_EQ(r.exitCode, 253) << r.err;
  EXPECT_EQ(r.out.rfind("Testing:    FIRST.TXT  OK\n"
                        "Testing:    LARGE.BIN\n"
                        "Bad table\n"
                        "Testing:    NEXT.TXT  OK\n",
                        0),
            0u)
      << r.out;
}

struct OutcomeCase {
  const char* name;
  std::vector<SubfileSpec> subfiles;
  int exitCode;
  int badTables = 0;  // each adds its own line
};

class TestOutcomeE2e : public TestCommandE2e, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(TestOutcomeE2e, ExitCodeTellsTheWorstFinding) {
  ArchiveSpec spec;
  spec.subfiles = GetParam().subfiles;
  Make(spec);
  const RunResult r = Go({"t"});
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(spec.subfiles.size() + 2 + GetParam().badTables))
      << r.out;
  EXPECT_TRUE(FilesUnder(work_.path()).empty());
}

SubfileSpec UnknownMethod() {
  SubfileSpec s = Good({}, "ODD", "DAT", "packed by a method this reader lacks");
  s.method = 7;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Findings, TestOutcomeE2e,
    ::testing::Values(
        OutcomeCase{"AllGood", {Good({}, "A", "TXT", "a\r\n"), Good({}, "B", "TXT", LongText(), 1)}, 0},
        OutcomeCase{"EmptySubfile", {Good({}, "EMPTY", "", "")}, 0},
        OutcomeCase{"BadCrc", {Good({}, "A", "TXT", "a\r\n"), BadCrc("B", "BIN")}, 254},
        OutcomeCase{"UnknownMethod", {UnknownMethod(), Good({}, "A", "TXT", "a\r\n")}, 254},
        OutcomeCase{"BadTable", {BadTable("B", "BIN"), Good({}, "A", "TXT", "a\r\n")}, 253, 1},
        OutcomeCase{"BadTableOutranksBadCrc", {BadCrc("A", "BIN"), BadTable("B", "BIN")}, 253, 1}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(TestCommandE2e, OnlyTheSelectedSubfilesAreTestedAndCounted) {
  Make(MixedArchive());
  const RunResult r = Go({"test", "*.TXT"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = LinesOf(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "Testing:    GOOD.TXT  OK");
  EXPECT_EQ(lines[1], "Testing:    DOC\\LATER.TXT  OK");
  EXPECT_EQ(lines[3].rfind("   2 files ", 0), 0u) << lines[3];
  EXPECT_NE(r.err.find("Skipping:   BAD.BIN"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Skipping:   BROKEN.BIN"), std::string::npos) << r.err;
}

// The totals line's numbers over the tested subfiles only: their count,
// the sum of their sizes, the sum of their stored bytes (a STORE subfile's
// size, an LH5 subfile's stream) and the saving, the percentage of the size
// that storing spared, rounded down.
struct TotalsCase {
  const char* label;
  std::vector<std::string> args;
  bool withStored;  // the STORE subfile is among the tested
  bool withPacked;  // the LH5 subfile is among the tested
};

TEST_F(TestCommandE2e, TheTotalsLineCountsSizesStoredBytesAndTheSaving) {
  const std::string stored(1000, 's');
  std::string text;
  for (int i = 0; i < 700; ++i) text += "line " + std::to_string(i % 37) + " of a text that repeats\r\n";
  const Bytes data(text.begin(), text.end());
  const Bytes packed = tools::Lh5Compress(data);
  ASSERT_LT(packed.size(), data.size() / 4);

  SubfileSpec lh5 = Good({"DOC"}, "PACKED", "TXT", text, 1);
  lh5.packed = packed;
  ArchiveSpec spec;
  spec.subfiles = {Good({}, "STORED", "BIN", stored), lh5, Good({}, "SKIPPED", "BAK", std::string(5000, 'k'))};
  Make(spec);

  const std::vector<TotalsCase> cases = {
      {"both", {"t", "*.BIN", "*.TXT"}, true, true},
      {"the LH5 subfile alone", {"t", "*.TXT"}, false, true},
      {"the STORE subfile alone", {"t", "STORED.BIN"}, true, false},
  };
  const auto pad = [](std::uint64_t n, std::size_t width) {
    std::string s = std::to_string(n);
    return std::string(width - std::min(width, s.size()), ' ') + s;
  };
  for (const TotalsCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = Go(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::uint64_t files = (c.withStored ? 1 : 0) + (c.withPacked ? 1 : 0);
    const std::uint64_t size = (c.withStored ? stored.size() : 0) + (c.withPacked ? text.size() : 0);
    const std::uint64_t storedBytes = (c.withStored ? stored.size() : 0) + (c.withPacked ? packed.size() : 0);
    const std::uint64_t saving = (size - storedBytes) * 100 / size;
    if (c.withPacked) {
      EXPECT_GT(saving, 0u);
    }
    const std::vector<std::string> lines = LinesOf(r.out);
    ASSERT_EQ(lines.size(), files + 2) << r.out;
    EXPECT_EQ(lines.back(), pad(files, 4) + " files       " + pad(size, 8) + " " + pad(storedBytes, 8) + " " +
                                pad(saving, 2))
        << r.out;
  }
}

// With standard output on the terminal the report is console text, each
// line at the level of its finding.
struct LevelCase {
  const char* name;
  const char* level;
  bool okLines;
  bool badCrcLine;
  bool badTableLine;
};

class TestLevelE2e : public TestCommandE2e, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(TestLevelE2e, FailuresShowAtTheirLevels) {
  const LevelCase& c = GetParam();
  Make(MixedArchive());
  const RunResult r = Go({"t", std::string("ml=") + c.level}, true);
  EXPECT_EQ(r.exitCode, 253) << r.err;
  EXPECT_EQ(r.out, "");  // nothing of the report on the terminal's standard output
  EXPECT_EQ(r.err.find("Testing:    GOOD.TXT  OK\n") != std::string::npos, c.okLines) << r.err;
  EXPECT_EQ(r.err.find("   4 files ") != std::string::npos, c.okLines) << r.err;
  EXPECT_EQ(r.err.find("Testing:    BAD.BIN  Bad CRC after expansion\n") != std::string::npos, c.badCrcLine)
      << r.err;
  EXPECT_EQ(r.err.find("Testing:    BROKEN.BIN\nBad table\n") != std::string::npos, c.badTableLine) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Levels, TestLevelE2e,
                         ::testing::Values(LevelCase{"All", "a", true, true, true},
                                           LevelCase{"Warnings", "w", false, true, true},
                                           LevelCase{"Errors", "e", false, false, true},
                                           LevelCase{"None", "n", false, false, false}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(TestCommandE2e, ARedirectedReportIsCompleteWhateverTheLevel) {
  Make(MixedArchive());
  const RunResult r = Go({"t", "ml=n"});
  EXPECT_EQ(r.exitCode, 253);
  EXPECT_EQ(LinesOf(r.out).size(), 7u) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace qkyt::testing

namespace qkyt::testing {
namespace {

// Guards stored runs that disagree with their declared size: a run shorter
// than the size whose bytes still match the stored CRC (an empty run
// declared as 16 MiB with the CRC of nothing) is damaged, and a longer run
// is expanded only up to the size.
TEST_F(TestCommandE2e, AStoredRunOfAnotherLengthThanDeclaredIsNeverGood) {
  SubfileSpec shortRun = Good({}, "EMPTY", "BIN", "");
  shortRun.size = 16u << 20;
  shortRun.crc = 0;  // the CRC-32 of no bytes
  SubfileSpec longRun = Good({}, "LONG", "TXT", "declared part|and more");
  longRun.size = 13;
  ArchiveSpec spec;
  spec.subfiles = {shortRun, longRun, Good({}, "FINE", "TXT", "fine\r\n")};
  Make(spec);
  const RunResult r = Go({"t"});
  EXPECT_EQ(r.exitCode, 254) << r.err;
  const std::vector<std::string> lines = LinesOf(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "Testing:    EMPTY.BIN  Bad CRC after expansion");
  EXPECT_EQ(lines[1], "Testing:    LONG.TXT  Bad CRC after expansion");
  EXPECT_EQ(lines[2], "Testing:    FINE.TXT  OK");
  const RunResult v = Go({"v", "LONG.TXT"});
  EXPECT_EQ(v.exitCode, 254) << v.err;
  EXPECT_EQ(v.out, "declared part");
}

}  // namespace
}  // namespace qkyt::testing
