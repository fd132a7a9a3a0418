// The subfile walk on archives in memory: the summary, opening towards a
// file, the viewer and the printer, the CRC check at close, skipping in
// every encoding, and failed writes.
#include "driver/questions.h"
#include "extract/subfile.h"

#include <gtest/gtest.h>

#include <optional>

#include "console/progress.h"
#include "codec/crc32.h"
#include "extract/expand.h"
#include "extract/methods.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "runstate/settings.h"
#include "archive/kyt_writer.h"

namespace qkyt {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A linear congruential generator whose unsigned arithmetic wraps by definition. Bits 16 to 23 are
// taken because the low bits of such a generator repeat quickly. The same length and seed give the
// same bytes, so a test calls it again for the expected content.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return v;
}

// Leaves the CRC and the bit count at the writer's defaults; a test that needs a mismatch or a run
// ending inside a byte sets crc or dataBits afterwards.
SubfileSpec Stored(const std::string& name, std::vector<std::uint8_t> data, char type = '8') {
  SubfileSpec s;
  s.fileName = name;
  s.type = type;
  s.data = std::move(data);
  s.time = 760000000;
  return s;
}

class SubfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    damagedData = false;
    Settings.messageLevel = kLevelAll;
    platform::SetConsole(&console_);
    platform::SetFiles(&fs_);
  }
  void TearDown() override {
    walk_.reset();
    if (handle_ != nullptr) Kclose(handle_);
    platform::SetFiles(nullptr);
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
    damagedData = false;
  }

  void Open(const ArchiveSpec& spec) {
    const std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
    fs_.AddFile("ARC.KYT", std::string(bytes.begin(), bytes.end()));
    OpenWalk();
    console_.ClearTranscript();
  }
  void OpenWalk() {
    ASSERT_EQ(Kopen(handle_, "ARC.KYT", HandleMode::kRead), 0x0000);
    walk_.emplace(*handle_, TheRun, ConsoleQuestions());
  }
  void CloseArchive() {
    walk_.reset();
    Kclose(handle_);
    handle_ = nullptr;
  }

  // Opens the current subfile in the mode, expands it and closes it.
  Status Extract(OpenTarget mode, const std::string& keys = "") {
    console_.SetKeys(keys);
    const Status st = walk_->Open(mode);
    EXPECT_EQ(st & 0x80FF, 0) << std::hex << st;
    if (walk_->State() != WalkState::kOpened) return st;
    walk_->Expand();
    return walk_->Close();
  }

  platform::TestConsole console_;
  platform::MemoryFileSystem fs_;
  ArchiveHandle* handle_ = nullptr;
  std::optional<SubfileWalk> walk_;
};

TEST_F(SubfileTest, NextDescribesTheCurrentSubfileUntilItIsClosed) {
  ArchiveSpec spec;
  SubfileSpec a = Stored("ONE", Bytes("abc"));
  a.dataBits = 12;  // 12 bits round up to 2 bytes
  a.directory = {"docs"};
  a.maxLine = 77;
  a.extra = {1, 2, 3};
  spec.subfiles = {a, Stored("TWO", Pattern(1531, 1))};
  spec.subfiles[1].dataBits = 12248;
  Open(spec);

  const std::optional<SubfileInfo> first = walk_->Summary();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "DOCS\\ONE");
  EXPECT_EQ(first->storedBytes, 2u);
  EXPECT_EQ(first->size, 3u);
  EXPECT_EQ(first->type, '8');
  EXPECT_EQ(first->time, 760000000u);
  EXPECT_EQ(first->maxLine, 77u);
  ASSERT_NE(first->extra, nullptr);
  EXPECT_EQ(first->extra->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(walk_->Summary()->name, "DOCS\\ONE");  // no advance

  EXPECT_EQ(walk_->Skip(), 0x0600);
  EXPECT_EQ(walk_->Summary()->name, "TWO");
  EXPECT_EQ(walk_->Summary()->storedBytes, 1531u);
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);  // the last subfile: still OK
  EXPECT_EQ(walk_->Summary(), std::nullopt);
  EXPECT_EQ(fs_.Text("TWO").size(), 1531u);

  EXPECT_EQ(walk_->Open(OpenTarget::kFile), 0x0401);
  EXPECT_EQ(walk_->State(), WalkState::kEnd);
}

