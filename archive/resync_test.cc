#include "archive/resync.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/header.h"
#include "archive/kyt_writer.h"
#include "archive/trailer.h"
#include "codec/crc32.h"
#include "runstate/settings.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "tests/support/memory_archive_test.h"

namespace qkyt {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;
using Bytes = std::vector<std::uint8_t>;

SubfileSpec Stored(const std::string& name, const Bytes& data) {
  SubfileSpec s;
  s.fileName = name;
  s.data = data;
  return s;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Four subfiles of a few hundred bytes.
ArchiveSpec FourSubfiles(char letter, std::optional<std::uint8_t> escape = std::nullopt, std::uint16_t lines = 0) {
  ArchiveSpec spec;
  spec.letter = letter;
  spec.escape = escape;
  spec.lineLength = lines;
  for (int i = 0; i < 4; ++i) {
    Bytes data;
    for (int k = 0; k < 300 + 37 * i; ++k) data.push_back(static_cast<std::uint8_t>(k * 7 + i));
    spec.subfiles.push_back(Stored("FILE" + std::to_string(i), data));
  }
  return spec;
}

// The positions of an archive's runs, as the reader meets them.
struct Layout {
  std::vector<std::int64_t> header;  // where each subfile header run starts
  std::vector<std::int64_t> data;    // where each data run starts
  std::int64_t end = -1;             // where the end record starts
};

// What a walk that goes on after damage met.
struct Walked {
  std::vector<std::string> names;
  std::vector<LostRange> lost;
  Status last = 0;  // the status that ended it
};

class ResyncTest : public testing::MemoryArchiveTest {
 protected:
  // Walks the archive, reading every data run; a run counts as intact when
  // its bytes match the stored CRC-32 (the subfiles here are stored).
  Walked Walk(Layout* layout = nullptr) {
    Walked w;
    if (handle->lostBeforeFirst) w.lost.push_back(std::move(*handle->lostBeforeFirst));
    if (layout) layout->header.push_back(-1);  // the first header's place is told by a clean walk's data start
    while (handle->current) {
      SubfileEntry& e = *handle->current;
      w.names.push_back(e.name->fileName);
      PrecedingRun run{InputOffset(*handle), false};
      if (layout) layout->data.push_back(run.start);
      Bytes data;
      for (std::uint32_t left = e.dataBits; left >= 8; left -= 8) {
        const int v = ReadBits(handle->bits, 8);
        if (v < 0) break;
        data.push_back(static_cast<std::uint8_t>(v));
      }
      run.intact = data.size() * 8 == e.dataBits && Crc32Of(data.data(), data.size()) == e.crc;
      run.failed = !run.intact;
      handle->bits.budget = 0;
      handle->bits.held = 0;
      handle->current.reset();
      const std::int64_t next = InputOffset(*handle);
      std::optional<LostRange> lost;
      w.last = ReadSubfileHeaderOrResync(*handle, run, lost);
      if (lost) w.lost.push_back(std::move(*lost));
      if (layout) {
        if (handle->current) layout->header.push_back(next);
        else layout->end = next;
      }
    }
    return w;
  }

  Layout LayoutOf(const ArchiveSpec& spec) {
    EXPECT_EQ(Open(tools::WriteArchive(spec)), 0);
    Layout layout;
    const Walked clean = Walk(&layout);
    EXPECT_TRUE(clean.lost.empty());
    EXPECT_EQ(clean.names.size(), spec.subfiles.size());
    return layout;
  }

};

struct Encoding {
  const char* label;
  char letter;
  std::optional<std::uint8_t> escape;
  std::uint16_t lines;
};

const Encoding kEncodings[] = {
    {"binary", 'C', std::nullopt, 0},
    {"binary, escape byte", 'K', 0x1B, 0},
    {"ascii", 'B', std::nullopt, 0},
    {"ascii, lines", 'R', std::nullopt, 60},
    {"text", 'A', std::nullopt, 0},
    {"text, escape, lines", 'Y', '~', 64},
};

std::vector<std::string> Names(std::initializer_list<int> indexes) {
  std::vector<std::string> names;
  for (int i : indexes) names.push_back("FILE" + std::to_string(i));
  return names;
}

// A damaged header in the middle, the first or the last: the walk goes on
// from the next header, and the bytes passed over are the damaged
// subfile's header and data run, named by the damaged header.
TEST_F(ResyncTest, ADamagedHeaderIsPassedOverToTheNextInEveryEncoding) {
  for (const Encoding& e : kEncodings) {
    for (const int damaged : {1, 0, 3}) {
      SCOPED_TRACE(std::string(e.label) + ", header " + std::to_string(damaged));
      ArchiveSpec spec = FourSubfiles(e.letter, e.escape, e.lines);
      const Layout layout = LayoutOf(spec);
      spec.editBody = [damaged](int index, Bytes& body) {
        if (index == damaged + 1) body.back() ^= 0x5A;  // its CRC fails, its fields still read
      };
      const Bytes bytes = tools::WriteArchive(spec);
      ASSERT_EQ(Open(bytes), 0);
      const Walked w = Walk();
      std::vector<std::string> want;
      for (int i = 0; i < 4; ++i)
        if (i != damaged) want.push_back("FILE" + std::to_string(i));
      EXPECT_EQ(w.names, want);
      ASSERT_EQ(w.lost.size(), 1u);
      // The first header's place: the archive header's run ends there.
      if (damaged != 0) {
        EXPECT_EQ(w.lost[0].from, layout.header[static_cast<std::size_t>(damaged)]);
      }
      EXPECT_LT(w.lost[0].from, layout.data[static_cast<std::size_t>(damaged)]);
      const std::int64_t to = damaged == 3 ? static_cast<std::int64_t>(bytes.size()) : layout.header[static_cast<std::size_t>(damaged + 1)];
      EXPECT_EQ(w.lost[0].to, to);
      ASSERT_NE(w.lost[0].probableName, nullptr);
      EXPECT_EQ(w.lost[0].probableName->fileName, "FILE" + std::to_string(damaged));
      // Damage in the last subfile ends the walk without an error; the end
      // record lies inside what was passed over.
      EXPECT_EQ(w.last, kSFopenEnd);
      EXPECT_EQ(handle->atEnd, damaged != 3);
    }
  }
}

// A header whose length is damaged reads nothing sound, and a name hit by
// the damage is no name: no name is guessed.
TEST_F(ResyncTest, AHeaderWithoutASoundRecordNamesNoSubfile) {
  const std::vector<std::function<void(ArchiveSpec&)>> damages = {
      [](ArchiveSpec& spec) {
        spec.editRun = [](int index, Bytes& run) {
          if (index == 2) run[0] = 0x7F;  // a length over 1024
        };
      },
      [](ArchiveSpec& spec) {
        spec.editBody = [](int index, Bytes& body) {
          if (index == 2) body[body.size() - 12] = 0x07;  // a control byte in the name
        };
      },
  };
  for (const auto& damage : damages) {
    ArchiveSpec spec = FourSubfiles('B');
    damage(spec);
    ASSERT_EQ(Open(tools::WriteArchive(spec)), 0);
    const Walked w = Walk();
    EXPECT_EQ(w.names, Names({0, 2, 3}));
    ASSERT_EQ(w.lost.size(), 1u);
    EXPECT_EQ(w.lost[0].probableName, nullptr);
  }
}

// Several damaged headers, one after the other and apart: each range once.
TEST_F(ResyncTest, EveryDamagedRangeIsReportedOnce) {
  ArchiveSpec spec = FourSubfiles('A');
  spec.subfiles.push_back(Stored("FILE4", Text("the fifth")));
  spec.editBody = [](int index, Bytes& body) {
    if (index == 1 || index == 2 || index == 4) body[0] ^= 0x01;
  };
  ASSERT_EQ(Open(tools::WriteArchive(spec)), 0);
  const Walked w = Walk();
  EXPECT_EQ(w.names, Names({2, 4}));
  // The first two damaged headers in a row are one range.
  ASSERT_EQ(w.lost.size(), 2u);
  EXPECT_LT(w.lost[0].to, w.lost[1].from);
  EXPECT_EQ(w.last, kSFopenEnd);
  EXPECT_TRUE(handle->atEnd);
}

// The run of a subfile header stored as the first bytes of a data run that
// passed its CRC is not taken for a header when the next header is damaged,
// in every encoding (a run starts on a fresh symbol group, so the copy
// stands at a symbol position).
TEST_F(ResyncTest, AHeaderLikeRunInsideAGoodDataRunIsNotTaken) {
  ArchiveSpec inner;
  inner.subfiles = {Stored("FAKE", Text("not a subfile of the outer archive"))};
  const Bytes innerBytes = tools::WriteArchive(inner);
  const std::size_t runAt = 6 + 1 + 256 + 2 + tools::ArchiveHeaderRecordLength(inner);
  const Bytes headerRun(innerBytes.begin() + static_cast<std::ptrdiff_t>(runAt),
                        innerBytes.begin() + static_cast<std::ptrdiff_t>(runAt + 2 + tools::SubfileHeaderRecordLength(inner.subfiles[0])));
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.label);
    ArchiveSpec spec = FourSubfiles(e.letter, e.escape, e.lines);
    Bytes data = headerRun;
    data.insert(data.end(), 100, 'x');
    spec.subfiles[0].data = data;
    const Layout layout = LayoutOf(spec);
    spec.editBody = [](int index, Bytes& body) {
      if (index == 2) body.back() ^= 0x01;
    };
    ASSERT_EQ(Open(tools::WriteArchive(spec)), 0);
    const Walked w = Walk();
    EXPECT_EQ(w.names, Names({0, 2, 3}));
    // The copy is a header: a scan from the run's start takes it.
    EXPECT_EQ(FindSubfileHeader(*handle, layout.data[0]), layout.data[0]);
  }
}

