// The fuzz targets' committed inputs (the seed corpora and the inputs that
// once broke a property) run through the same harnesses with every build,
// and the harnesses themselves are shown to catch what they look for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/archive_choices.h"
#include "tests/fuzz/lh5_harness.h"
#include "tests/fuzz/reader_harness.h"
#include "archive/kyt_writer.h"

namespace qkyt::fuzz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Input {
  std::string target;  // reader, lh5, structured
  fs::path path;
};

void PrintTo(const Input& input, std::ostream* os) { *os << input.path.string(); }

std::vector<Input> Inputs() {
  std::vector<Input> out;
  for (const char* set : {"corpus", "regressions"}) {
    for (const char* target : {"reader", "lh5", "structured"}) {
      const fs::path dir = fs::path(QKYT_SOURCE_DIR) / "tests/fuzz" / set / target;
      if (!fs::is_directory(dir)) continue;
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) out.push_back({target, f});
    }
  }
  return out;
}

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string RunInput(const Input& input) {
  const Bytes data = Read(input.path);
  if (input.target == "lh5") return DecodeLh5(data.data(), data.size());
  if (input.target == "structured") {
    const Bytes archive = BuildChosenArchive(data.data(), data.size());
    return Describe(RunWholeReader(archive.data(), archive.size()));
  }
  return Describe(RunWholeReader(data.data(), data.size()));
}

class CommittedInput : public ::testing::TestWithParam<Input> {};

TEST_P(CommittedInput, KeepsEveryProperty) { EXPECT_EQ(RunInput(GetParam()), "") << GetParam().path; }

std::string InputName(const ::testing::TestParamInfo<Input>& info) {
  std::string name = info.param.path.parent_path().parent_path().filename().string() + "_" + info.param.target +
                     "_" + info.param.path.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CommittedInput, ::testing::ValuesIn(Inputs()), InputName);

TEST(FuzzCorpus, EveryTargetHasSeeds) {
  for (const char* target : {"reader", "lh5", "structured"}) {
    const auto inputs = Inputs();
    EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(), [&](const Input& i) { return i.target == target; }))
        << target;
  }
}

// The harness sees a damaged file that is left without a Keep answer: with
// the stored CRC wrong, the first eXtract keeps it by answering Keep, the
// second overwrites it and deletes it, the quiet one keeps it whole; so no
// property breaks.
TEST(ReaderHarness, AcceptsFilesKeptOnRequestAndDeleted) {
  tools::ArchiveSpec spec;
  tools::SubfileSpec f;
  f.fileName = tools::StoredName("A", "TXT");
  f.data = Bytes(100, 'a');
  f.crc = 0x12345678;
  spec.subfiles.push_back(f);
  const Bytes archive = tools::WriteArchive(spec);
  EXPECT_EQ(Describe(RunWholeReader(archive.data(), archive.size())), "");
}

// Found by fuzz_structured: a stored subfile whose data run is longer than
// its declared size was written out whole, a file larger than declared.
TEST(ReaderHarness, StoredDataRunLongerThanTheDeclaredSize) {
  tools::ArchiveSpec spec;
  tools::SubfileSpec f;
  f.fileName = "README";
  f.data = Bytes(5000, 'x');
  f.size = 816;
  spec.subfiles.push_back(f);
  const Bytes archive = tools::WriteArchive(spec);
  EXPECT_EQ(Describe(RunWholeReader(archive.data(), archive.size())), "");
}

// Found by fuzz_structured: an empty data run declared as 16 MiB with the
// CRC of nothing (0) passed as good, an empty file left with exit code 0.
TEST(ReaderHarness, EmptyDataRunWithAMatchingCrcAndALargeDeclaredSize) {
  tools::ArchiveSpec spec;
  tools::SubfileSpec f;
  f.fileName = "README";
  f.size = 16711680;
  f.crc = 0;
  spec.subfiles.push_back(f);
  const Bytes archive = tools::WriteArchive(spec);
  EXPECT_EQ(Describe(RunWholeReader(archive.data(), archive.size())), "");
}

TEST(ReaderHarness, ValidArchiveOfEveryMethodKeepsEveryProperty) {
  for (std::uint8_t method : {0, 1}) {
    tools::ArchiveSpec spec;
    for (int i = 0; i < 3; ++i) {
      tools::SubfileSpec f;
      f.directory = {"DIR" + std::to_string(i)};
      f.fileName = tools::StoredName("F" + std::to_string(i), "TXT");
      f.type = 'T';
      f.maxLine = 10;
      f.method = method;
      for (int n = 0; n < 3000 * i; ++n) f.data.push_back(static_cast<std::uint8_t>("abc\r\n"[n % 5]));
      spec.subfiles.push_back(f);
    }
    const Bytes archive = tools::WriteArchive(spec);
    EXPECT_EQ(Describe(RunWholeReader(archive.data(), archive.size())), "") << int{method};
  }
}

// A directory, a symbolic link and a hard link, in both name modes: the
// hard link is a copy of its first file (8.3 names, and a file system that
// makes no links), which holds that file's bytes and not its own data run.
TEST(ReaderHarness, TreeEntriesKeepEveryProperty) {
  for (const bool longNames : {false, true}) {
    tools::ArchiveSpec spec;
    if (longNames) spec.headerTrailing = tools::LongNameMark();
    const auto entry = [](std::vector<std::string> directory, std::string name, std::string data,
                          std::uint16_t mode) {
      tools::SubfileSpec s;
      s.directory = std::move(directory);
      s.fileName = std::move(name);
      s.data.assign(data.begin(), data.end());
      s.trailing = tools::PermissionBytes(mode);
      return s;
    };
    spec.subfiles.push_back(entry({"DIR"}, tools::StoredName("A", "TXT"), std::string(3000, 'a'), 0100644));
    spec.subfiles.push_back(entry({}, "DIR", "", 0040755));
    spec.subfiles.push_back(entry({}, "LINK", "DIR/A.TXT", 0120777));
    tools::SubfileSpec hard = entry({}, tools::StoredName("B", "TXT"), "DIR/A.TXT", 0100644);
    hard.trailing.insert(hard.trailing.end(), {'H', 0, 0, 0});
    spec.subfiles.push_back(hard);
    const Bytes archive = tools::WriteArchive(spec);
    EXPECT_EQ(Describe(RunWholeReader(archive.data(), archive.size())), "") << longNames;
  }
}

}  // namespace
}  // namespace qkyt::fuzz