TEST_F(SubfileTest, ExtractsBytesAndTimeAndAsksNothingWhenTheCrcMatches) {
  ArchiveSpec spec;
  spec.subfiles = {Stored("DATA.BIN", Pattern(10000, 7)), Stored("EMPTY", {}, 'T')};
  Open(spec);
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);
  const auto* data = fs_.Find("DATA.BIN");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data, Pattern(10000, 7));
  EXPECT_EQ(data->time, 760000000u);
  ASSERT_TRUE(fs_.Exists("EMPTY"));
  // A subfile of no bytes still creates its file, and the CRC of nothing has to match the stored
  // one.
  EXPECT_TRUE(fs_.Find("EMPTY")->data.empty());
  EXPECT_EQ(console_.KeysRead(), 0u);
  EXPECT_EQ(console_.Transcript().find("Bad CRC"), std::string::npos);
  EXPECT_EQ(fs_.OpenHandles(), 1u);  // only the archive
}

TEST_F(SubfileTest, StoreDropsAFinalPartialByteAndCloseRemovesTheProgressWindow) {
  ArchiveSpec spec;
  SubfileSpec odd = Stored("ODD", Pattern(9000, 3));
  odd.dataBits = 9000 * 8 - 3;
  spec.subfiles = {odd};
  Open(spec);
  ASSERT_EQ(walk_->Open(OpenTarget::kFile), 0x0400);
  EXPECT_NE(ProgressTotal, 0u);
  walk_->Expand();
  console_.SetKeys("K");
  EXPECT_EQ(walk_->Close(), 0x0500);
  EXPECT_EQ(ProgressTotal, 0u);
  std::vector<std::uint8_t> expected = Pattern(9000, 3);
  expected.pop_back();
  EXPECT_EQ(fs_.Find("ODD")->data, expected);
}

TEST_F(SubfileTest, BadCrcKeepsOrDeletesTheFile) {
  ArchiveSpec spec;
  SubfileSpec bad = Stored("BAD", Bytes("payload"));
  bad.crc = 0x12345678;
  spec.subfiles = {bad, bad};
  spec.subfiles[1].fileName = "GONE";
  Open(spec);
  // A mismatch is not an error status: the close succeeds and the walk goes on to the next
  // subfile, whichever answer is given.
  EXPECT_EQ(Extract(OpenTarget::kFile, "K"), 0x0500);
  EXPECT_EQ(fs_.Text("BAD"), "payload");
  EXPECT_EQ(fs_.Find("BAD")->time, 760000000u);
  EXPECT_EQ(Extract(OpenTarget::kFile, "D"), 0x0500);
  // Deleting works by marking the stream before it is closed, so the file goes with the close.
  EXPECT_FALSE(fs_.Exists("GONE"));
  EXPECT_EQ(console_.KeysRead(), 2u);
  EXPECT_NE(console_.Transcript().find("Bad CRC after expansion, (K)eep or (D)ELETE file? D"), std::string::npos);
}

TEST_F(SubfileTest, SkippingNeverAsksAboutTheCrc) {
  ArchiveSpec spec;
  SubfileSpec bad = Stored("BAD", Bytes("payload"));
  bad.crc = 0x12345678;
  spec.subfiles = {bad, Stored("NEXT", Bytes("next"))};
  Open(spec);
  EXPECT_EQ(walk_->Skip(), 0x0600);
  EXPECT_EQ(console_.KeysRead(), 0u);
  EXPECT_FALSE(fs_.Exists("BAD"));
  EXPECT_EQ(walk_->Summary()->name, "NEXT");
}

