/*
 * Runs ProcessArchive in process on archives built in memory and checks its exit status, the
 * extracted files and the text a test console has recorded. The fixture resets the global run
 * state and puts memory files and a test console in place of the real ones. A test then stores an
 * archive, sets a command with an include and, where needed, a message level, a pending break or
 * waiting keys, all before the run starts. The banner test stands apart and checks the fixed
 * layout of the text alone.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/prompts.h"
#include "driver/selection.h"
#include "driver/startup.h"
#include "platform/cp437.h"
#include "archive/kyt_writer.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"

namespace qkyt {
namespace {

// maxLine is taken as given and not worked out from the data, so a test can claim a width of 81
// for a line of 14 characters.
tools::SubfileSpec Text(std::vector<std::string> directory, const std::string& name, const std::string& data,
                        std::uint16_t maxLine, char type = 'T') {
  tools::SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = name;
  s.data.assign(data.begin(), data.end());
  s.type = type;
  s.maxLine = maxLine;
  // Seconds since 1970: 13:00:00 UTC on July 4, 1994, which the listing test expects as "07-04-94
  // 13:00:00".
  s.time = 773326800;
  return s;
}

// Turns expected code page 437 text into the UTF-8 of the transcript. Line feeds are kept as they
// are, so the result still has its line ends.
std::string Utf8(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    if (c == '\n') {
      out += c;
    } else {
      // Where char is signed a byte such as C4 is negative; the cast makes it a code from 0 to 255
      // again.
      platform::AppendCp437Glyph(out, static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

// The run after the command line, in process: the archive lives in memory,
// the console is a test console and standard output counts as the console.
class ProcessArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listed times must not depend on the time zone of the machine that runs the tests.
    setenv("TZ", "UTC0", 1);
    Settings = RunSettings{};
    exitStatus = 0;
    BreakPending = 0;
    savedRedirected_ = StdoutRedirected;
    StdoutRedirected = 0;
    platform::SetFiles(&files_);
    platform::SetConsole(&console_);
  }
  // The platform holds plain pointers to files_ and console_, so both are taken back before the
  // fixture's members are destroyed. A test that quits leaves BreakPending at 1, which must not
  // reach the next one.
  void TearDown() override {
    platform::SetFiles(nullptr);
    platform::SetConsole(nullptr);
    StdoutRedirected = savedRedirected_;
    BreakPending = 0;
    Settings = RunSettings{};
  }
  void Archive(std::vector<tools::SubfileSpec> subfiles) {
    tools::ArchiveSpec spec;
    spec.subfiles = std::move(subfiles);
    const std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
    files_.AddFile("TEST.KYT", std::string(bytes.begin(), bytes.end()));
    Settings.archiveName = "TEST.KYT";
  }
  // Returns void because ASSERT_EQ can only be used in a void function. 0x0A00 is AddFile's
  // success status.
  void Command(CommandState command, const char* include = "*.*") {
    Settings.command = command;
    ASSERT_EQ(AddFile(include, SpecKind::kWildcard, Settings), 0x0A00);
  }

  platform::MemoryFileSystem files_;
  platform::TestConsole console_;
  std::uint16_t savedRedirected_ = 0;
};

TEST_F(ProcessArchiveTest, ListingGoesThroughTheConsoleAtLevelAll) {
  Archive({Text({}, "A.TXT", "abc\n", 3), Text({"SUB"}, "B.TXT", "", 0)});
  Command(kCmdList);
  EXPECT_EQ(ProcessArchive(TheRun), 0);
  const std::string text = console_.Transcript();
  // The first such pair is where the header's first column ends.
  const std::size_t at = text.find(Utf8("\xC4\xC2"));
  ASSERT_NE(at, std::string::npos) << text;
  const std::string header = Utf8(
      "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
      "\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2"
      "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
      "\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xBF\n");
  // The corner and 14 dashes stand before the pair: 15 glyphs of three UTF-8 bytes, 45 in all.
  // Without this check the subtraction below could wrap around.
  ASSERT_GE(at, 15u * 3u);
  EXPECT_EQ(text.substr(at - 15 * 3, header.size()), header);
  const std::string rest = text.substr(text.find("PATH="));
  // Compares everything up to the end of the transcript, so nothing may follow the totals.
  EXPECT_EQ(rest,
            "PATH=\n"
            "    A.TXT               4        4  0 STORE 07-04-94 13:00:00 T 4788814e     3\n"
            "PATH=SUB\n"
            "    B.TXT               0        0  0 STORE 07-04-94 13:00:00 T 00000000     0\n"
            "                 -------- -------- --\n"
            "   2 files              4        4  0\n");
}

TEST_F(ProcessArchiveTest, NothingOfTheListingShowsAtLevelErrors) {
  Archive({Text({}, "A.TXT", "abc\n", 3)});
  Command(kCmdList);
  Settings.messageLevel = kLevelErrors;
  EXPECT_EQ(ProcessArchive(TheRun), 0);
  EXPECT_EQ(console_.Transcript(), "");
}

TEST_F(ProcessArchiveTest, QuitAtTheBreakQuestionStillWritesTheTotals) {
  Archive({Text({}, "A.TXT", "a", 1), Text({}, "B.TXT", "b", 1), Text({}, "C.TXT", "c", 1)});
  Command(kCmdList);
  // With the break already pending, the question comes after the first subfile: A.TXT is listed,
  // B.TXT is not, and the totals count one file.
  BreakPending = 1;
  console_.SetKeys("q");
  EXPECT_EQ(ProcessArchive(TheRun), 130) << "a run stopped by the user does not read as a success";
  const std::string text = console_.Transcript();
  EXPECT_NE(text.find("    A.TXT "), std::string::npos);
  EXPECT_EQ(text.find("    B.TXT "), std::string::npos);
  EXPECT_NE(text.find("<BREAK> (C)ontinue or (Q)uit? Q\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   1 files              1        1  0\n"), std::string::npos) << text;
  EXPECT_EQ(BreakPending, 1) << "Quit leaves the break pending";
}

TEST_F(ProcessArchiveTest, ContinueAtTheBreakQuestionClearsIt) {
  Archive({Text({}, "A.TXT", "a", 1), Text({}, "B.TXT", "b", 1)});
  Command(kCmdList);
  BreakPending = 1;
  console_.SetKeys("c");
  EXPECT_EQ(ProcessArchive(TheRun), 0);
  const std::string text = console_.Transcript();
  EXPECT_NE(text.find("<BREAK> (C)ontinue or (Q)uit? C\n"), std::string::npos) << text;
  // The first and the last find agree only if the question appears once: the answer cleared the
  // flag before B.TXT was done.
  EXPECT_EQ(text.find("(C)ontinue"), text.rfind("(C)ontinue")) << "asked once";
  EXPECT_NE(text.find("   2 files"), std::string::npos);
  EXPECT_EQ(BreakPending, 0);
}

TEST_F(ProcessArchiveTest, InfoShowsTheFirstSelectedTextSubfile) {
  Archive({Text({}, "SETUP.EXE", "MZ", 0, '8'), Text({}, "README.TXT", "Read me first.\n", 15),
           Text({}, "OTHER.TXT", "other\n", 5)});
  Command(kCmdInfo, "*.TXT");
  EXPECT_EQ(ProcessArchive(TheRun), 0);
  const std::string text = console_.Transcript();
  // The line ends in a carriage return, so the next one is written over it; the blanks pad the
  // name.
  EXPECT_NE(text.find("Skipping:   SETUP.EXE                      \r"), std::string::npos) << text;
  EXPECT_NE(text.find("Viewing:    README.TXT\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Read me first."), std::string::npos) << text;
  EXPECT_EQ(text.find("OTHER"), std::string::npos) << "later subfiles are not looked at";
}

struct NoInfoCase {
  char type;
  std::uint16_t maxLine;
};

// Must stay in the namespace of NoInfoCase, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const NoInfoCase& c, std::ostream* os) { *os << "type " << c.type << " width " << c.maxLine; }

class NoInfoTest : public ProcessArchiveTest, public ::testing::WithParamInterface<NoInfoCase> {};

// OTHER.TXT would qualify as narrow text, yet it is not tried: the first selected subfile alone
// decides.
TEST_P(NoInfoTest, OnlyANarrowTextSubfileIsAnInfoFile) {
  Archive({Text({}, "README.TXT", "Read me first.\n", GetParam().maxLine, GetParam().type),
           Text({}, "OTHER.TXT", "other\n", 5)});
  Command(kCmdInfo);
  EXPECT_EQ(ProcessArchive(TheRun), 0);
  const std::string text = console_.Transcript();
  EXPECT_NE(text.find("There is no INFO file available in this archive\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Read me first."), std::string::npos);
  EXPECT_EQ(text.find("OTHER"), std::string::npos);
}

// The first case has the right type but is too wide; the other two are narrow enough but not of
// type 'T'.
INSTANTIATE_TEST_SUITE_P(Subfiles, NoInfoTest,
                         ::testing::Values(NoInfoCase{'T', 81}, NoInfoCase{'8', 15}, NoInfoCase{'9', 15}),
                         [](const ::testing::TestParamInfo<NoInfoCase>& info) {
                           return "Type" + std::string(1, info.param.type) + "Width" +
                                  std::to_string(info.param.maxLine);
                         });

TEST_F(ProcessArchiveTest, ArchiveStoredUnderItsOwnNameIsNeverSelected) {
  Archive({Text({}, "TEST.KYT", "self", 4), Text({}, "A.TXT", "a", 1)});
  Command(kCmdList);
  EXPECT_EQ(ProcessArchive(TheRun), 0);
  const std::string text = console_.Transcript();
  // The four blanks tie the search to a listing row, not to other mentions of the archive's name.
  EXPECT_EQ(text.find("    TEST.KYT"), std::string::npos) << text;
  EXPECT_NE(text.find("   1 files"), std::string::npos);
}

// Guards the declined-extraction report: "Extracting: " in the normal
// colour, the name in colour 15, the status text, and no failure of the run.
TEST_F(ProcessArchiveTest, DeclinedExtractionShowsTheNameInItsColourAndGoesOn) {
  Archive({Text({}, "A.TXT", "new\n", 3), Text({}, "B.TXT", "b\n", 1)});
  files_.AddFile("A.TXT", "mine\n");
  Command(kCmdExtract);
  // One key is enough: only A.TXT exists already, so B.TXT is extracted without a question.
  console_.SetKeys("c");
  EXPECT_EQ(ProcessArchive(TheRun), 0);
  EXPECT_EQ(files_.Text("A.TXT"), "mine\n");
  EXPECT_EQ(files_.Text("B.TXT"), "b\n");
  const std::string text = console_.Transcript();
  EXPECT_NE(text.find("Extracting: A.TXT (040c) user cancelled expansion\n"), std::string::npos) << text;
  const platform::ScreenModel& screen = console_.Screen();
  // Screen rows count from 1, so 0 means not found.
  int row = 0;
  for (int r = 1; r <= screen.Rows(); ++r) {
    if (screen.RowText(r).rfind("Extracting: A.TXT (040c)", 0) == 0) row = r;
  }
  ASSERT_NE(row, 0) << text;
  // "Extracting: " fills columns 1 to 12, A.TXT columns 13 to 17, and the blank after it is normal
  // again.
  for (int col = 1; col <= 12; ++col) EXPECT_EQ(screen.At(row, col).attr, ColorNormal) << "column " << col;
  for (int col = 13; col <= 17; ++col) EXPECT_EQ(screen.At(row, col).attr, 15) << "column " << col;
  EXPECT_EQ(screen.At(row, 18).attr, ColorNormal);
}

TEST(Banner, FourBoxedLinesOfSixtyNine) {
  const std::string banner = BannerText();
  // Each line is 69 characters and a line feed, so lines start at 0, 70, 140 and 210, and the last
  // corner is at 210 + 67 = 277.
  ASSERT_EQ(banner.size(), 4u * 70u);
  for (int line = 0; line < 4; ++line) {
    EXPECT_EQ(banner[static_cast<std::size_t>(line) * 70 + 69], '\n');
  }
  EXPECT_EQ(banner.substr(0, 2), "\xDA\xC4");
  EXPECT_EQ(banner.substr(67, 2), "\xC4\xBF");
  EXPECT_EQ(banner.substr(70, 42), "\xB3Quintaris Self Extractor v1.35 for MS-DOS");
  EXPECT_EQ(banner.substr(210, 2), "\xC0\xC4");
  EXPECT_EQ(banner.substr(277, 2), "\xC4\xD9");
}

}  // namespace
}  // namespace qkyt
