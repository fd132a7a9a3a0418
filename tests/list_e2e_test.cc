// The directory listing of List and ListMore, run through the real binary:
// the boxed header, PATH= lines, one line per subfile and the totals, on a
// redirected standard output and with paging.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "platform/cp437.h"
#include "tests/support/live_run.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

// A method of 0 appears as STORE in the expected listing and 1 as LH5. An empty ext uses name
// unchanged instead of passing it through StoredName.
SubfileSpec Subfile(std::vector<std::string> directory, const std::string& name, const std::string& ext,
                    const std::string& data, char type = 'T', std::uint8_t method = 0) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = ext.empty() ? name : tools::StoredName(name, ext);
  s.data.assign(data.begin(), data.end());
  s.type = type;
  s.method = method;
  s.time = 773326800;  // 07-04-94 13:00:00 UTC
  // Takes the whole size as the longest line, capped at 80: "hello world" with its newline gives
  // 12, 500 bytes give 80. Other line lengths have to be set by the caller.
  s.maxLine = static_cast<std::uint16_t>(data.size() < 80 ? data.size() : 80);
  return s;
}

std::string MakeSelfExtractor(const TempDir& dir, const ArchiveSpec& spec) {
  const std::string path = dir / "sfx";
  WriteSelfExtractor(path, tools::WriteArchive(spec));
  return path;
}

// The working directory is dir, which lets a test give an index file by a relative path; input
// holds the keys that answer the prompts.
RunResult RunIn(const TempDir& dir, const std::string& program, std::vector<std::string> args,
                const std::string& input = "") {
  RunOptions options;
  options.args = std::move(args);
  options.input = input;
  options.cwd = dir.path();
  return Run(program, options);
}

// The CRC-32 column of a subfile holding the text.
std::string Crc(const std::string& data) {
  // Eight digits and the terminator need 9 of the 16 bytes. The zero padding keeps the column
  // eight wide, and empty data gives 00000000.
  char text[16];
  std::snprintf(text, sizeof text, "%08x",
                static_cast<unsigned>(Crc32Of(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())));
  return text;
}

std::string Bar(int n) { return std::string(static_cast<std::size_t>(n), '\xC4'); }

// The listing header as code page 437 bytes.
std::string Cp437Header() {
  // Each row has 79 bytes: the top one has runs of 15, 8, 17, 28 and 5 plus six corners and
  // junctions. Compress spans size, percentage and mode, 8 + 2 + 5 and two separators. A hex
  // escape takes in every hex digit after it, so a label beginning with A to F cannot follow \xB3
  // directly in the same literal.
  return "\xDA" + Bar(15) + "\xC2" + Bar(8) + "\xC2" + Bar(17) + "\xC2" + Bar(28) + "\xC2" + Bar(5) + "\xBF\n" +
         "\xB3               \xB3Original\xB3      Compress   \xB3             File           \xB3 Max \xB3\n"
         "\xB3     Name      \xB3  Size  \xB3  Size  \xB3% \xB3Mode \xB3  Date / Time    \xB3T\xB3 CRC32  \xB3 Line\xB3\n"
         "\xC0" + Bar(15) + "\xC1" + Bar(8) + "\xC1" + Bar(8) + "\xC1" + Bar(2) + "\xC1" + Bar(5) + "\xC1" + Bar(17) +
         "\xC1" + Bar(1) + "\xC1" + Bar(8) + "\xC1" + Bar(5) + "\xD9\n";
}