// Damage that turns a data byte into a byte that is no symbol takes a
// symbol out of the run: its stored length then reaches into the next
// header, and the scan finds that header inside the damaged run. Nothing
// was passed over. In the text encoding the header then starts on the
// other symbol of a pair.
TEST_F(ResyncTest, AHeaderShiftedByDamageInTheRunBeforeItIsFound) {
  for (const Encoding& e : {Encoding{"ascii", 'B', std::nullopt, 0}, Encoding{"text", 'A', std::nullopt, 0}}) {
    SCOPED_TRACE(e.label);
    const ArchiveSpec spec = FourSubfiles(e.letter);
    const Layout layout = LayoutOf(spec);
    Bytes bytes = tools::WriteArchive(spec);
    // 0xFF is no symbol of either natural table.
    bytes[static_cast<std::size_t>(layout.data[1] + 10)] = 0xFF;
    ASSERT_EQ(Open(bytes), 0);
    const Walked w = Walk();
    EXPECT_EQ(w.names, Names({0, 1, 2, 3}));
    EXPECT_TRUE(w.lost.empty());
    EXPECT_TRUE(handle->atEnd);
  }
}

// After the end record: a header that passes means the end came early;
// padding, a signature or other records do not.
TEST_F(ResyncTest, WhatFollowsTheEndRecord) {
  struct Case {
    const char* label;
    Bytes appended;
    bool damagedLength;
    bool follows;
  };
  ArchiveSpec other;
  other.letter = 'B';
  other.subfiles = {Stored("OTHER", Text("another archive"))};
  const std::vector<Case> cases = {
      {"nothing", {}, false, false},
      {"padding", Bytes(300, 0x1A), false, false},
      {"a signature and bytes", Text("QTXGDC\x01\x02 some recovery record\r\n"), false, false},
      {"random bytes", [] {
         Bytes b;
         for (int i = 0; i < 5000; ++i) b.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 13));
         return b;
       }(), false, false},
      {"another archive of the same encoding", tools::WriteArchive(other), false, true},
      {"a damaged length read as the end record", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec = FourSubfiles('B');
    if (c.damagedLength) {
      spec.editRun = [](int index, Bytes& run) {
        if (index == 3) run[0] = run[1] = 0;
      };
    }
    Bytes bytes = tools::WriteArchive(spec);
    bytes.insert(bytes.end(), c.appended.begin(), c.appended.end());
    ASSERT_EQ(Open(bytes), 0);
    const Walked w = Walk();
    EXPECT_TRUE(w.lost.empty());
    ASSERT_TRUE(handle->atEnd);
    EXPECT_EQ(DataFollowsEnd(*handle), c.follows);
  }
}

