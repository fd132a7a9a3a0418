/*
 * Checks the archive reader against archives built in memory, both well-formed and deliberately
 * broken, and against bare bit streams. An archive description is written out as bytes, opened,
 * walked subfile by subfile through the bit reader, and the result compared with the description
 * it came from. Data must be consumed before the next header is asked for, because headers and
 * data lie in one continuous stream of runs. Statuses are compared as raw numbers, so a changed
 * value shows up here. The last group of tests bypasses the container and feeds chosen symbols
 * straight to the decoders, checking held bits and budget.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "archive/header.h"
#include "codec/crc32.h"
#include "extract/subfile.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "tests/support/memory_archive_test.h"
#include "runstate/settings.h"
#include "archive/kyt_writer.h"
#include "archive/symbol_writer.h"

namespace qkyt {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;
using Bytes = std::vector<std::uint8_t>;

// The fixed seed makes the data the same on each run; each byte is the low 8 bits of one generator
// output.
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
  // The header's size and CRC describe these 100 bytes, while the data run carries the 77 packed
  // ones, so the reader must report size 100 and 8 * 77 = 616 data bits.
  b.data = RandomBytes(100, 10);
  b.trailing = {9, 8, 7, 6};
  SubfileSpec c;
  // With no data the run length is 0 bits, so the next header follows without a data read in
  // between.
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

// Adds the read-back and comparison helpers that the container tests share; both work on the
// handle of the archive opened last.
class ArchiveTest : public testing::MemoryArchiveTest {
 protected:
  // Reads every subfile's header and data; returns the status that ended
  // the walk (0x0401 at the end record, or a failure; 0xFFFF when a data
  // run could not be read).
  Status Walk(std::vector<ReadSubfile>& out) {
    // An archive without subfiles opens with no current entry; the loop is then skipped and the
    // end status returned directly.
    while (handle->current) {
      SubfileEntry& e = *handle->current;
      ReadSubfile r{*e.name, e.method, e.type, e.dataBits, e.size, e.time, e.crc, e.maxLine, {}, {}};
      if (e.extra) r.extra = e.extra->bytes;
      // Reads exactly dataBits bits, so that the next header starts at its own run. A remainder
      // below 8 bits goes to the top of the last byte: three bits 101 are stored as 101 << 5 =
      // 0xA0.
      for (std::uint32_t left = e.dataBits; left > 0;) {
        const int n = left >= 8 ? 8 : static_cast<int>(left);
        const int v = ReadBits(handle->bits, n);
        if (v < 0) return 0xFFFF;
        r.data.push_back(static_cast<std::uint8_t>(v << (8 - n)));
        left -= static_cast<std::uint32_t>(n);
      }
      out.push_back(std::move(r));
      // Ends the life of the entry that e refers to; r has copied the name and the extra bytes by
      // now, so nothing may use e after this.
      handle->current.reset();
      const Status st = ReadSubfileHeader(*handle);
      if (st != 0x0400) return st;
    }
    return 0x0401;
  }

  void ExpectSame(const ArchiveSpec& spec, const std::vector<ReadSubfile>& got) {
    // The encoding's enumerators have the characters '6', '7' and '8' as values, which makes the
    // cast comparable with the letter's encoding.
    EXPECT_EQ(static_cast<char>(handle->format), tools::EncodingOf(spec.letter));
    EXPECT_EQ(handle->version, spec.version);
    EXPECT_EQ(handle->formatVersion, spec.formatVersion);
    EXPECT_EQ(handle->created, spec.created);
    EXPECT_EQ(handle->lineLength, spec.lineLength);
    EXPECT_EQ(handle->osName, spec.osName);
    EXPECT_EQ(handle->osVersion, spec.osVersion);
    EXPECT_EQ(handle->excludeChars ? handle->excludeChars->bytes : Bytes{}, spec.excludeChars);
    // Holds only once the end record has been read, so this helper must be called after a walk
    // that ran to the end.
    EXPECT_TRUE(handle->atEnd);
    // A mismatch returns from this function here, which keeps the loop below from indexing past
    // the end of got.
    ASSERT_EQ(got.size(), spec.subfiles.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const SubfileSpec& s = spec.subfiles[i];
      const ReadSubfile& r = got[i];
      std::string dir;
      // The separator goes before each element but the first: DOC and SUB are expected as DOC,
      // 0x1D, SUB.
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
      // The CRC covers the expanded data, even where packed bytes are what the archive stores.
      EXPECT_EQ(r.crc, Crc32Of(s.data.data(), s.data.size()));
      EXPECT_EQ(r.maxLine, s.maxLine);
      EXPECT_EQ(r.extra, s.extra);
      const Bytes& stored = s.packed ? *s.packed : s.data;
      EXPECT_EQ(r.dataBits, 8 * stored.size());
      EXPECT_EQ(r.data, stored);
    }
  }

};

// A table of N definitions in which CR and LF stand for nothing (for the
// letters that pass them over without an escape byte).
std::vector<tools::SymbolDef> TableWithoutCrLf(int n) {
  std::vector<tools::SymbolDef> t;
  for (int s = 0; s < n; ++s) {
    // Symbols 10 and 13 move to 0xFE and 0xFD, bytes that a 128-symbol table leaves free. With n =
    // 256 the symbols 254 and 253 would claim the same bytes, and the reader would refuse the
    // table as overlapping.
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
        // Only letters with an escape byte have pairs that could be split, so the split variant is
        // added just for those.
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
    // CR and LF cannot be symbols when line ends are inserted into the stream, nor when the letter
    // makes the reader skip them in the table. Text needs no special table for this, as its
    // natural symbols start at byte 33.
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
      // Shuffling the existing definitions changes which symbol a byte stands for but not which
      // bytes are used, so CR and LF stay out of the table.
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


// The first argument is taken by value, so the caller's bytes stay unchanged and can serve in
// several cases.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A plain archive of the letter with one small subfile.
Bytes Plain(char letter = 'C') { return tools::WriteArchive(SampleSpec(letter)); }

// Starts from the unescaped 8-bit sample, so a case states only what it changes; the callback may
// also switch the letter and its escape byte.
Bytes WithSpec(const std::function<void(ArchiveSpec&)>& change) {
  ArchiveSpec spec = SampleSpec('C');
  change(spec);
  return tools::WriteArchive(spec);
}

// The signature as bytes (the test builds it; the reader never holds it so).
Bytes Signature() { return Text(std::string("QTX") + "GDC"); }

struct BadCase {
  const char* label;
  Bytes bytes;
  Status expected;
};

TEST_F(ArchiveTest, MalformedArchivesGetTheirStatus) {
  const Bytes plain = Plain();
  const Bytes signature = Signature();
  const Bytes table256 = [] {
    Bytes t;
    for (int b = 0; b < 256; ++b) t.push_back(static_cast<std::uint8_t>(b));
    return t;
  }();
  // In the edit hooks, record 0 is the archive header and record 1 the first subfile header. A
  // record's length counts its contents plus 4 CRC bytes, so 1021 content bytes give the refused
  // length 1025, while 1020 give the accepted 1024.
  std::vector<BadCase> cases = {
      {"empty file", {}, 0x800B},
      {"no signature", Text("MZ just a program"), 0x800B},
      {"five signature bytes", Bytes(signature.begin(), signature.end() - 1), 0x800B},
      // The second Q fails against 'T' and is not tried as a new start.
      {"signature after an extra first byte", Concat(Text("Q"), plain), 0x800B},
      {"signature then end of file", Signature(), 0x8006},
      {"letter D", Concat(Signature(), Text("D")), 0x800C},
      {"letter f", Concat(Signature(), Text("f")), 0x800C},
      {"byte 0 as letter", Concat(Signature(), Bytes{0}), 0x800C},
      {"letter 8", Concat(Signature(), Text("8")), 0x800C},
      {"escape byte missing", Concat(Signature(), Text("K")), 0x8006},
      {"table cut short", Concat(Concat(Signature(), Text("C")), Bytes(table256.begin(), table256.begin() + 200)), 0x8006},
      {"escaped definition cut short", Concat(Signature(), Text("K\x1B\x1B")), 0x8006},
      {"byte defined twice, first as symbol 0",
       WithSpec([&](ArchiveSpec& s) {
         s.table = tools::NaturalTable(s);
         // Symbol 77 reuses the byte of symbol 0, whose slot then holds the value 0. The overlap
         // check must therefore compare with -1; a test for a nonzero slot would let this through.
         s.table[77] = s.table[0];
       }),
       0x800E},
      {"escape pair defined twice",
       WithSpec([&](ArchiveSpec& s) {
         s.letter = 'K';
         s.escape = 0xE0;
         s.excludeChars = {1, 2};
         s.table = tools::NaturalTable(s);
         s.table[2] = s.table[1];
       }),
       0x800E},
      {"escape pair defined twice, first as symbol 0",
       WithSpec([&](ArchiveSpec& s) {
         s.letter = 'K';
         s.escape = 0xE0;
         s.excludeChars = {0, 2};
         s.table = tools::NaturalTable(s);
         // Repeats the zero-symbol case in the second half of the table, where a byte following
         // the escape is looked up at 256 plus its value.
         s.table[2] = s.table[0];
       }),
       0x800E},
      {"format version 94", WithSpec([](ArchiveSpec& s) { s.formatVersion = 94; }), 0x800A},
      {"format version 101", WithSpec([](ArchiveSpec& s) { s.formatVersion = 101; }), 0x800A},
      {"archive header CRC",
       WithSpec([](ArchiveSpec& s) { s.editBody = [](int i, Bytes& b) { if (i == 0) b.back() ^= 1; }; }), 0x8006},
      {"end record for the archive header",
       WithSpec([](ArchiveSpec& s) { s.editRun = [](int i, Bytes& r) { if (i == 0) r = {0, 0}; }; }), 0x8006},
      {"archive header length 4",
       WithSpec([](ArchiveSpec& s) { s.editRun = [](int i, Bytes& r) { if (i == 0) r = {0, 4, 1, 2, 3, 4}; }; }), 0x8006},
      {"archive header length 1025",
       WithSpec([](ArchiveSpec& s) { s.editContents = [](int i, Bytes& c) { if (i == 0) c.resize(1021); }; }), 0x8006},
      {"archive header of one content byte",
       WithSpec([](ArchiveSpec& s) { s.editContents = [](int i, Bytes& c) { if (i == 0) c.resize(1); }; }), 0x8006},
      {"system name past the record",
       WithSpec([](ArchiveSpec& s) { s.editContents = [](int i, Bytes& c) { if (i == 0) c[10] = 200; }; }), 0x8006},
      {"exclude list past the record",
       WithSpec([](ArchiveSpec& s) { s.editContents = [](int i, Bytes& c) { if (i == 0) c.resize(c.size() - 1); }; }), 0x8006},
      // The only subfile: no header passes after the damaged one.
      {"first subfile header CRC",
       WithSpec([](ArchiveSpec& s) {
         s.subfiles.resize(1);
         s.editBody = [](int i, Bytes& b) { if (i == 1) b[3] ^= 0x40; };
       }),
       0x800D},
      {"first subfile name without terminator",
       WithSpec([](ArchiveSpec& s) {
         s.subfiles.resize(1);
         s.editContents = [](int i, Bytes& c) { if (i == 1) c.resize(27); };
       }),
       0x800D},
      {"first subfile extra list past the record",
       WithSpec([](ArchiveSpec& s) {
         s.subfiles.resize(1);
         s.subfiles[0].trailing.clear();
         // With no trailing bytes the record's contents end in the extra list, so dropping one
         // byte leaves its count promising more than is there.
         s.editContents = [](int i, Bytes& c) { if (i == 1) c.pop_back(); };
       }),
       0x800D},
      {"no subfile and no end record",
       WithSpec([](ArchiveSpec& s) {
         s.subfiles.clear();
         // Without subfiles an archive still opens if its end record is present; it is the absence
         // of both that makes the open fail.
         s.endRecord = false;
       }),
       0x800D},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Open(c.bytes), c.expected);
    // A failed open must leave no handle behind for the caller to release.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(fs.OpenHandles(), 0u) << "the half-built handle is released";
  }
}

TEST_F(ArchiveTest, LeadingBytesAndAcceptedEdges) {
  struct GoodCase {
    const char* label;
    Bytes bytes;
  };
  // With 4090 bytes in front, the 6-byte signature fills offsets 4090 to 4095, just ending a
  // 4096-byte buffer. In the near-miss case 4091 Qs come first: they cancel in pairs, the last one
  // starts a match that breaks at '!', and the real signature begins at offset 4095 and runs into
  // the next buffer.
  const std::vector<GoodCase> cases = {
      {"behind a program image", Concat(Text("MZ\x90QTXGD!QQTX\x01"), Plain())},
      // The signature across the reading buffer's end, a near miss before it.
      {"signature across a buffer boundary", Concat(Bytes(4090, 'Q'), Concat(Text("QTXG!"), Plain()))},
      {"signature ending a buffer", Concat(Bytes(4090, 'x'), Plain())},
      {"signature starting a buffer", Concat(Bytes(4096, 'x'), Plain())},
      {"format version 95", WithSpec([](ArchiveSpec& s) { s.formatVersion = 95; })},
      {"format version 100 and any version word", WithSpec([](ArchiveSpec& s) { s.version = 0xFFFF; })},
      {"archive header of 1024 bytes",
       WithSpec([](ArchiveSpec& s) { s.editContents = [](int i, Bytes& c) { if (i == 0) c.resize(1020); }; })},
      {"non-symbol bytes between table and stream", WithSpec([](ArchiveSpec& s) {
         // None of the bytes added after the table is a text symbol, the blank included, so the
         // symbol reader must skip them before the first header's bits.
         s.letter = 'A';
         s.afterTable = Text("\r\n  \x01\x7F\xFF");
       })},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Open(c.bytes), 0x0000);
    ASSERT_NE(handle, nullptr);
    // 0x1C separates name and extension. The hex escape ends before the T, which is no hex digit.
    EXPECT_EQ(handle->current->name->fileName, "README\x1CTXT");
  }
}

TEST_F(ArchiveTest, ThirtyByteArchiveHeaderOpensWithNoSubfiles) {
  ArchiveSpec spec;
  spec.osName = "OS/2 DOS";
  spec.osVersion = "2.10";
  int bodyLength = 0;
  // The hook only measures the body and changes nothing; it runs while the archive is being
  // written, so bodyLength is set before it is checked.
  spec.editBody = [&](int i, Bytes& b) { if (i == 0) bodyLength = static_cast<int>(b.size()); };
  ASSERT_EQ(Open(tools::WriteArchive(spec)), 0x0000);
  EXPECT_EQ(bodyLength, 30);
  // Meeting the end record where the first subfile was expected is no error as long as nothing was
  // passed over to reach it.
  EXPECT_EQ(handle->current, nullptr);
  EXPECT_EQ(handle->excludeChars, nullptr);
  // Asked twice, since reading at the end must repeat the end status instead of running on into
  // whatever follows.
  EXPECT_EQ(ReadSubfileHeader(*handle), 0x0401);
  EXPECT_EQ(ReadSubfileHeader(*handle), 0x0401);
}

TEST_F(ArchiveTest, LaterSubfileHeadersAreRefusedWith8406) {
  struct Case {
    const char* label;
    std::function<void(ArchiveSpec&)> change;
  };
  const std::vector<Case> cases = {
      {"missing end record", [](ArchiveSpec& s) { s.endRecord = false; }},
      {"damaged CRC", [](ArchiveSpec& s) { s.editBody = [](int i, Bytes& b) { if (i == 2) b.back() ^= 0x80; }; }},
      {"length 1025", [](ArchiveSpec& s) { s.editContents = [](int i, Bytes& c) { if (i == 2) c.resize(1021); }; }},
      {"length 4", [](ArchiveSpec& s) { s.editRun = [](int i, Bytes& r) { if (i == 2) r = {0, 4, 0, 0, 0, 0}; }; }},
      {"file name without terminator",
       [](ArchiveSpec& s) {
         s.subfiles[1].trailing.clear();
         s.subfiles[1].extra.clear();
         // With trailing bytes and extra list emptied, the name lies near the end of the contents,
         // so cutting three bytes takes its terminator too.
         s.editContents = [](int i, Bytes& c) { if (i == 2) c.resize(c.size() - 3); };
       }},
      {"extra list longer than the record",
       [](ArchiveSpec& s) {
         s.subfiles[1].extra = {1, 2};
         // The contents end in the count, the bytes 1 and 2, and the four trailing bytes. That is
         // seven bytes, which puts the count at size - 7.
         s.editContents = [](int i, Bytes& c) { if (i == 2) c[c.size() - 7] = 9; };  // count 2 -> 9
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec = SampleSpec('J');
    spec.escape = 0x1B;
    c.change(spec);
    // Opening reads no further than the first subfile header, so damage behind it surfaces only in
    // the walk. The walk calls the plain header reader, which reports the failure and does not
    // search for a later header.
    ASSERT_EQ(Open(tools::WriteArchive(spec)), 0x0000);
    std::vector<ReadSubfile> got;
    const Status end = Walk(got);
    EXPECT_EQ(end, 0x8406);
    // The damage sits in the second subfile's header, or after the third.
    EXPECT_EQ(got.size(), c.label == std::string("missing end record") ? 3u : 1u);
    EXPECT_EQ(handle->current, nullptr);
  }
}

TEST_F(ArchiveTest, ModesAndMissingFiles) {
  const Bytes plain = Plain();
  fs.AddFile("GOOD.KYT", std::string(plain.begin(), plain.end()));
  ArchiveHandle* h = nullptr;
  // A reader opens for reading only: a handle that is not open, or an
  // update mode, is refused.
  for (char mode : {'\0', 'u', 'U', 'w', 'W'}) {
    // The mode type has char as its fixed underlying type, so casting a character without an
    // enumerator is well defined. The mode is checked before a handle is made, hence the null
    // result.
    EXPECT_EQ(Kopen(h, "good", static_cast<HandleMode>(mode)), 0x8002);
    EXPECT_EQ(h, nullptr);
  }
  EXPECT_EQ(Kopen(h, "missing", HandleMode::kRead), 0x8003);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(Kopen(h, "good", HandleMode::kRead), 0x0000);
  EXPECT_EQ(h->mode, HandleMode::kRead);
  // The name was given as "good"; the handle keeps the name really opened, with the default
  // extension added.
  EXPECT_EQ(h->fileName, "GOOD.KYT");
  EXPECT_EQ(Kclose(h), 0x0100);
  EXPECT_EQ(Kclose(nullptr), 0x8102);
  EXPECT_EQ(fs.OpenHandles(), 0u);
}

TEST_F(ArchiveTest, OpeningShowsTheInformationBlock) {
  Settings.messageLevel = kLevelAll;
  ArchiveSpec spec = SampleSpec('Y');
  spec.escape = '~';
  spec.lineLength = 64;
  spec.excludeChars = {'"', ' '};
  ASSERT_EQ(Open(tools::WriteArchive(spec)), 0x0000);
  const std::string text = con.Transcript();
  // Versions are stored as hundredths: 135 is shown as 1.35 and 97 as 0.97. The number after TEXT
  // is the line length.
  EXPECT_NE(text.find("Reading: TEST.KYT\n    Version: 1.35/0.97    Format: TEXT/64\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" under OS/2 DOS 2.10\n    eXCludechars: \"\n"), std::string::npos) << text;
}

// Guards the writer's choice of escape followers: no excluded character may
// be written as the escape byte's own pair, which the list leaves out.
TEST_F(ArchiveTest, InformationBlockListsExactlyTheExcludedCharacters) {
  Settings.messageLevel = kLevelAll;
  struct Case {
    char letter;
    std::uint8_t escape;
    Bytes excluded;
    std::string shown;
  };
  Bytes many;  // enough exclusions that the followers reach the escape byte '|'
  // Covers '!' (33) to 'N' (78), 46 printable characters, which the block is expected to list
  // unchanged.
  for (int b = '!'; b <= 'N'; ++b) many.push_back(static_cast<std::uint8_t>(b));
  // Characters that do not print appear as a backslash and three decimal digits, so 0xFF is shown
  // as \255.
  const std::vector<Case> cases = {
      {'I', '|', many, std::string(many.begin(), many.end())},
      {'K', 0x1B, {0, '$', 0xFF}, "\\000$\\255"},
      {'Y', '~', {'"', ' '}, "\""},  // the blank is no text symbol: nothing to keep out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    ArchiveSpec spec = SampleSpec(c.letter);
    spec.escape = c.escape;
    spec.excludeChars = c.excluded;
    // Empties the transcript so that a match can come only from this case's block.
    con.ClearTranscript();
    ASSERT_EQ(Open(tools::WriteArchive(spec)), 0x0000);
    const std::string text = con.Transcript();
    EXPECT_NE(text.find("    eXCludechars: " + c.shown + "\n"), std::string::npos) << text;
  }
}

// Cutting a valid archive anywhere gives a clean status: either a failure
// somewhere on the way, or (only when no more than the padding at the end is
// lost) the whole archive read back unchanged.
TEST_F(ArchiveTest, TruncationAtEveryByteIsRefusedCleanly) {
  struct Case {
    char letter;
    std::optional<std::uint8_t> escape;
    std::uint16_t lineLength;
  };
  for (const Case& c : {Case{'C', std::nullopt, 0}, Case{'B', std::nullopt, 0}, Case{'A', std::nullopt, 0},
                        Case{'a', 0xF0, 40}, Case{'Z', 0x7F, 17}, Case{'Y', '~', 33}}) {
    SCOPED_TRACE(std::string("letter ") + c.letter);
    ArchiveSpec spec = SampleSpec(c.letter);
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    if (c.escape) spec.excludeChars = {'$', 0};
    // The archive is reopened once for each possible length, so the cost grows with the square of
    // its size; short data keeps that bearable.
    spec.subfiles[0].data.resize(40);
    spec.subfiles[1].packed->resize(20);
    const Bytes full = tools::WriteArchive(spec);
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Status st = Open(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
      // Fewer than 6 bytes cannot hold the whole signature. From 6 on it is found, and the failure
      // moves to the header or to the first subfile.
      if (cut < 6) {
        EXPECT_EQ(st, 0x800B);
        continue;
      }
      if (st != 0x0000) {
        EXPECT_TRUE(st == 0x8006 || st == 0x800D) << std::hex << st;
        continue;
      }
      std::vector<ReadSubfile> got;
      const Status end = Walk(got);
      if (end == 0x0401) {
        // The end record is 16 zero bits, two pairs in the text encoding. A missing second symbol
        // counts as 0 there, so losing one symbol and a two-byte line end can go unnoticed.
        EXPECT_GE(cut + 3, full.size()) << "only the last symbol or line end may go";
        ExpectSame(spec, got);
      } else {
        EXPECT_TRUE(end == 0x8406 || end == 0xFFFF) << std::hex << end;
      }
    }
  }
}

// Damaged bytes anywhere give a status, never a crash or a read past the
// records (run under the sanitizers).
TEST_F(ArchiveTest, RandomDamageGivesAStatus) {
  for (char letter : std::string("CKAY")) {
    ArchiveSpec spec = SampleSpec(letter);
    if (letter == 'K' || letter == 'Y') {
      spec.escape = letter == 'Y' ? '~' : 0x1B;
      spec.lineLength = letter == 'Y' ? 30 : 0;
    }
    const Bytes full = tools::WriteArchive(spec);
    // Seeding by the letter gives each letter its own repeatable sequence, so a failing trial can
    // be run again.
    std::mt19937 random(static_cast<std::uint32_t>(letter));
    for (int trial = 0; trial < 300; ++trial) {
      Bytes damaged = full;
      const int changes = 1 + static_cast<int>(random() % 3);
      // Positions may coincide and a byte may be replaced by its own value, so a trial can leave
      // less damage than intended, or none.
      for (int c = 0; c < changes; ++c) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
      const Status st = Open(damaged);
      if (st != 0x0000) {
        EXPECT_TRUE(st == 0x800B || st == 0x800C || st == 0x8006 || st == 0x800A || st == 0x800D || st == 0x800E)
            << std::hex << st;
        continue;
      }
      std::vector<ReadSubfile> got;
      const Status end = Walk(got);
      // A walk to the end is accepted as well: damage may lie inside a data run, and Walk does not
      // compare the data with the stored CRC.
      EXPECT_TRUE(end == 0x0401 || end == 0x8406 || end == 0xFFFF) << std::hex << end;
      EXPECT_LE(got.size(), 3u) << "a damaged record cannot pass its CRC";
    }
  }
}

// A bit source over the given bytes with the natural table of the encoding.
class BitReaderTest : public ArchiveTest {
 protected:
  // Leaves the budget at 0, so a test must set it before calling ReadBits; NextSymbol does not
  // look at it.
  void Source(char format, const Bytes& input, std::optional<int> escape = std::nullopt) {
    fs.AddFile("BITS", std::string(input.begin(), input.end()));
    stream = OpenStream("BITS", "r8", 0);
    ASSERT_NE(stream, nullptr);
    table.fill(-1);
    const int n = format == '6' ? 91 : format == '7' ? 128 : 256;
    // Text symbols start at byte 33, so symbol 0 is '!' and symbol 90 is byte 123. The other
    // encodings use the symbol number as the byte.
    for (int s = 0; s < n; ++s) table[static_cast<std::size_t>(format == '6' ? s + 33 : s)] = static_cast<std::int16_t>(s);
    // Overwrites the entry of the byte chosen as escape, which then no longer stands for a symbol
    // by itself.
    if (escape) table[static_cast<std::size_t>(*escape)] = static_cast<std::int16_t>(256 + *escape);
    bits = BitSource{};
    bits.table = &table;
    bits.input = stream.get();
    bits.readBits = BitDecoder(static_cast<format::Encoding>(format));
  }
  // The bit source only points at the stream and the table, so both are members and live as long
  // as the test.
  StreamPtr stream;
  TranslationTable table;
  BitSource bits;
};

TEST_F(BitReaderTest, TextPairCarriesThirteenBits) {
  Source('6', {33 + 1, 33 + 2});
  bits.budget = 13;
  EXPECT_EQ(ReadBits(bits, 8), 2);  // 93 = 0000001011101: its top 8 bits
  EXPECT_EQ(bits.held, 5);
  // Bits already delivered may remain above the held ones, so only the low 5 are compared.
  EXPECT_EQ(bits.accumulator & 31u, 29u);
  EXPECT_EQ(ReadBits(bits, 5), 29);
  EXPECT_EQ(bits.held, 0);
}

// The 13-bit pair value 90 * 91 + 90 = 8280 is OR-ed in whole: its bit 13
// lands on the lowest bit of the group before it.
TEST_F(BitReaderTest, TextPairValueIsOredInUnmasked) {
  // 8280 is 8192 + 88. If the pair value were cut to 13 bits, the first read would give 0 instead
  // of 8.
  Source('6', {33 + 0, 33 + 0, 33 + 90, 33 + 90});
  bits.budget = 26;
  EXPECT_EQ(ReadBits(bits, 16), 8);   // 0000000000001 000 of 0 | 8280
  EXPECT_EQ(ReadBits(bits, 10), 88);  // 8280 & 0x3FF
}

// Fifteen bits held and a 16-bit request: 28 bits in the accumulator, none lost.
TEST_F(BitReaderTest, SixteenBitsAcrossThreePairs) {
  // 8191 = (90, 1), 5461 = (60, 1), 4101 = (45, 6).
  Source('6', {33 + 90, 33 + 1, 33 + 60, 33 + 1, 33 + 45, 33 + 6});
  bits.budget = 39;
  EXPECT_EQ(ReadBits(bits, 11), 8191 >> 2);
  EXPECT_EQ(bits.held, 2);
  // Two bits are left over, and two more pairs raise that to 15 and then 28. The result joins
  // those 2 bits, the 13 of the second pair and the top bit of the third, leaving 12 held.
  EXPECT_EQ(ReadBits(bits, 16), (3 << 14) | (5461 << 1) | (4101 >> 12));
  EXPECT_EQ(bits.held, 12);
  EXPECT_EQ(ReadBits(bits, 12), 4101 & 0xFFF);
  EXPECT_EQ(bits.budget, 0u);
}

TEST_F(BitReaderTest, PairCutByTheEndOfInputStillDelivers) {
  Source('6', {33 + 1});
  bits.budget = 26;
  // The missing second symbol counts as 0, giving 1 * 91 + 0 = 91. The next read still has 13 bits
  // of budget, so its -1 comes from the end of the input.
  EXPECT_EQ(ReadBits(bits, 13), 91);
  EXPECT_EQ(ReadBits(bits, 13), -1);
}

TEST_F(BitReaderTest, RequestBeyondTheBudgetConsumesNothing) {
  Source('8', {0xA5, 0x3C});
  bits.budget = 5;
  // The budget is checked before a symbol is fetched, so the byte 0xA5 is still there for the next
  // request.
  EXPECT_EQ(ReadBits(bits, 8), -1);
  EXPECT_EQ(bits.held, 0);
  EXPECT_EQ(bits.budget, 5u);
  EXPECT_EQ(ReadBits(bits, 5), 0xA5 >> 3);
  // The run ended inside the byte: its last 3 bits are discarded.
  EXPECT_EQ(bits.held, 0);
  // A new budget starts a new run, and with nothing held it begins at the next byte.
  bits.budget = 8;
  EXPECT_EQ(ReadBits(bits, 8), 0x3C);
  bits.budget = 8;
  EXPECT_EQ(ReadBits(bits, 8), -1) << "end of input";
}

TEST_F(BitReaderTest, SevenBitGroupsAcrossReads) {
  Source('7', {0x7F, 0x00, 0x55, 0x80 /* not a symbol */, 0x2A});
  // Four symbols of 7 bits make up the budget exactly, so the skipped byte must add no bits.
  bits.budget = 28;
  EXPECT_EQ(ReadBits(bits, 8), 0xFE);   // 1111111 0
  EXPECT_EQ(ReadBits(bits, 8), 0x02);   // 000000 10
  EXPECT_EQ(ReadBits(bits, 12), 0xAAA); // 10101 0101010
  EXPECT_EQ(bits.budget, 0u);
}