// The header as a redirected listing carries it: box characters in UTF-8.
std::string Header() {
  std::string out;
  for (const char c : Cp437Header()) {
    // The cast matters where char is signed: 0xC4 would be negative, pass as below 0x80 and be
    // copied as a raw byte instead of its UTF-8 glyph.
    if (static_cast<std::uint8_t>(c) < 0x80) {
      out.push_back(c);
    } else {
      platform::AppendCp437Glyph(out, static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

// Measures the code page 437 form, where one byte is one character; in Header() a box character
// takes three bytes.
TEST(ListE2e, HeaderLinesAreSeventyNineCharacters) {
  const std::string h = Cp437Header();
  std::size_t start = 0;
  for (int line = 0; line < 4; ++line) {
    const std::size_t end = h.find('\n', start);
    EXPECT_EQ(end - start, 79u) << "line " << line;
    start = end + 1;
  }
}

TEST(ListE2e, ListingToRedirectedOutputMatchesByteForByte) {
  TempDir dir;
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile({}, "README", "TXT", "hello world\n"));
  spec.subfiles.push_back(Subfile({}, "EMPTY", "", ""));
  SubfileSpec packed = Subfile({"DOC"}, "A", "TXT", std::string(500, 'a'), 'T', 1);
  packed.maxLine = 500;
  spec.subfiles.push_back(packed);
  spec.subfiles.push_back(Subfile({"DOC"}, "DATA", "BIN", "\x01\x02\x03", '8'));
  // A PATH= line is expected where the directory differs from that of the subfile before: DOC gets
  // one for its two subfiles, A and A\B get one each.
  spec.subfiles.push_back(Subfile({"A"}, "UPPER", "TXT", "y"));
  spec.subfiles.push_back(Subfile({"A", "B"}, "DEEP", "TXT", "z"));
  const RunResult r = RunIn(dir, MakeSelfExtractor(dir, spec), {"l"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Stored sizes follow from the archive the writer made; read them back
  // from the data lines' own columns where they depend on the compressor.
  const std::size_t packedLine = r.out.find("    A.TXT");
  ASSERT_NE(packedLine, std::string::npos) << r.out;
  // Skips the indent of 4, the name field of 12, a blank, the size field of 8 and another blank,
  // so the stored size starts at offset 26; stoul ignores its leading blanks.
  const std::string packedStored = r.out.substr(packedLine + 4 + 12 + 1 + 8 + 1, 8);
  const unsigned long stored = std::stoul(packedStored);
  // Stops the test before the unsigned 500 - stored below could wrap around.
  ASSERT_LT(stored, 500u);
  char packedText[128];
  // The percentage is the space saved, cut to a whole number: a stored size of 20 would give 480 *
  // 100 / 500 = 96.
  std::snprintf(packedText, sizeof packedText, "    A.TXT             500 %8lu %2lu LH5   07-04-94 13:00:00 T %s   500\n",
                stored, (500 - stored) * 100 / 500, Crc(std::string(500, 'a')).c_str());
  char totals[64];
  // Adds up to 517. With a stored size of 20 the stored total would be 37 and the percentage 480 *
  // 100 / 517 = 92, the fraction dropped.
  const unsigned long totalSize = 12 + 0 + 500 + 3 + 1 + 1;
  const unsigned long totalStored = 12 + 0 + stored + 3 + 1 + 1;
  std::snprintf(totals, sizeof totals, "   6 files       %8lu %8lu %2lu\n", totalSize, totalStored,
                (totalSize - totalStored) * 100 / totalSize);
  const std::string expected = Header() +
                               "PATH=\n"
                               "    README.TXT         12       12  0 STORE 07-04-94 13:00:00 T " + Crc("hello world\n") + "    12\n"
                               "    EMPTY               0        0  0 STORE 07-04-94 13:00:00 T 00000000     0\n"
                               "PATH=DOC\n" + std::string(packedText) +
                               "    DATA.BIN            3        3  0 STORE 07-04-94 13:00:00 8 " + Crc("\x01\x02\x03") + "     3\n"
                               "PATH=A\n"
                               "    UPPER.TXT           1        1  0 STORE 07-04-94 13:00:00 T " + Crc("y") + "     1\n"
                               "PATH=A\\B\n"
                               "    DEEP.TXT            1        1  0 STORE 07-04-94 13:00:00 T " + Crc("z") + "     1\n"
                               "                 -------- -------- --\n" + std::string(totals);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  // Nothing of the listing reaches the console when standard output is redirected.
  EXPECT_EQ(r.err.find("PATH="), std::string::npos);
  EXPECT_EQ(r.err.find("files"), std::string::npos);
}

TEST(ListE2e, SpecificationMatchingNothingListsEmptyTotals) {
  TempDir dir;
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile({}, "README", "TXT", "hello\n"));
  const RunResult r = RunIn(dir, MakeSelfExtractor(dir, spec), {"l", "*.NONE"});
  // The listing is whole; the code tells that the name selected nothing.
  ASSERT_EQ(r.exitCode, 252) << r.err;
  EXPECT_NE(r.err.find("No subfile matches '*.NONE'\n"), std::string::npos) << r.err;
  // No PATH= line appears without a subfile, and the total size of 0 has to yield 0 percent
  // although it cannot serve as a divisor.
  EXPECT_EQ(r.out, Header() + "                 -------- -------- --\n   0 files              0        0  0\n");
}

TEST(ListE2e, SelectionAndExclusionShapeTheListing) {
  TempDir dir;
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile({}, "KEEP", "TXT", "k"));
  spec.subfiles.push_back(Subfile({}, "OLD", "BAK", "o"));
  spec.subfiles.push_back(Subfile({"DOC"}, "B", "TXT", "b"));
  spec.subfiles.push_back(Subfile({"DOC", "SUB"}, "C", "TXT", "c"));
  spec.subfiles.push_back(Subfile({"DOCS"}, "D", "TXT", "d"));
  const std::string sfx = MakeSelfExtractor(dir, spec);
  // Collects the names in listing order, each followed by a blank. Position at + 5 is the first
  // character after the newline and the indent of four; the dashed line has a blank there and is
  // skipped, and the totals line has a digit after three blanks, so it does not match.
  const auto names = [](const std::string& out) {
    std::string shown;
    for (std::size_t at = out.find("\n    "); at != std::string::npos; at = out.find("\n    ", at + 1)) {
      if (out[at + 5] != ' ') shown += out.substr(at + 5, out.find(' ', at + 5) - at - 5) + " ";
    }
    return shown;
  };
  // An exclusion alone starts from everything, and the lower-case pattern still hits OLD.BAK.
  EXPECT_EQ(names(RunIn(dir, sfx, {"l", "-*.bak"}).out), "KEEP.TXT B.TXT C.TXT D.TXT ");
  EXPECT_EQ(names(RunIn(dir, sfx, {"l", "-s"}).out), "KEEP.TXT OLD.BAK ");
  // The wildcard reaches down into DOC\SUB, while DOCS, which merely starts with the same letters,
  // stays out.
  EXPECT_EQ(names(RunIn(dir, sfx, {"l", "doc/*.txt"}).out), "B.TXT C.TXT ");
  // -Subdirectories holds the same selection to DOC itself, so C.TXT drops out.
  EXPECT_EQ(names(RunIn(dir, sfx, {"l", "DOC\\*.TXT", "-Subdirectories"}).out), "B.TXT ");
  EXPECT_EQ(names(RunIn(dir, sfx, {"l", "keep.txt", "DOC\\SUB\\C.TXT"}).out), "KEEP.TXT C.TXT ");
}

TEST(ListE2e, IndexFileSelectsByItsLines) {
  TempDir dir;
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile({}, "KEEP", "TXT", "k"));
  spec.subfiles.push_back(Subfile({}, "OLD", "BAK", "o"));
  spec.subfiles.push_back(Subfile({"DOC"}, "B", "TXT", "b"));
  const std::string sfx = MakeSelfExtractor(dir, spec);
  std::filesystem::create_directory(dir / "lists");
  // The first name is followed by a remark and a carriage return, neither of which may become part
  // of it. The line with two leading blanks must select nothing; the one with a single leading
  // blank still selects DOC\B.TXT.
  WriteFile(dir / "lists/names.txt", "keep.txt  the one to keep\r\n  old.bak\n DOC\\*.*\n");
  const RunResult r = RunIn(dir, sfx, {"l", "IndeXfile=lists/names.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("    KEEP.TXT "), std::string::npos);
  EXPECT_NE(r.out.find("    B.TXT "), std::string::npos);
  EXPECT_EQ(r.out.find("OLD.BAK"), std::string::npos);
  EXPECT_NE(r.out.find("   2 files"), std::string::npos);
}

TEST(ListE2e, RedirectedListingIgnoresTheMessageLevel) {
  TempDir dir;
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile({}, "README", "TXT", "hello\n"));
  const std::string sfx = MakeSelfExtractor(dir, spec);
  // The plain run is the yardstick: its listing must be matched exactly, and its banner shows that
  // ml=n had something to silence.
  const RunResult all = RunIn(dir, sfx, {"l"});
  const RunResult none = RunIn(dir, sfx, {"l", "ml=n"});
  ASSERT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, all.out);
  EXPECT_EQ(none.err, "");
  EXPECT_NE(all.err.find("Quintaris Self Extractor v1.35 for MS-DOS"), std::string::npos);
}

// 40 subfiles in one directory: the header and the first line with its
// PATH= line bring the counter to 14, so the first prompt comes before the
// 11th line; a page then holds 23 lines.
ArchiveSpec LongArchive(int count) {
  // One shared directory means one PATH= line, so the page breaks fall at the same subfiles for
  // any count.
  ArchiveSpec spec;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d", i + 1);
    spec.subfiles.push_back(Subfile({"DIR"}, name, "TXT", "x"));
  }
  return spec;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ListMoreE2e, PagesAfterTenThenTwentyThreeLines) {
  TempDir dir;
  const std::string sfx = MakeSelfExtractor(dir, LongArchive(40));
  const RunResult r = RunIn(dir, sfx, {"lm"}, "cc");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "(C)ontinue or (Q)uit? C\n"), 2) << r.err;
  EXPECT_EQ(Count(r.out, "\n    F"), 40);
  EXPECT_NE(r.out.find("  40 files"), std::string::npos);
}