// An end record right after a run that failed its check is where the run's
// damage left the walk when a sound header follows: the walk goes on from
// it, the bytes between passed over once. After a sound run the same end
// record ends the walk (what follows it is then told as data after the end).
TEST_F(ResyncTest, AnEndRecordAfterAFailedRunIsGoneOnFromWhenAHeaderFollows) {
  for (const bool damagedRun : {true, false}) {
    SCOPED_TRACE(damagedRun ? "after a damaged run" : "after a sound run");
    ArchiveSpec spec = FourSubfiles('B');
    if (damagedRun) spec.subfiles[1].crc = 0x12345678;  // FILE1's data fails its CRC
    spec.editRun = [](int index, Bytes& run) {
      if (index == 3) run[0] = run[1] = 0;  // FILE2's header reads as the end record
    };
    ASSERT_EQ(Open(tools::WriteArchive(spec)), 0);
    const Walked w = Walk();
    if (damagedRun) {
      EXPECT_EQ(w.names, Names({0, 1, 3}));
      ASSERT_EQ(w.lost.size(), 1u);
      EXPECT_LT(w.lost[0].from, w.lost[0].to);
    } else {
      EXPECT_EQ(w.names, Names({0, 1}));
      EXPECT_TRUE(w.lost.empty());
      EXPECT_TRUE(DataFollowsEnd(*handle));
    }
    EXPECT_EQ(w.last, kSFopenEnd);
    EXPECT_TRUE(handle->atEnd);
  }
}

// An archive cut where a header should start lost nothing: the failure
// stays. One whose first header is damaged and has none after it opens
// with no subfile.
TEST_F(ResyncTest, NothingToGoOnTo) {
  ArchiveSpec spec = FourSubfiles('C');
  spec.endRecord = false;
  ASSERT_EQ(Open(tools::WriteArchive(spec)), 0);
  const Walked w = Walk();
  EXPECT_EQ(w.names.size(), 4u);
  EXPECT_TRUE(w.lost.empty());
  EXPECT_EQ(w.last, kSFopenBadHeader);

  ArchiveSpec one = FourSubfiles('C');
  one.subfiles.resize(1);
  one.editBody = [](int index, Bytes& body) {
    if (index == 1) body.back() ^= 1;
  };
  EXPECT_EQ(Open(tools::WriteArchive(one)), kKopenNoSubfile);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
}  // namespace qkyt