TEST_F(SubfileTest, AViewedMismatchIsAWarningAfterTheLastPage) {
  ArchiveSpec spec;
  SubfileSpec bad = Stored("BAD", Bytes("seen\r\n"), 'T');
  bad.crc = 0x12345678;
  SubfileSpec unended = Stored("UNENDED", Bytes("no line end"), 'T');
  unended.crc = 0x12345678;
  spec.subfiles = {Stored("GOOD", Bytes("fine\r\n"), 'T'), bad, unended};
  Open(spec);
  EXPECT_EQ(Extract(OpenTarget::kViewer), 0x0500);
  EXPECT_FALSE(damagedData);
  EXPECT_EQ(Extract(OpenTarget::kViewer), 0x0500);
  // The stored CR, the line end, then the warning on a line of its own.
  EXPECT_EQ(console_.Transcript(), "fine\r\nseen\r\nBad CRC after expansion\n");
  EXPECT_TRUE(damagedData);
  console_.ClearTranscript();
  EXPECT_EQ(Extract(OpenTarget::kViewer), 0x0500);
  EXPECT_EQ(console_.Transcript(), "no line end\nBad CRC after expansion\n");
  EXPECT_EQ(console_.KeysRead(), 0u);
  EXPECT_EQ(walk_->Current(), nullptr);  // no page left open
}

// Quit at a page discards the rest of the subfile, which is still expanded
// for its CRC: the good one passes (its CRC covers every byte, not only the
// ones shown), the damaged one is told after Quit.
TEST_F(SubfileTest, QuitAtAPageStillChecksTheWholeSubfile) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  ArchiveSpec spec;
  SubfileSpec bad = Stored("BAD", Bytes(text), 'T');
  bad.crc = 0x12345678;
  spec.subfiles = {Stored("GOOD", Bytes(text), 'T'), bad};
  Open(spec);
  EXPECT_EQ(Extract(OpenTarget::kViewer, "Q"), 0x0500);
  EXPECT_EQ(console_.Transcript().find("Bad CRC"), std::string::npos);
  EXPECT_FALSE(damagedData);
  console_.ClearTranscript();
  EXPECT_EQ(Extract(OpenTarget::kViewer, "Q"), 0x0500);
  EXPECT_NE(console_.Transcript().find("Bad CRC after expansion\n"), std::string::npos);
  EXPECT_TRUE(damagedData);
  EXPECT_EQ(console_.KeysRead(), 2u);
}

TEST_F(SubfileTest, OnlyAMismatchNotesDamagedData) {
  ArchiveSpec spec;
  SubfileSpec bad = Stored("BAD", Bytes("payload"));
  bad.crc = 0x12345678;
  spec.subfiles = {Stored("GOOD", Bytes("good")), bad, bad};
  Open(spec);
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);
  EXPECT_FALSE(damagedData);
  EXPECT_EQ(walk_->Skip(), 0x0600);  // a skipped subfile is never checked
  EXPECT_FALSE(damagedData);
  EXPECT_EQ(Extract(OpenTarget::kFile, "D"), 0x0500);
  EXPECT_TRUE(damagedData);
}

TEST_F(SubfileTest, DamagedLh5DataTellsTheDecodersReasonAndShowsOnlyTheStatus) {
  ArchiveSpec spec;
  SubfileSpec good = Stored("GOOD", Bytes("good data, good data"));
  good.method = 1;
  SubfileSpec bad = Stored("BAD", {});
  bad.method = 1;
  bad.packed = std::vector<std::uint8_t>{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00};  // 20 code-length lengths
  bad.size = 100;
  bad.crc = 0;
  spec.subfiles = {good, bad};
  Open(spec);
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);
  EXPECT_EQ(fs_.Text("GOOD"), "good data, good data");
  EXPECT_EQ(LastLh5Refusal(), Lh5Refusal{});

  ASSERT_EQ(walk_->Open(OpenTarget::kFile), 0x0400);
  EXPECT_EQ(walk_->Expand(), ExpandVerdict::kDamaged);
  EXPECT_EQ(LastLh5Refusal(), (Lh5Refusal{Lh5Reason::kCountOverSymbols, Lh5Code::kCodeLength}));
  // The reason is not shown: what the user sees comes from the callers alone.
  EXPECT_EQ(console_.Transcript().find("Count"), std::string::npos) << console_.Transcript();
  walk_->AbandonOutput();
  walk_->Close();
  EXPECT_FALSE(fs_.Exists("BAD"));
}