// Guards the page counter at a directory change: nine subfiles in DIR1 bring
// it to 22, the tenth (in DIR2) to 23 and its PATH= line to 24; that line
// asks nothing, and the question comes before the eleventh subfile.
TEST(ListMoreE2e, PathLineReachingTheLastRowAsksBeforeTheNextSubfile) {
  TempDir dir;
  ArchiveSpec spec;
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d", i + 1);
    spec.subfiles.push_back(Subfile({i < 9 ? "DIR1" : "DIR2"}, name, "TXT", "x"));
  }
  const RunResult r = RunIn(dir, MakeSelfExtractor(dir, spec), {"lm"}, "q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "(C)ontinue or (Q)uit? Q\n"), 1) << r.err;
  // F10 was written before the question and stays; the totals count what was listed, not the 30
  // subfiles in the archive.
  EXPECT_EQ(Count(r.out, "\n    F"), 10) << r.out;
  EXPECT_NE(r.out.find("PATH=DIR2\n    F10.TXT "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-- --\n  10 files"), std::string::npos) << r.out;
}

// The keys go to standard input; listed is the number of subfiles shown before the listing stops,
// 10 after one page or 33 after two.
struct QuitCase {
  const char* keys;
  int listed;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << "keys " << c.keys; }

class ListMoreQuitTest : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ListMoreQuitTest, QuitStopsTheListingButNotTheTotals) {
  TempDir dir;
  const std::string sfx = MakeSelfExtractor(dir, LongArchive(40));
  const RunResult r = RunIn(dir, sfx, {"ListMore"}, GetParam().keys);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.out, "\n    F"), GetParam().listed);
  char last[16];
  // The count alone would accept other subfiles; this also requires the one with that number, such
  // as F33.TXT for 33.
  std::snprintf(last, sizeof last, "    F%02d.TXT", GetParam().listed);
  EXPECT_NE(r.out.find(last), std::string::npos);
  char totals[32];
  std::snprintf(totals, sizeof totals, "%4d files", GetParam().listed);
  EXPECT_NE(r.out.find(std::string("-- --\n") + totals), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Close status"), std::string::npos);
}

