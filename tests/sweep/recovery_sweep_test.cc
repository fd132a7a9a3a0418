// Recovery from damage through the real binary: an archive of 1,000 small
// files (made by kytmake from a made tree), damaged by 20 random 4 KiB
// blocks overwritten with random bytes, or by 0.01 % of its bytes
// changed, several seeds each, in the binary, the 7-bit and the text
// encoding. Each copy is extracted into an empty directory with Keep
// answered to every CRC question, so that a damaged file stays to be
// looked at.
//
// A file is undamaged when none of its own bytes changed: the bytes before
// the first subfile (signature, table, archive header: every file needs
// them) and its header and data runs. At least 95 % of the undamaged files
// must come back byte-exact; every file left that differs from its
// original must have been reported (the CRC question after its line, or
// "Bad table"), and a run that did not give back every file ends with a
// non-zero code. Each case prints how many files were undamaged and how
// many came back.
//
// The runs use QKYT_SWEEP_BINARY when it is set, else the binary of this
// build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/header.h"
#include "archive/resync.h"
#include "runstate/settings.h"
#include "tests/support/run_binary.h"

namespace qkyt {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

constexpr int kFiles = 1000;


// 1,000 files in 25 directories: text of a few hundred bytes to a few KiB
// (compressed), and every seventh file random bytes (stored).
std::map<std::string, std::string> MakeTree(const std::string& root) {
  static const char* const kWords[] = {"archive", "damage", "block", "header", "reader", "symbol", "the", "of",
                                       "and", "stream", "record", "table", "file", "data", "run", "byte"};
  std::mt19937 random(1000);
  std::map<std::string, std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string dir = "d" + std::to_string(i % 25);
    const std::string rel = dir + "/f" + std::to_string(i) + (i % 7 == 0 ? ".bin" : ".txt");
    const std::size_t size = 200 + random() % 3000;
    std::string data;
    if (i % 7 == 0) {
      while (data.size() < size) data.push_back(static_cast<char>(random()));
    } else {
      while (data.size() < size) {
        data += kWords[random() % 16];
        data += random() % 9 == 0 ? "\n" : " ";
      }
    }
    fs::create_directories(fs::path(root) / dir);
    testing::WriteFile(root + "/" + rel, data);
    files[rel] = data;
  }
  return files;
}

// Where each subfile's own bytes lie in the archive file: [start, end).
struct OwnBytes {
  std::string path;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

std::string PathOf(const SubfileName& name) {
  std::string path;
  for (char c : name.directory) path += c == format::kElementEnd ? '/' : c;
  if (!path.empty()) path += '/';
  for (char c : name.fileName) path += c == format::kExtensionMark ? '.' : c;
  return path;
}

// Reads the undamaged archive's layout with the reader's own archive layer:
// each subfile's runs, and where the first header starts (the bytes before
// it are every file's). tableEnd: the offset after the symbol table, where
// the archive header's run starts (natural tables, no bytes passed over).
std::vector<OwnBytes> Layout(const std::string& archive, std::int64_t tableEnd, std::int64_t& preambleEnd) {
  Settings.messageLevel = kLevelNone;
  std::vector<OwnBytes> layout;
  ArchiveHandle* handle = nullptr;
  if (Kopen(handle, archive, HandleMode::kRead, true) != kKopenOk) return layout;
  preambleEnd = FindSubfileHeader(*handle, tableEnd, tableEnd);
  Kclose(handle);
  if (Kopen(handle, archive, HandleMode::kRead, true) != kKopenOk) return layout;
  std::int64_t start = preambleEnd;
  std::vector<std::uint8_t> buffer(1 << 16);
  while (handle->current) {
    SubfileEntry& e = *handle->current;
    OwnBytes own;
    own.path = PathOf(*e.name);
    for (std::uint32_t left = e.dataBits / 8; left > 0;) {
      const std::size_t n = ReadRunBytes(handle->bits, buffer.data(), std::min<std::size_t>(left, buffer.size()));
      if (n == 0) break;
      left -= static_cast<std::uint32_t>(n);
    }
    if (e.dataBits % 8 != 0) ReadBits(handle->bits, static_cast<int>(e.dataBits % 8));
    handle->bits.budget = 0;
    handle->bits.held = 0;
    handle->bits.accumulator = 0;
    own.start = start;
    own.end = InputOffset(*handle);
    start = own.end;
    // Directories are subfiles of their own too; the sweep counts files.
    const bool directory = e.permissions && (*e.permissions & kModeTypeMask) == kModeDirectory;
    if (!directory) layout.push_back(own);
    handle->current.reset();
    if (ReadSubfileHeader(*handle) != kSFopenOk) break;
  }
  Kclose(handle);
  return layout;
}

struct Encoding {
  const char* name;
  const char* option;      // kytmake's --encoding
  std::int64_t tableEnd;   // signature, letter, table
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

struct Totals {
  int undamaged = 0;
  int recovered = 0;
  int runs = 0;
};

class RecoverySweep : public ::testing::TestWithParam<Encoding> {
 protected:
  void SetUp() override {
    originals_ = MakeTree(tree_ / "t");
    const std::string archive = tree_ / "tree.kyt";
    RunOptions make;
    make.args = {"-e", GetParam().option, "-o", archive, "-C", tree_ / "t", "."};
    const RunResult made = testing::Run(testing::KytmakePath(), make);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = testing::ReadFile(archive);
    archive_.assign(bytes.begin(), bytes.end());
    layout_ = Layout(archive, GetParam().tableEnd, preambleEnd_);
    ASSERT_EQ(layout_.size(), static_cast<std::size_t>(kFiles));
    ASSERT_GT(preambleEnd_, GetParam().tableEnd);
  }