TEST_F(SubfileTest, AnUnknownMethodExpandsToNothingAndAsksAboutTheCrc) {
  ArchiveSpec spec;
  SubfileSpec odd = Stored("ODD", Bytes("never seen"));
  odd.method = 7;
  spec.subfiles = {odd, Stored("AFTER", Bytes("after"))};
  Open(spec);
  EXPECT_EQ(Extract(OpenTarget::kFile, "K"), 0x0500);
  EXPECT_NE(console_.Transcript().find("Unknown compression mode\n"), std::string::npos);
  EXPECT_NE(console_.Transcript().find("Bad CRC after expansion"), std::string::npos);
  ASSERT_TRUE(fs_.Exists("ODD"));
  // Keeping the file leaves it empty, since nothing was expanded into it.
  EXPECT_TRUE(fs_.Find("ODD")->data.empty());
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);  // its whole data was passed over
  EXPECT_EQ(fs_.Text("AFTER"), "after");
}

TEST_F(SubfileTest, PrinterFoldsOnlyAboveEightyAndAppends) {
  ArchiveSpec spec;
  SubfileSpec narrow = Stored("N", Bytes(std::string(100, 'n')), 'T');
  // Folding goes by the declared line length, not by the data. This line has 100 characters but
  // declares 80, so it is printed unbroken; the next declares 81 and is folded at the printer
  // width, 80 + 20.
  narrow.maxLine = 80;
  SubfileSpec wide = Stored("W", Bytes(std::string(100, 'w')), 'T');
  wide.maxLine = 81;
  spec.subfiles = {narrow, wide};
  Open(spec);
  fs_.AddFile("PRN", "before|");
  EXPECT_EQ(Extract(OpenTarget::kPrinter), 0x0500);
  EXPECT_EQ(Extract(OpenTarget::kPrinter), 0x0500);
  EXPECT_EQ(fs_.Text("PRN"), "before|" + std::string(100, 'n') + std::string(80, 'w') + "\r\n" + std::string(20, 'w'));
}

TEST_F(SubfileTest, OpenRefusesOtherModesAndASecondOpen) {
  ArchiveSpec spec;
  spec.subfiles = {Stored("A", Bytes("a"))};
  Open(spec);
  EXPECT_EQ(walk_->Open(static_cast<OpenTarget>(3)), 0x840A);
  EXPECT_EQ(walk_->State(), WalkState::kHeaderRead);
  ASSERT_EQ(walk_->Open(OpenTarget::kPrinter), 0x0400);
  EXPECT_EQ(walk_->Open(OpenTarget::kFile), 0x8402);
  EXPECT_EQ(walk_->State(), WalkState::kOpened);
  walk_->Expand();
  EXPECT_EQ(walk_->Open(OpenTarget::kViewer), 0x8402);
  EXPECT_EQ(walk_->Close(), 0x0500);
}