// x is no answer to the prompt, which goes on to take the q, so xq stops at the same 10 lines as
// q.
INSTANTIATE_TEST_SUITE_P(Answers, ListMoreQuitTest,
                         ::testing::Values(QuitCase{"q", 10}, QuitCase{"cq", 33}, QuitCase{"xq", 10}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the keys
                           // of a new case have to stay within those.
                           return "Keys_" + std::string(info.param.keys);
                         });

TEST(ListMoreE2e, PromptIsNotShownBelowWarnings) {
  TempDir dir;
  const std::string sfx = MakeSelfExtractor(dir, LongArchive(40));
  // At ml=e the page prompt is neither shown nor waited for. A q taken as an answer would cut the
  // listing at 10, so 40 lines show that none was.
  const RunResult r = RunIn(dir, sfx, {"lm", "ml=e"}, "qqqq");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Count(r.out, "\n    F"), 40);
  EXPECT_EQ(r.err, "");
}

TEST(ListMoreE2e, MenuListChoiceListsPageByPage) {
  TempDir dir;
  const std::string sfx = MakeSelfExtractor(dir, LongArchive(12));
  // Without arguments the program opens its menu: l picks the listing and q answers the page
  // prompt, which 12 subfiles are enough to reach.
  const RunResult r = RunIn(dir, sfx, {}, "lq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Select an option or press <ENTER> to extract L\n"), std::string::npos) << r.err;
  EXPECT_EQ(Count(r.out, "\n    F"), 10);
  EXPECT_NE(r.out.find("  10 files"), std::string::npos);
}


TEST(ListMoreE2e, QuitAtTheBreakQuestionStillWritesTheTotals) {
  TempDir dir;
  const std::string sfx = MakeSelfExtractor(dir, LongArchive(40));
  // Each key or break is sent only after the text it answers has appeared; sent earlier, it could
  // meet the program in another state. dir is declared first and so outlives run.
  LiveRun run(sfx, {"lm"}, dir.path());
  // The run waits at the first page prompt; a break there only warns.
  ASSERT_TRUE(run.WaitForConsole("(C)ontinue or (Q)uit?")) << run.err;
  run.Interrupt();
  ASSERT_TRUE(run.WaitForConsole("Press <BREAK> again to abort")) << run.err;
  run.Send("c");
  // After the 11th subfile the loop asks about the break.
  ASSERT_TRUE(run.WaitForConsole("<BREAK> (C)ontinue or (Q)uit?")) << run.err;
  run.Send("q");
  run.CloseInput();
  // 130 is the shell's value for a program ended by SIGINT, 128 + 2.
  EXPECT_EQ(run.Wait(), 130) << run.err;
  // Ten lines came before the page prompt and one more after the c, since the break question waits
  // for the next subfile.
  EXPECT_EQ(Count(run.out, "\n    F"), 11) << run.out;
  EXPECT_NE(run.out.find("-- --\n  11 files"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("ABNORMAL TERMINATION"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qkyt::testing