  // Extracts one damaged copy and checks it; `changed` lists the offsets
  // whose bytes differ from the archive.
  void RunCopy(const Bytes& copy, const std::vector<std::int64_t>& changed, const std::string& label, Totals& totals) {
    SCOPED_TRACE(label);
    const std::string path = tree_ / "copy.kyt";
    testing::WriteFile(path, std::string(copy.begin(), copy.end()));
    const std::string out = tree_ / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    RunOptions options;
    options.args = {"x", path};
    options.input = std::string(4000, 'k');
    options.cwd = out;
    options.timeoutSeconds = 120;
    const RunResult r = testing::Run(testing::SweepBinaryPath(), options);
    ASSERT_FALSE(r.timedOut);
    ASSERT_GE(r.exitCode, 0) << "ended by a signal";

    const std::set<std::int64_t> hit(changed.begin(), changed.end());
    auto damaged = [&](std::int64_t from, std::int64_t to) {
      auto it = hit.lower_bound(from);
      return it != hit.end() && *it < to;
    };
    const bool preambleHit = damaged(0, preambleEnd_);
    int undamaged = 0;
    int recovered = 0;
    for (const OwnBytes& own : layout_) {
      const std::string file = out + "/" + own.path;
      const bool here = FileExists(file);
      const bool exact = here && testing::ReadFile(file) == originals_.at(own.path);
      if (!preambleHit && !damaged(own.start, own.end)) {
        ++undamaged;
        if (exact) ++recovered;
      }
      if (here && !exact) {
        // Reported: its line, then the CRC question or Bad table.
        std::string shown = own.path;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        const std::size_t line = r.err.find("To: " + shown + "\n");
        const std::size_t next = line == std::string::npos ? line : r.err.find("Extracting: ", line);
        const std::string after = line == std::string::npos ? "" : r.err.substr(line, next - line);
        EXPECT_NE(after.find("Bad CRC after expansion"), std::string::npos)
            << own.path << " was left damaged without a word";
      }
    }
    const bool whole = recovered == kFiles;
    if (!whole) {
      EXPECT_NE(r.exitCode, 0) << "a damaged copy ended with 0";
    }
    EXPECT_GE(recovered * 100, undamaged * 95) << recovered << " of " << undamaged << " undamaged files came back"
                                               << "; exit " << r.exitCode << ", the run's last words:\n"
                                               << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
    totals.undamaged += undamaged;
    totals.recovered += recovered;
    ++totals.runs;
  }

  static bool FileExists(const std::string& p) { return fs::is_regular_file(p); }

  TempDir tree_;
  std::map<std::string, std::string> originals_;
  Bytes archive_;
  std::vector<OwnBytes> layout_;
  std::int64_t preambleEnd_ = -1;
};

void Report(const std::string& title, const Totals& t) {
  std::cout << title << ": " << t.runs << " copies, " << t.recovered << " of " << t.undamaged
            << " undamaged files came back byte-exact\n";
}

TEST_P(RecoverySweep, TwentyBlocksOf4KiBOverwritten) {
  Totals totals;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed * 7919u);
    Bytes copy = archive_;
    std::vector<std::int64_t> changed;
    for (int block = 0; block < 20; ++block) {
      const std::size_t at = random() % (copy.size() - 4096);
      for (std::size_t i = at; i < at + 4096; ++i) {
        const auto b = static_cast<std::uint8_t>(random());
        if (b != copy[i]) changed.push_back(static_cast<std::int64_t>(i));
        copy[i] = b;
      }
    }
    RunCopy(copy, changed, "blocks, seed " + std::to_string(seed), totals);
  }
  Report(std::string(GetParam().name) + ", 20 blocks of 4 KiB", totals);
}

TEST_P(RecoverySweep, OneByteInTenThousandChanged) {
  Totals totals;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed * 104729u);
    Bytes copy = archive_;
    std::vector<std::int64_t> changed;
    const std::size_t count = std::max<std::size_t>(1, copy.size() / 10000);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = random() % copy.size();
      copy[at] = static_cast<std::uint8_t>(copy[at] ^ (1 + random() % 255));
      changed.push_back(static_cast<std::int64_t>(at));
    }
    RunCopy(copy, changed, "bytes, seed " + std::to_string(seed), totals);
  }
  Report(std::string(GetParam().name) + ", 0.01 % of the bytes", totals);
}

const Encoding kEncodings[] = {
    {"Binary", "binary", 6 + 1 + 256},
    {"Ascii", "ascii", 6 + 1 + 128},
    {"Text", "text", 6 + 1 + 91},
};

INSTANTIATE_TEST_SUITE_P(Encodings, RecoverySweep, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qkyt