// The walk's states: each call moves it along its arrow, a call without an
// arrow from the state changes nothing (the same subfile stays current,
// nothing is expanded, closed or asked).
TEST_F(SubfileTest, TheWalkMovesOnlyAlongItsTransitions) {
  ArchiveSpec spec;
  SubfileSpec odd = Stored("ODD", Bytes("odd"), 'X');  // a type the reader asks about
  spec.subfiles = {Stored("A", Bytes("aaa")), odd, Stored("B", Bytes("bbb"))};
  Open(spec);
  ASSERT_EQ(walk_->State(), WalkState::kHeaderRead);
  EXPECT_EQ(walk_->Close(), 0x8501);              // nothing open to close
  EXPECT_EQ(walk_->Expand(), ExpandVerdict::kBadCrc);  // nor to expand into
  EXPECT_EQ(walk_->State(), WalkState::kHeaderRead);
  EXPECT_EQ(walk_->Summary()->name, "A");
  EXPECT_FALSE(damagedData);

  ASSERT_EQ(walk_->Open(OpenTarget::kFile), 0x0400);
  EXPECT_EQ(walk_->State(), WalkState::kOpened);
  EXPECT_EQ(walk_->ExpandUnopened(nullptr), ExpandVerdict::kBadCrc);
  EXPECT_EQ(walk_->State(), WalkState::kOpened);
  EXPECT_EQ(walk_->Expand(), ExpandVerdict::kGood);
  EXPECT_EQ(walk_->State(), WalkState::kExpanded);
  EXPECT_EQ(walk_->Expand(), ExpandVerdict::kBadCrc);  // expanded once only
  EXPECT_EQ(walk_->Open(OpenTarget::kFile), 0x8402);
  EXPECT_EQ(walk_->Close(), 0x0500);
  EXPECT_EQ(fs_.Text("A"), "aaa");
  EXPECT_EQ(walk_->State(), WalkState::kHeaderRead);

  // Declined: nothing opened, the subfile is still only read.
  console_.SetKeys("C");
  EXPECT_EQ(walk_->Open(OpenTarget::kFile), 0x040C);
  EXPECT_EQ(walk_->State(), WalkState::kHeaderRead);
  EXPECT_EQ(walk_->Summary()->name, "ODD");
  EXPECT_EQ(walk_->Skip(), 0x0600);

  // Expanded without a target: only Skip goes on.
  EXPECT_EQ(walk_->ExpandUnopened(nullptr), ExpandVerdict::kGood);
  EXPECT_EQ(walk_->State(), WalkState::kExpanded);
  EXPECT_EQ(walk_->Close(), 0x8501);
  EXPECT_EQ(walk_->Open(OpenTarget::kFile), 0x8402);
  EXPECT_EQ(walk_->Summary()->name, "B");
  EXPECT_EQ(walk_->Skip(), 0x0600);
  EXPECT_FALSE(fs_.Exists("B"));

  EXPECT_EQ(walk_->State(), WalkState::kEnd);
  EXPECT_EQ(walk_->Summary(), std::nullopt);
  EXPECT_EQ(walk_->Open(OpenTarget::kViewer), 0x0401);
  EXPECT_EQ(walk_->Close(), 0x8501);
  EXPECT_EQ(walk_->Skip(), 0x0600);  // nothing left to skip
  EXPECT_EQ(walk_->State(), WalkState::kEnd);
  EXPECT_EQ(console_.KeysRead(), 1u);
  EXPECT_EQ(fs_.OpenHandles(), 1u);  // only the archive
}

// Skipping an opened subfile drops its target as unfinished, without its
// CRC: the extracted file goes, the viewed page shows what it holds and no
// warning follows, even for damaged data; the next subfile is current.
TEST_F(SubfileTest, SkippingAnOpenedSubfileDropsItsTargetUnchecked) {
  ArchiveSpec spec;
  SubfileSpec bad = Stored("BAD", Bytes("seen\r\n"), 'T');
  bad.crc = 0x12345678;
  spec.subfiles = {Stored("HALF", Pattern(20000, 6)), bad, Stored("LAST", Bytes("last"))};
  Open(spec);
  ASSERT_EQ(walk_->Open(OpenTarget::kFile), 0x0400);
  const std::vector<std::uint8_t> part = Pattern(9000, 6);
  for (int i = 0; i < 9000; ++i) ReadBits(*walk_->Current()->source, 8);
  OutputSink(*walk_->Current())(part.data(), part.size());
  EXPECT_EQ(walk_->Skip(), 0x0600);
  EXPECT_FALSE(fs_.Exists("HALF"));
  EXPECT_EQ(walk_->Summary()->name, "BAD");

  console_.ClearTranscript();
  ASSERT_EQ(walk_->Open(OpenTarget::kViewer), 0x0400);
  EXPECT_EQ(walk_->Expand(), ExpandVerdict::kBadCrc);
  EXPECT_EQ(walk_->Skip(), 0x0600);
  EXPECT_EQ(console_.Transcript(), "seen\r\n");
  EXPECT_FALSE(damagedData);
  EXPECT_EQ(console_.KeysRead(), 0u);

  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);  // the data runs were passed over exactly
  EXPECT_EQ(fs_.Text("LAST"), "last");
  EXPECT_EQ(fs_.OpenHandles(), 1u);
}

