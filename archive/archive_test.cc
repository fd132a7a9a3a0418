#include "archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "archive/header.h"
#include "driver/settings.h"
#include "extract/crc32.h"
#include "extract/subfile.h"
#include "platform/memory_files.h"
#include "platform/test_console.h"
#include "tools/kyt_writer.h"
#include "tools/symbol_writer.h"

namespace qkyt {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;
using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(r());
  return out;
}

// A small archive with three subfiles of different shapes.
ArchiveSpec SampleSpec(char letter) {
  ArchiveSpec spec;
  spec.letter = letter;
  spec.version = 135;
  spec.formatVersion = 97;
  spec.created = 781808851;
  spec.osName = "OS/2 DOS";
  spec.osVersion = "2.10";
  SubfileSpec a;
  a.directory = {"DOC", "SUB"};
  a.fileName = tools::StoredName("README", "TXT");
  a.type = 'T';
  a.data = RandomBytes(301, 7);
  a.time = 800000000;
  a.maxLine = 72;
  a.extra = {1, 2, 3};
  SubfileSpec b;
  b.device = "C";
  b.rooted = true;
  b.auxName = "aux";
  b.fileName = "PACKED";
  b.method = 1;
  b.packed = RandomBytes(77, 9);  // any bytes: the reader only carries them
  b.data = RandomBytes(100, 10);
  b.trailing = {9, 8, 7, 6};
  SubfileSpec c;
  c.fileName = "EMPTY";
  spec.subfiles = {a, b, c};
  return spec;
}

// One subfile as read back: its header and the bytes of its data run.
struct ReadSubfile {
  SubfileName name;
  std::uint8_t method;
  char type;
  std::uint32_t dataBits, size, time, crc;
  std::uint16_t maxLine;
  Bytes extra, data;
};

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    Settings.messageLevel = kLevelNone;
    platform::SetFiles(&fs);
    platform::SetConsole(&con);
  }
  void TearDown() override {
    if (handle) Kclose(handle);
    platform::SetFiles(nullptr);
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
  }

  Status Open(const Bytes& bytes) {
    if (handle) Kclose(handle);
    handle = nullptr;
    fs.AddFile("TEST.KYT", std::string(bytes.begin(), bytes.end()));
    return Kopen(handle, "test", 'R');
  }

  // Reads every subfile's header and data; returns the status that ended
  // the walk (0x0401 at the end record, or a failure; 0xFFFF when a data
  // run could not be read).
  Status Walk(std::vector<ReadSubfile>& out) {
    while (handle->current) {
      SubfileEntry& e = *handle->current;
      ReadSubfile r{*e.name, e.method, e.type, e.dataBits, e.size, e.time, e.crc, e.maxLine, {}, {}};
      if (e.extra) r.extra = e.extra->bytes;
      for (std::uint32_t left = e.dataBits; left > 0;) {
        const int n = left >= 8 ? 8 : static_cast<int>(left);
        const int v = ReadBits(handle->bits, n);
        if (v < 0) return 0xFFFF;
        r.data.push_back(static_cast<std::uint8_t>(v << (8 - n)));
        left -= static_cast<std::uint32_t>(n);
      }
      out.push_back(std::move(r));
      FreeSubfileEntry(handle->current.get());
      const Status st = ReadSubfileHeader(*handle);
      if (st != 0x0400) return st;
    }
    return 0x0401;
  }

  void ExpectSame(const ArchiveSpec& spec, const std::vector<ReadSubfile>& got) {
    EXPECT_EQ(handle->format, tools::EncodingOf(spec.letter));
    EXPECT_EQ(handle->version, spec.version);
    EXPECT_EQ(handle->formatVersion, spec.formatVersion);
    EXPECT_EQ(handle->created, spec.created);
    EXPECT_EQ(handle->lineLength, spec.lineLength);
    EXPECT_EQ(handle->osName, spec.osName);
    EXPECT_EQ(handle->osVersion, spec.osVersion);
    EXPECT_EQ(handle->excludeChars ? handle->excludeChars->bytes : Bytes{}, spec.excludeChars);
    EXPECT_TRUE(handle->atEnd);
    ASSERT_EQ(got.size(), spec.subfiles.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const SubfileSpec& s = spec.subfiles[i];
      const ReadSubfile& r = got[i];
      std::string dir;
      for (std::size_t k = 0; k < s.directory.size(); ++k) dir += (k ? "\x1D" : "") + s.directory[k];
      EXPECT_EQ(r.name.device, s.device);
      EXPECT_EQ(r.name.auxName, s.auxName);
      EXPECT_EQ(r.name.directory, dir);
      EXPECT_EQ(r.name.fileName, s.fileName);
      EXPECT_EQ(r.name.rooted, s.rooted ? 1 : 0);
      EXPECT_EQ(r.method, s.method);
      EXPECT_EQ(r.type, s.type);
      EXPECT_EQ(r.size, s.data.size());
      EXPECT_EQ(r.time, s.time);
      EXPECT_EQ(r.crc, Crc32Of(s.data.data(), s.data.size()));
      EXPECT_EQ(r.maxLine, s.maxLine);
      EXPECT_EQ(r.extra, s.extra);
      const Bytes& stored = s.packed ? *s.packed : s.data;
      EXPECT_EQ(r.dataBits, 8 * stored.size());
      EXPECT_EQ(r.data, stored);
    }
  }

  platform::MemoryFileSystem fs;
  platform::TestConsole con;
  ArchiveHandle* handle = nullptr;
};

