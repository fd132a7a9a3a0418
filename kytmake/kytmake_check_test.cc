#include "kytmake/kytmake_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/run_binary.h"
#include "codec/lh5_encoder.h"

namespace qkyt::tools {
namespace {

ArchiveSpec TwoFiles() {
  ArchiveSpec spec;
  spec.letter = 'C';
  SubfileSpec a, b;
  a.fileName = "A\x1CTXT";
  a.type = 'T';
  a.data = {'a', '\r', '\n'};
  a.time = 1000;
  b.directory = {"SUB"};
  b.fileName = "B";
  b.method = 1;
  b.data = std::vector<std::uint8_t>(5000, 'b');
  b.packed = Lh5Compress(b.data);
  spec.subfiles = {a, b};
  return spec;
}

TEST(ArchiveReadsBack, AcceptsWhatWasWrittenAndNamesTheFirstDifference) {
  const ArchiveSpec spec = TwoFiles();
  const std::vector<std::uint8_t> bytes = WriteArchive(spec);
  std::string error;
  EXPECT_TRUE(ArchiveReadsBack(bytes, spec, error)) << error;
  struct Case {
    const char* what;
    void (*change)(ArchiveSpec&);
    const char* error;
  };
  const Case cases[] = {
      {"time", [](ArchiveSpec& s) { s.subfiles[1].time = 7; }, "SUB/B: its subfile header reads back differently"},
      {"crc", [](ArchiveSpec& s) { s.subfiles[0].crc = 1; }, "A.TXT: its subfile header reads back differently"},
      {"one more", [](ArchiveSpec& s) { s.subfiles.push_back(s.subfiles[0]); }, "A.TXT: its subfile header is missing"},
      {"one less", [](ArchiveSpec& s) { s.subfiles.pop_back(); }, "holds more subfiles than were written"},
      {"header", [](ArchiveSpec& s) { s.osName = "other"; }, "the archive header reads back differently"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveSpec other = spec;
    c.change(other);
    error.clear();
    EXPECT_FALSE(ArchiveReadsBack(bytes, other, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 20);
  EXPECT_FALSE(ArchiveReadsBack(cut, spec, error));
}

TEST(ArchiveReadsBack, FindsTheArchiveBehindAnImageHeldApart) {
  const ArchiveSpec spec = TwoFiles();
  const std::vector<std::uint8_t> archive = WriteArchive(spec);
  // An image of an odd length, so that reads cross from it into the archive
  // at any offset.
  std::vector<std::uint8_t> image(70001);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 % 251);
  ASSERT_EQ(SignatureScan(image), 0);
  std::string error;
  EXPECT_TRUE(ArchiveReadsBack(image, archive, spec, error)) << error;
  std::vector<std::uint8_t> joined = image;
  joined.insert(joined.end(), archive.begin(), archive.end());
  EXPECT_TRUE(ArchiveReadsBack(joined, spec, error)) << error;
  // The same differences are seen behind the image.
  ArchiveSpec other = spec;
  other.subfiles[1].time = 7;
  EXPECT_FALSE(ArchiveReadsBack(image, archive, other, error));
  EXPECT_NE(error.find("SUB/B: its subfile header reads back differently"), std::string::npos) << error;
  const std::vector<std::uint8_t> cut(archive.begin(), archive.end() - 20);
  EXPECT_FALSE(ArchiveReadsBack(image, cut, spec, error));
  std::vector<std::uint8_t> damaged = archive;
  damaged[damaged.size() / 2] ^= 0x40;
  EXPECT_FALSE(ArchiveReadsBack(image, damaged, spec, error));
}

TEST(NotAProgramImage, TheReaderIsAProgramAndTextIsNot) {
  std::ifstream in(testing::QkytPath(), std::ios::binary);
  const std::vector<std::uint8_t> qkyt{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_FALSE(NotAProgramImage(qkyt));
  EXPECT_EQ(NotAProgramImage({}), "an empty file");
  EXPECT_EQ(NotAProgramImage({'h', 'i', '\n'}), "a text file");
  EXPECT_EQ(NotAProgramImage({0x00, 0xFF, 0x80, 0x01}), "a file that is no ELF program image");
}

// The reader runs only as a 64-bit little-endian program: an executable of
// any other class or byte order (or of none) is refused, whichever of the
// two fields differs.
TEST(NotAProgramImage, OnlyTheSixtyFourBitLittleEndianClassIsAProgram) {
  struct Case {
    std::uint8_t elfClass, byteOrder;
    bool program;
  };
  const Case cases[] = {
      {2, 1, true},  {1, 1, false}, {1, 2, false}, {2, 2, false},
      {0, 1, false}, {2, 0, false}, {3, 1, false}, {2, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elfClass) + "/" + std::to_string(c.byteOrder));
    std::vector<std::uint8_t> image(128, 0);
    image[0] = 0x7F, image[1] = 'E', image[2] = 'L', image[3] = 'F';
    image[4] = c.elfClass, image[5] = c.byteOrder, image[6] = 1;
    // An executable's type in either byte order, so that only the class and
    // the byte order can tell.
    image[16] = 2, image[17] = 0;
    if (c.byteOrder == 2) image[16] = 0, image[17] = 2;
    const std::optional<std::string> found = NotAProgramImage(image);
    if (c.program) {
      EXPECT_FALSE(found) << *found;
    } else {
      EXPECT_EQ(found, "an ELF file of another machine class (not 64-bit little-endian)");
    }
  }
}

}  // namespace
}  // namespace qkyt::tools