// The archive closed while a subfile is open (the run ending half-way) takes
// no unfinished output with it: the file never gets its name.
TEST_F(SubfileTest, ClosingTheArchiveWithASubfileOpenLeavesNoFile) {
  ArchiveSpec spec;
  spec.subfiles = {Stored("BIG", Pattern(50000, 8))};
  Open(spec);
  ASSERT_EQ(walk_->Open(OpenTarget::kFile), 0x0400);
  const std::vector<std::uint8_t> part = Pattern(30000, 8);
  OutputSink(*walk_->Current())(part.data(), part.size());  // what an expansion cut short wrote
  CloseArchive();
  EXPECT_FALSE(fs_.Exists("BIG"));
  EXPECT_EQ(fs_.OpenHandles(), 0u);
}

struct EncodingCase {
  const char* label;
  char letter;
  std::optional<std::uint8_t> escape;
  std::uint16_t lineLength;
};

// Skipping passes over exactly the subfile's data in every encoding, by
// seeking or by reading symbols, also when expansion stopped half-way.
TEST_F(SubfileTest, SkipsExactlyTheDataInEveryEncoding) {
  const std::vector<EncodingCase> cases = {
      {"binary", 'C', std::nullopt, 0},       {"ascii", 'B', std::nullopt, 0},
      {"text", 'A', std::nullopt, 0},         {"binary, escape", 'K', 0x1A, 0},
      {"text, lines", 'Y', 0x7E, 64},          {"binary, lines", 'a', 0xFF, 61},
      {"ascii, lines", 'Z', 0x7F, 1},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    SubfileSpec odd = Stored("ODD", Pattern(333, 3));
    odd.dataBits = 333 * 8 - 5;  // ends inside a byte
    spec.subfiles = {Stored("SKIP", Pattern(7000, 1)), odd, Stored("HALF", Pattern(3000, 2)),
                     Stored("LAST", Pattern(777, 4))};
    Open(spec);
    EXPECT_EQ(walk_->Skip(), 0x0600);
    EXPECT_EQ(walk_->Skip(), 0x0600);
    // Read only part of HALF, then close: the rest is passed over.
    ASSERT_EQ(walk_->Open(OpenTarget::kFile), 0x0400);
    for (int i = 0; i < 1000; ++i) ReadBits(*walk_->Current()->source, 8);
    console_.SetKeys("K");
    EXPECT_EQ(walk_->Close(), 0x0500);
    EXPECT_EQ(console_.KeysRead(), 1u);  // not expanded: not the subfile
    EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);
    EXPECT_EQ(fs_.Find("LAST")->data, Pattern(777, 4));
    EXPECT_EQ(walk_->Summary(), std::nullopt);
    CloseArchive();
    fs_.Remove("HALF");
    fs_.Remove("LAST");
    console_ = platform::TestConsole();
  }
}

TEST_F(SubfileTest, SkippingOneByteSymbolsSeeksOverTheData) {
  ArchiveSpec spec;
  spec.subfiles = {Stored("BIG", Pattern(200000, 5)), Stored("SMALL", Bytes("small"))};
  Open(spec);
  fs_.ClearCalls();
  EXPECT_EQ(walk_->Skip(), 0x0600);
  long read = 0;
  for (const auto& call : fs_.Calls()) read += call.op == platform::MemoryFileSystem::Op::Read ? call.result : 0;
  EXPECT_LT(read, 3 * 4096);
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x0500);
  EXPECT_EQ(fs_.Text("SMALL"), "small");
}