TEST_F(BitReaderTest, EscapePairsAndNonSymbolBytes) {
  // Called with no input just to set up the bit source; the natural table is then replaced by a
  // few chosen entries.
  Source('8', {}, 0xE5);
  table.fill(-1);
  table['A'] = 65;
  table['B'] = 66;
  table[0xE5] = 256 + 0xE5;
  table[256 + 'x'] = 200;
  table[256 + 0xE5] = 229;
  fs.AddFile("BITS2", std::string("zA\r\n\xE5\r\nx B\xE5\xE5\xE5"));
  stream = OpenStream("BITS2", "r8", 0);
  // Assigning the new stream destroyed the one the source pointed to, so the pointer has to be set
  // again before reading.
  bits.input = stream.get();
  EXPECT_EQ(NextSymbol(bits), 65);
  // The escape state outlasts bytes without an entry in the second half, so 'x' is still looked up
  // as the escaped byte.
  EXPECT_EQ(NextSymbol(bits), 200) << "CR LF inside an escape pair are passed over";
  EXPECT_EQ(NextSymbol(bits), 66);
  EXPECT_EQ(NextSymbol(bits), 229);
  EXPECT_EQ(NextSymbol(bits), -1) << "an escape byte at the end of the input";
}

TEST_F(BitReaderTest, RecordBodyStartsInsideThePairThatEndedTheLength) {
  // The 16 length bits end 10 bits into the second pair; the body's first
  // bits are those 10, without realignment.
  Bytes contents{0x42};
  // The length 5 stands for one content byte and the 4 CRC bytes, which follow with the highest
  // byte first.
  Bytes run{0, 5, 0x42};
  const std::uint32_t crc = Crc32Of(contents.data(), 1);
  for (int shift = 24; shift >= 0; shift -= 8) run.push_back(static_cast<std::uint8_t>(crc >> shift));
  Bytes symbols;
  const auto natural = tools::NaturalTable([] { ArchiveSpec s; s.letter = 'A'; return s; }());
  tools::SymbolSink sink;
  sink.encoding = '6';
  sink.table = &natural;
  sink.out = &symbols;
  // The run is 7 bytes, or 56 bits, which takes five pairs carrying 65 bits; the last 9 are
  // padding.
  tools::WriteRun(sink, run, 8 * run.size());
  Source('6', symbols);
  ArchiveHandle h;
  // Copies only the pointers. The table and the stream still belong to the fixture, and the
  // handle's own storage stays empty, so its destruction does not release them.
  h.bits = bits;
  Bytes body;
  EXPECT_EQ(ReadHeaderRecord(h, body), 5);
  EXPECT_EQ(body.at(0), 0x42);
  // Without the clearing at the end of a run, the 9 padding bits would still be held here and
  // would shift the next record.
  EXPECT_EQ(h.bits.held, 0);
}
}  // namespace
}  // namespace qkyt
