// View and Print through the real binary: the viewer's pages and question,
// Quit, and the printer stand-in with folding only for long lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/lzh_reader.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

// maxLine is taken as given and not measured from text, so a test can record a longest line that
// differs from the bytes; method 0 stores the data and 1 packs it as LH5.
SubfileSpec TextSubfile(const std::string& name, const std::string& ext, const std::string& text,
                        std::uint16_t maxLine, std::uint8_t method = 0) {
  SubfileSpec s;
  s.fileName = tools::StoredName(name, ext);
  s.data.assign(text.begin(), text.end());
  s.type = 'T';
  s.method = method;
  s.maxLine = maxLine;
  s.time = 773326800;
  return s;
}

std::string Lines(int from, int to, int width = 7) {
  std::string s;
  for (int i = from; i <= to; ++i) {
    std::string line = "row " + std::to_string(i);
    // The resize cuts as well as pads: at width 7, row 5 becomes "row 5--", row 100 fits exactly,
    // and row 1000 is cut to "row 100".
    line.resize(static_cast<std::size_t>(width), '-');
    s += line + "\r\n";
  }
  return s;
}

std::string WithoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A test writes its archive with Make and then runs it with Go, more than once if needed. The
// binary and the printer file live in bin_, apart from the working directory dir_, so dir_ shows
// whether a run extracted anything.
class ViewPrintE2e : public ::testing::Test {
 protected:
  void Make(const ArchiveSpec& spec) { WriteSelfExtractor(sfx_, tools::WriteArchive(spec)); }
  // Standard output is a terminal unless a test sends it elsewhere: the
  // viewer pages only there.
  RunResult Go(std::vector<std::string> args, const std::string& input = "", bool stdoutTerminal = true) {
    RunOptions options;
    options.args = std::move(args);
    options.input = input;
    options.cwd = dir_.path();
    options.env = {{"QKYT_PRINTER", printer_}};
    options.stdoutTerminal = stdoutTerminal;
    return qkyt::testing::Run(sfx_, options);
  }

  TempDir dir_;
  // Has to be declared before sfx_ and printer_: members are initialised in order of declaration,
  // and both paths are built from it.
  TempDir bin_;
  std::string sfx_ = bin_ / "sfx";
  std::string printer_ = bin_ / "printer.out";
};

constexpr const char* kQuestion = " (C)ontinue or (Q)uit?";

TEST_F(ViewPrintE2e, ThirtyShortLinesShowTwentyFourThenAskThenTheRest) {
  for (const std::uint8_t method : {0, 1}) {
    SCOPED_TRACE(method == 0 ? "STORE" : "LH5");
    ArchiveSpec spec;
    spec.subfiles = {TextSubfile("notes", "txt", Lines(1, 30), 7, method)};
    Make(spec);
    const RunResult r = Go({"View", "*.*"}, "C");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 24 rows fill a page; the answer is echoed after the question and the remaining six rows
    // follow, then an empty line.
    const std::string expected = "Viewing:    NOTES.TXT\n" + WithoutCr(Lines(1, 24)) + "Viewing NOTES.TXT" + kQuestion +
                                 "C\n" + WithoutCr(Lines(25, 30)) + "\n";
    EXPECT_NE(WithoutCr(r.err).find(expected), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, kQuestion), 1u);
  }
}

TEST_F(ViewPrintE2e, EightyCharacterLinesTakeTwoRows) {
  ArchiveSpec spec;
  spec.subfiles = {TextSubfile("wide", "txt", Lines(1, 14, 80), 80)};
  Make(spec);
  // Twelve lines of two rows each fill the 24-row page. A second question would be answered by the
  // spare C and then be caught by the count, instead of leaving the run without an answer.
  const RunResult r = Go({"View", "*.*"}, "CC");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string expected =
      WithoutCr(Lines(1, 12, 80)) + "Viewing WIDE.TXT" + kQuestion + "C\n" + WithoutCr(Lines(13, 14, 80)) + "\n";
  EXPECT_NE(WithoutCr(r.err).find(expected), std::string::npos) << r.err;
  EXPECT_EQ(Count(r.err, kQuestion), 1u);
}