TEST_F(SubfileTest, EndOfInputWhileReadingSymbolsIsAnError) {
  ArchiveSpec spec;
  spec.letter = 'a';
  spec.escape = 0xFF;
  spec.lineLength = 70;  // forces skipping by reading
  spec.subfiles = {Stored("CUT", Pattern(5000, 5))};
  std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
  bytes.resize(bytes.size() - 2000);
  fs_.AddFile("ARC.KYT", std::string(bytes.begin(), bytes.end()));
  OpenWalk();
  EXPECT_EQ(walk_->Skip(), 0x8702);
  EXPECT_EQ(walk_->Summary(), std::nullopt);
}

// What was written of a subfile whose data run ends early is not the subfile.
// One-byte symbols pass the rest of the run by a seek, which the host lets
// go past the end; other encodings read it symbol by symbol.
TEST_F(SubfileTest, AnOutputWhoseDataRanOutIsRemoved) {
  struct Case {
    const char* label;
    char letter;
    std::optional<std::uint8_t> escape;
    std::uint16_t lineLength;
    Status status;
  };
  const Case cases[] = {
      {"one-byte symbols: the seek passes the end", 'C', std::nullopt, 0, 0x8701},
      {"lines: the symbols run out", 'a', 0xFF, 70, 0x8702},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    spec.subfiles = {Stored("CUT", Pattern(5000, 5))};
    std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
    bytes.resize(bytes.size() - 2000);
    fs_.AddFile("ARC.KYT", std::string(bytes.begin(), bytes.end()));
    OpenWalk();
    EXPECT_EQ(Extract(OpenTarget::kFile), c.status);
    EXPECT_FALSE(fs_.Exists("CUT"));
    EXPECT_EQ(console_.KeysRead(), 0u);
    EXPECT_FALSE(damagedData);
    CloseArchive();
  }
}

TEST_F(SubfileTest, AFailedWriteRemovesTheFileAndIsAnIoError) {
  ArchiveSpec spec;
  spec.subfiles = {Stored("FULL.BIN", Pattern(10000, 9)), Stored("NEXT", Bytes("n"))};
  Open(spec);
  for (const bool shortWrite : {true, false}) {
    fs_.FailWritesAfter(fs_.BytesWritten() + 5000, shortWrite);
    EXPECT_EQ(Extract(OpenTarget::kFile), 0x8501);
    EXPECT_FALSE(fs_.Exists("FULL.BIN"));
    EXPECT_EQ(console_.KeysRead(), 0u);
    EXPECT_EQ(handle_->current, nullptr);
    CloseArchive();
    OpenWalk();
  }
}

TEST_F(SubfileTest, AFailedFinalWriteOrCloseIsAnIoError) {
  ArchiveSpec spec;
  spec.subfiles = {Stored("TAIL.BIN", Pattern(100, 9)), Stored("SHUT.BIN", Pattern(100, 9))};
  Open(spec);
  fs_.FailWritesAfter(fs_.BytesWritten() + 50);  // only the write-out at close
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x8501);
  EXPECT_FALSE(fs_.Exists("TAIL.BIN"));
  CloseArchive();
  fs_.FailWritesAfter(UINT64_MAX);
  OpenWalk();
  ASSERT_EQ(walk_->Skip(), 0x0600);
  fs_.FailClose("SHUT.BIN");
  EXPECT_EQ(Extract(OpenTarget::kFile), 0x8501);
  EXPECT_FALSE(fs_.Exists("SHUT.BIN"));
}

TEST_F(SubfileTest, AFailedPrinterWriteIsReportedButNothingIsRemoved) {
  ArchiveSpec spec;
  spec.subfiles = {Stored("P", Pattern(10000, 9), 'T')};
  Open(spec);
  fs_.AddFile("PRN", "old");
  // The limit falls inside the 10000 bytes, after part of them has been printed.
  fs_.FailWritesAfter(fs_.BytesWritten() + 4096 + 100);
  EXPECT_EQ(Extract(OpenTarget::kPrinter), 0x8501);
  // CloseOutput compares the stream's name with the printer's before it removes anything, so the
  // failure is reported and PRN stays.
  EXPECT_TRUE(fs_.Exists("PRN"));
}

}  // namespace
}  // namespace qkyt