// A table of N definitions in which CR and LF stand for nothing (for the
// letters that pass them over without an escape byte).
std::vector<tools::SymbolDef> TableWithoutCrLf(int n) {
  std::vector<tools::SymbolDef> t;
  for (int s = 0; s < n; ++s) {
    int b = s == 10 ? 0xFE : s == 13 ? 0xFD : s;
    t.push_back({false, static_cast<std::uint8_t>(b)});
  }
  return t;
}

struct Variant {
  char letter;
  std::uint16_t lineLength;
  bool shuffled;
  bool split;
};

TEST_F(ArchiveTest, EveryValidLetterReadsBackItsHeadersAndData) {
  std::vector<Variant> variants;
  // 'S' (binary, CR/LF passed over in the table, no escape) cannot define
  // 256 symbols with 254 bytes; binary without an escape byte cannot break
  // lines either, since CR and LF are symbols there.
  for (char letter : std::string("ABCIJKQRYZa")) {
    const int k = static_cast<int>(std::string(tools::kFormatLetters).find(letter));
    for (std::uint16_t lineLength : {0, 20}) {
      if (letter == 'C' && lineLength != 0) continue;
      for (bool shuffled : {false, true}) {
        variants.push_back({letter, lineLength, shuffled, false});
        if (k & 8) variants.push_back({letter, lineLength, shuffled, true});
      }
    }
  }
  for (const Variant& v : variants) {
    SCOPED_TRACE(std::string("letter ") + v.letter + " line " + std::to_string(v.lineLength) +
                 (v.shuffled ? " shuffled" : "") + (v.split ? " split" : ""));
    ArchiveSpec spec = SampleSpec(v.letter);
    spec.lineLength = v.lineLength;
    spec.splitEscapePairs = v.split;
    const char enc = tools::EncodingOf(v.letter);
    const int k = static_cast<int>(std::string(tools::kFormatLetters).find(v.letter));
    const bool needsCrLfFree = v.lineLength != 0 || (k & 16);
    if (k & 8) {
      spec.escape = enc == '6' ? '~' : 0x1B;
      spec.excludeChars = enc == '6' ? Bytes{'"', '\\', '$'} : Bytes{0, 0x1A, '$', 0x7F};
    } else if (needsCrLfFree && enc != '6') {
      spec.table = TableWithoutCrLf(tools::SymbolCount(enc));
    }
    if (v.shuffled && spec.table.empty()) {
      spec.table = tools::ShuffledTable(spec, 42);
    } else if (v.shuffled) {
      std::shuffle(spec.table.begin(), spec.table.end(), std::mt19937(42));
    }
    const Bytes archive = tools::WriteArchive(spec);
    ASSERT_EQ(Open(archive), 0x0000);
    std::vector<ReadSubfile> got;
    EXPECT_EQ(Walk(got), 0x0401);
    ExpectSame(spec, got);
    EXPECT_EQ(ReadSubfileHeader(*handle), 0x0401) << "the end record stays the end";
  }
}

}  // namespace
}  // namespace qkyt