TEST_F(ViewPrintE2e, QuitOnTheFirstPageGoesOnWithTheNextSubfile) {
  ArchiveSpec spec;
  spec.subfiles = {TextSubfile("first", "txt", Lines(1, 100), 7, 1), TextSubfile("second", "txt", "short one\r\n", 9)};
  Make(spec);
  const RunResult r = Go({"View", "*.*"}, "Q");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string text = WithoutCr(r.err);
  EXPECT_NE(text.find(WithoutCr(Lines(1, 24)) + "Viewing FIRST.TXT" + kQuestion + "Q\n\nViewing:    SECOND.TXT\nshort one\n"),
            std::string::npos)
      << r.err;
  // Row 25 is the first one past the page, so its absence shows that nothing more was put out
  // after Q.
  EXPECT_EQ(text.find("row 25"), std::string::npos);
  // Leaving a subfile early must not be reported as a CRC mismatch.
  EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos);
}

TEST_F(ViewPrintE2e, PrintFoldsAtEightyOnlyWhenTheLongestLineIsLonger) {
  const std::string longLine = std::string(100, 'L') + "\r\n";
  const std::string shortLines = std::string(80, 's') + "\r\n" + std::string(100, 'u') + "\r\n";
  ArchiveSpec spec;
  // The recorded longest line decides, not the bytes: the second subfile
  // says 80 and is not folded.
  spec.subfiles = {TextSubfile("long", "txt", longLine, 100, 1), TextSubfile("short", "txt", shortLines, 80)};
  Make(spec);
  // This content has to survive, which shows that printing appends to the printer file instead of
  // replacing it.
  WriteFile(printer_, "earlier job\r\n");
  const RunResult r = Go({"Print", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Printing:   LONG.TXT\n"), std::string::npos) << r.err;
  // The 100 L's come out as 80 and 20, each ended by CR LF; a recorded length of exactly 80 is
  // still within the limit.
  EXPECT_EQ(ReadFile(printer_), "earlier job\r\n" + std::string(80, 'L') + "\r\n" + std::string(20, 'L') + "\r\n" +
                                    shortLines);
  EXPECT_FALSE(FileExists(dir_ / "LONG.TXT"));
}

TEST_F(ViewPrintE2e, ABadCrcWhilePrintingIsAskedButThePrintoutStays) {
  ArchiveSpec spec;
  SubfileSpec bad = TextSubfile("bad", "txt", "printed anyway\r\n", 14);
  // The CRC set here replaces the one that would match the bytes, so the check after expansion
  // fails although the data itself is intact.
  bad.crc = 7;
  spec.subfiles = {bad};
  Make(spec);
  // D answers the question, but it cannot take back bytes already sent to the printer, as the last
  // check of this test shows.
  const RunResult r = Go({"Print", "*.*"}, "D");
  EXPECT_EQ(r.exitCode, 254) << r.err;
  EXPECT_NE(r.err.find("Bad CRC after expansion, (K)eep or (D)ELETE file? D"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(printer_), "printed anyway\r\n");
}

TEST_F(ViewPrintE2e, AViewedMismatchIsAWarningAfterTheSubfileAndEndsWith254) {
  ArchiveSpec spec;
  SubfileSpec bad = TextSubfile("bad", "txt", "shown\r\n", 5);
  bad.crc = 7;
  spec.subfiles = {bad, TextSubfile("next", "txt", "next\r\n", 4)};
  Make(spec);
  // No input is supplied: unlike Print, View reports the mismatch without a Keep or Delete
  // question and goes on.
  const RunResult r = Go({"View", "*.*"});
  EXPECT_EQ(r.exitCode, 254) << r.err;
  EXPECT_NE(WithoutCr(r.err).find("Viewing:    BAD.TXT\nshown\nBad CRC after expansion\n\nViewing:    NEXT.TXT\nnext\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Count(r.err, "Bad CRC"), 1u) << r.err;
  // Warnings still show it; below them only the exit code tells.
  const RunResult warnings = Go({"View", "ml=w", "*.*"});
  EXPECT_EQ(warnings.exitCode, 254);
  EXPECT_EQ(warnings.err, "Bad CRC after expansion\n");
  const RunResult errors = Go({"View", "ml=e", "*.*"});
  EXPECT_EQ(errors.exitCode, 254);
  EXPECT_EQ(errors.err, "");
}

TEST_F(ViewPrintE2e, AViewedSubfileWithAGoodCrcEndsWithZero) {
  ArchiveSpec spec;
  spec.subfiles = {TextSubfile("good", "txt", "fine\r\n", 4)};
  Make(spec);
  const RunResult r = Go({"View", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos) << r.err;
}

// Guards: a NUL byte in a viewed subfile once hid the rest of its page.
TEST_F(ViewPrintE2e, ANulByteIsShownAsABlankAndTheRestOfThePageFollows) {
  ArchiveSpec spec;
  // The length is passed explicitly because a string made from the bare literal would end at the
  // NUL after abc.
  spec.subfiles = {TextSubfile("nul", "txt", std::string("abc\0def\r\nsecond line\r\n", 23), 11)};
  Make(spec);
  const RunResult r = Go({"View", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(WithoutCr(r.err).find("Viewing:    NUL.TXT\nabc def\nsecond line\n"), std::string::npos) << r.err;
}

// --- View with standard output not a terminal -----------------------------

SubfileSpec BinarySubfile(const std::string& name, const std::string& ext, const std::string& bytes,
                          std::uint8_t method) {
  // A longest line of 0 goes with type '8', the same pair that PackFiles records for data it does
  // not take for text.
  SubfileSpec s = TextSubfile(name, ext, bytes, 0, method);
  s.type = '8';
  return s;
}

std::string EveryByte(int rounds) {
  std::string bytes;
  for (int r = 0; r < rounds; ++r) {
    // 37 is odd, so b * 37 modulo 256 takes each value once per round; r shifts the sequence, so
    // round 0 starts 0, 37, 74 and round 1 starts 1, 38, 75.
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>((b * 37 + r) & 0xFF));
  }
  return bytes;
}

// Lines wider than the screen, tabs, NUL, ESC, bare CR and more rows than a
// page: whatever the viewer would page or translate.
std::string AwkwardText() {
  std::string text = "tab\there\r\nnul\0byte, escape \x1b[2J\r\nbare CR\rend\n";
  text.insert(text.size(), std::string(200, 'w') + "\r\n");
  return text + Lines(1, 60) + "no final line end";
}

TEST_F(ViewPrintE2e, ToAPipeTheSelectedSubfilesGoOutExactlyAndInArchiveOrder) {
  const std::string text = AwkwardText();
  const std::string binary = EveryByte(40);
  const std::string packedText = Lines(1, 2000);
  ArchiveSpec spec;
  spec.subfiles = {TextSubfile("first", "txt", text, 200), BinarySubfile("skipped", "dat", "not viewed", 0),
                   BinarySubfile("stored", "bin", binary, 0), BinarySubfile("packed", "bin", binary, 1),
                   TextSubfile("packed", "txt", packedText, 7, 1)};
  Make(spec);
  // Named in another order than the archive's: the archive's order counts.
  const RunResult r = Go({"v", "PACKED.TXT", "*.BIN", "FIRST.TXT"}, "", false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A plain true or false check keeps a failure from printing tens of kilobytes of binary data;
  // the size is given instead.
  EXPECT_TRUE(r.out == text + binary + binary + packedText) << "standard output differs, " << r.out.size() << " bytes";
  // The 2000 rows of PACKED.TXT alone would fill 83 pages on a terminal, yet no question may
  // appear here.
  EXPECT_EQ(r.err.find(kQuestion), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("row 1"), std::string::npos) << "the bytes went to the console too";
  const std::string console = WithoutCr(r.err);
  EXPECT_NE(console.find("Viewing:    FIRST.TXT\n"), std::string::npos) << r.err;
  EXPECT_NE(console.find("Viewing:    PACKED.TXT\n"), std::string::npos) << r.err;
  EXPECT_NE(console.find("Skipping:   SKIPPED.DAT"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir_ / "FIRST.TXT"));
}

TEST_F(ViewPrintE2e, ToAPipeABadCrcIsWarnedOnTheConsoleAndTheRestFollows) {
  ArchiveSpec spec;
  SubfileSpec bad = TextSubfile("bad", "txt", "delivered as stored\r\n", 19);
  bad.crc = 7;
  spec.subfiles = {bad, TextSubfile("next", "txt", "next one\r\n", 8, 1)};
  Make(spec);
  const RunResult r = Go({"View", "*.*"}, "", false);
  EXPECT_EQ(r.exitCode, 254) << r.err;
  // The output holds just the bytes of the two subfiles; a warning mixed in would be taken for
  // data by whatever reads the pipe.
  EXPECT_EQ(r.out, "delivered as stored\r\nnext one\r\n");
  EXPECT_NE(WithoutCr(r.err).find("Viewing:    BAD.TXT\nBad CRC after expansion\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(K)eep"), std::string::npos) << r.err;
  // Below the warning level only the exit code tells.
  const RunResult quiet = Go({"View", "ml=e", "*.*"}, "", false);
  EXPECT_EQ(quiet.exitCode, 254);
  EXPECT_EQ(quiet.out, r.out);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(ViewPrintE2e, ToAPipeDamagedLh5DataEndsTheRunWithBadTable) {
  SubfileSpec broken = BinarySubfile("broken", "bin", "", 1);
  // The stream is set by hand rather than packed from data, so size and crc are set by hand as
  // well; the empty data could not supply them.
  broken.packed = std::vector<std::uint8_t>{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};
  broken.size = 1000;
  broken.crc = 0;
  ArchiveSpec spec;
  spec.subfiles = {TextSubfile("before", "txt", "before\r\n", 6), broken, TextSubfile("after", "txt", "after\r\n", 5)};
  Make(spec);
  const RunResult r = Go({"View", "*.*"}, "", false);
  // Data that cannot be decoded ends the run with 253, so BEFORE.TXT is delivered and AFTER.TXT is
  // not reached, whereas a bad CRC gives 254 and lets the run go on.
  EXPECT_EQ(r.exitCode, 253) << r.err;
  EXPECT_EQ(r.out, "before\r\n");
  // On a line of its own, as when extracting.
  EXPECT_NE(WithoutCr(r.err).find("Viewing:    BROKEN.BIN\nBad table\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("AFTER.TXT"), std::string::npos) << r.err;
}

// A real stream that ends before its declared size: what it held has gone
// to standard output, and "Bad table" still starts a line of the console.
TEST_F(ViewPrintE2e, ToAPipeAStreamShorterThanDeclaredShowsBadTableOnItsOwnLine) {
  SubfileSpec large;
  for (const LzhMember& m : ReadLzhFile(std::string(QKYT_SOURCE_DIR) + "/tests/fixtures/lh5/forced.lzh")) {
    if (m.name != "large.bin") continue;
    large.fileName = tools::StoredName("large", "bin");
    large.method = 1;
    large.packed = m.packed;
    // The stream runs out 100000 bytes short of this size, which makes the decoder fail after it
    // has already delivered output.
    large.size = m.originalSize + 100000;
    large.crc = 0;
  }
  ASSERT_TRUE(large.packed.has_value());
  ArchiveSpec spec;
  spec.subfiles = {large};
  Make(spec);
  for (const char* level : {"ml=a", "ml=e"}) {
    SCOPED_TRACE(level);
    const RunResult r = Go({"View", level, "*.*"}, "", false);
    EXPECT_EQ(r.exitCode, 253) << r.err;
    EXPECT_GT(r.out.size(), 10000u);
    const std::string err = WithoutCr(r.err);
    const std::size_t at = err.find("Bad table");
    ASSERT_NE(at, std::string::npos) << err;
    // At ml=e err may hold nothing before the message, so position 0 counts as the start of a line
    // too.
    EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << err;
  }
}

TEST_F(ViewPrintE2e, ToAPipeInfoGivesTheInformationFileBytes) {
  const std::string info = "About this archive.\r\n\tSecond line.\r\n";
  ArchiveSpec spec;
  spec.subfiles = {TextSubfile("info", "txt", info, 20), TextSubfile("other", "txt", "other\r\n", 5)};
  Make(spec);
  const RunResult r = Go({"INFO"}, "", false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The exact match rules out bytes of OTHER.TXT and shows that the tab and the CR LF pass
  // unchanged.
  EXPECT_EQ(r.out, info);
}

}  // namespace
}  // namespace qkyt::testing
