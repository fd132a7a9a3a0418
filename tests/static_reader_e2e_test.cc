// The shipped reader is one self-contained program: no program interpreter,
// no dynamic section, nothing to load from the host. It runs as a
// self-extracting file (kytmake --sfx uses it) and extracts LH5 and stored
// subfiles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

const std::string kStaticReader = QKYT_STATIC_BINARY;

template <typename T>
T Field(const std::string& image, std::size_t at) {
  // T has to be trivially copyable. memcpy is used because a field may sit at an unaligned offset,
  // and a field that would run past the image stays zero.
  T v{};
  if (at + sizeof v <= image.size()) std::memcpy(&v, image.data() + at, sizeof v);
  return v;
}

// The types of the program's segments, from its ELF-64 program headers.
std::vector<std::uint32_t> SegmentTypes(const std::string& image) {
  std::vector<std::uint32_t> types;
  // The magic is split into two literals because the hex escape would otherwise take in the E. The
  // size test comes before image[4], the class byte, where 2 means 64-bit. An empty result means
  // the image was refused.
  if (image.compare(0, 4, "\x7f" "ELF") != 0 || image.size() < 64 || image[4] != 2) return types;
  const auto phoff = Field<std::uint64_t>(image, 0x20);
  const auto phentsize = Field<std::uint16_t>(image, 0x36);
  const auto phnum = Field<std::uint16_t>(image, 0x38);
  // The type is the first field of a program header, so each entry's own offset is read: with a
  // table at 64 and entries of 56 bytes, entry 2 is read at 176.
  for (std::uint16_t i = 0; i < phnum; ++i) types.push_back(Field<std::uint32_t>(image, phoff + i * phentsize));
  return types;
}

TEST(StaticReader, HasNoDynamicSectionAndNoInterpreter) {
  constexpr std::uint32_t kLoad = 1, kDynamic = 2, kInterpreter = 3;
  const std::vector<std::uint32_t> types = SegmentTypes(ReadFile(kStaticReader));
  // Without this, an unreadable file would pass both checks for absent segments.
  ASSERT_FALSE(types.empty()) << kStaticReader << " is not an ELF-64 program";
  EXPECT_NE(std::find(types.begin(), types.end(), kLoad), types.end());
  EXPECT_EQ(std::find(types.begin(), types.end(), kDynamic), types.end()) << "a dynamic section";
  EXPECT_EQ(std::find(types.begin(), types.end(), kInterpreter), types.end()) << "a program interpreter";
}

TEST(StaticReader, ExtractsAsASelfExtractingFile) {
  tools::SubfileSpec stored;
  stored.fileName = tools::StoredName("readme", "txt");
  stored.type = 'T';
  const std::string text = "static reader\r\n";
  stored.data.assign(text.begin(), text.end());
  tools::SubfileSpec packed;
  packed.fileName = tools::StoredName("data", "bin");
  packed.method = 1;
  // The unsigned product wraps at 2^32 by definition, so the bytes are the same on each run; i =
  // 20 gives 400 >> 7 = 3.
  for (std::uint32_t i = 0; i < 200000; ++i) packed.data.push_back(static_cast<std::uint8_t>(i * i >> 7));
  tools::ArchiveSpec spec;
  spec.subfiles = {stored, packed};
  const std::vector<std::uint8_t> archive = tools::WriteArchive(spec);

  TempDir dir;
  std::string image = ReadFile(kStaticReader);
  image.append(archive.begin(), archive.end());
  WriteFile(dir / "setup", image);
  chmod((dir / "setup").c_str(), 0755);
  TempDir work;
  RunOptions options;
  // No archive is named, so the program has to find the one appended to its own file.
  options.args = {"x"};
  options.cwd = work.path();
  const RunResult r = qkyt::testing::Run(dir / "setup", options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(work / "README.TXT"), text);
  // Comparing inside EXPECT_TRUE keeps a failure from printing 200000 bytes.
  EXPECT_TRUE(ReadFile(work / "DATA.BIN") == std::string(packed.data.begin(), packed.data.end()));
}

}  // namespace
}  // namespace qkyt::testing
