// How stored names appear: with long names a kytmake tree's UTF-8 names
// show as UTF-8 in the messages, the questions, the viewer and the listing
// (padded by characters); hostile names made with the writer library never
// bring control, escape or bidirectional characters to the console or the
// listing; 8.3 names stay as they were.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

RunResult RunIn(const std::string& program, const std::string& cwd, std::vector<std::string> args,
                std::string input = "", bool stdoutTerminal = false) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  options.input = std::move(input);
  options.stdoutTerminal = stdoutTerminal;
  return Run(program, options);
}

// The line of text that contains what, without its line end.
std::string LineWith(const std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const std::size_t start = text.rfind('\n', at) + 1;  // npos + 1 is 0
  return text.substr(start, text.find('\n', at) - start);
}

// Characters of UTF-8 text before the first occurrence of what.
std::size_t CharactersBefore(const std::string& text, const std::string& what) {
  const std::size_t end = text.find(what);
  if (end == std::string::npos) return std::string::npos;
  std::size_t n = 0;
  for (std::size_t i = 0; i < end; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  return n;
}

class ShownNamesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "tree/Übersicht");
    fs::create_directories(dir_ / "out");
    WriteFile(dir_ / "tree/café.txt", "café\n");
    WriteFile(dir_ / "tree/plain.txt", "plain\n");
    WriteFile(dir_ / "tree/Übersicht/日本語.md", "x\n");
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\n";
    WriteFile(dir_ / "tree/Übersicht/Größe.txt", lines);
    std::vector<std::string> args = {"--store", "--sfx", QkytPath(), "-C", "tree", "-o", "sfx", "."};
    const RunResult made = RunIn(KytmakePath(), dir_.path(), args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  TempDir dir_;
};

TEST_F(ShownNamesE2e, MessagesShowTheNamesAsUtf8) {
  const RunResult x = RunIn(dir_ / "sfx", dir_ / "out", {"x"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_NE(x.err.find("Extracting: café.txt"), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("Extracting: Übersicht\\日本語.md"), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("To: Übersicht\\Größe.txt"), std::string::npos) << x.err;
  EXPECT_EQ(x.err.find("caf├⌐"), std::string::npos) << x.err;
  EXPECT_EQ(ReadFile(dir_ / "out/café.txt"), "café\n");

  // The question about an existing file names it as it is.
  const RunResult again = RunIn(dir_ / "sfx", dir_ / "out", {"x", "c*"}, "c");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("Extracting: café.txt"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("File already exists!"), std::string::npos) << again.err;

  // Passed over: "Skipping:"; the viewer's line and its page question.
  // Standard output on a terminal: the viewer pages.
  const RunResult v = RunIn(dir_ / "sfx", dir_ / "out", {"v", "-*.md"}, "q", true);
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(v.err.find("Skipping:   Übersicht\\日本語.md"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("Viewing:    café.txt"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("Viewing:    Übersicht\\Größe.txt"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("Viewing Übersicht\\Größe.txt (C)ontinue or (Q)uit?"), std::string::npos) << v.err;
}

TEST_F(ShownNamesE2e, ListingShowsUtf8NamesInCharacterColumns) {
  const RunResult l = RunIn(dir_ / "sfx", dir_ / "out", {"l"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(l.out.find("PATH=Übersicht\n"), std::string::npos) << l.out;
  const std::string ascii = LineWith(l.out, "    plain.txt");
  ASSERT_FALSE(ascii.empty()) << l.out;
  const std::size_t column = CharactersBefore(ascii, " STORE ");
  for (const char* name : {"    café.txt", "    日本語.md", "    Größe.txt"}) {
    const std::string line = LineWith(l.out, name);
    ASSERT_FALSE(line.empty()) << name << "\n" << l.out;
    EXPECT_EQ(CharactersBefore(line, " STORE "), column) << line;
  }
}

TEST_F(ShownNamesE2e, EightThreeNamesStayAsTheyWere) {
  const RunResult l = RunIn(dir_ / "sfx", dir_ / "out", {"l", "-ln"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(l.out.find("PATH=C~BERSIC.HT\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("    CAFC~.TXT           6"), std::string::npos) << l.out;
  const RunResult x = RunIn(dir_ / "sfx", dir_ / "out", {"x", "-ln"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  // The "Extracting:" field shows the name as stored, the target its 8.3 name.
  EXPECT_NE(x.err.find("Extracting: café.txt"), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("To: CAFC~.TXT\n"), std::string::npos) << x.err;
  EXPECT_TRUE(FileExists(dir_ / "out/CAFC~.TXT"));
}

// Hostile stored names, in an archive with the long-name mark.
struct HostileShownCase {
  const char* label;
  std::vector<std::string> directory;
  std::string fileName;
  std::string shown;  // the path as the console and the listing show it
};

class HostileShownNameTest : public ::testing::TestWithParam<HostileShownCase> {};

// Byte sequences that must never reach the console or the listing from a
// name: ESC, CR, BS, the C1 controls CSI and NEL, the right-to-left
// override and the left-to-right isolate.
const std::vector<std::string> kNeverShown = {"\x1b", "\r", "\b", "\xC2\x9B", "\xC2\x85", "\xE2\x80\xAE",
                                              "\xE2\x81\xA6"};

TEST_P(HostileShownNameTest, ShowsSymbolsAndNoControls) {
  const HostileShownCase& c = GetParam();
  TempDir dir;
  fs::create_directories(dir / "out");
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  SubfileSpec s;
  s.directory = c.directory;
  s.fileName = c.fileName;
  s.data = {'d', 'a', 't', 'a'};
  spec.subfiles.push_back(s);
  WriteSelfExtractor(dir / "sfx", tools::WriteArchive(spec));

  const RunResult x = RunIn(dir / "sfx", dir / "out", {"x", "+o"});
  const RunResult l = RunIn(dir / "sfx", dir / "out", {"l"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(x.err.find("Extracting: " + c.shown), std::string::npos) << x.err;
  const std::size_t slash = c.shown.rfind('\\');
  const std::string listed =
      slash == std::string::npos ? "    " + c.shown : "PATH=" + c.shown.substr(0, slash) + "\n    " + c.shown.substr(slash + 1);
  EXPECT_NE(l.out.find(listed), std::string::npos) << l.out;
  for (const std::string& bad : kNeverShown) {
    EXPECT_EQ(x.err.find(bad), std::string::npos) << "console: " << x.err;
    EXPECT_EQ(l.out.find(bad), std::string::npos) << "listing: " << l.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileShownNameTest,
    ::testing::Values(
        HostileShownCase{"EscapeSequence", {}, "a\x1b[2J\x1b]0;t\a.txt", "a←[2J←]0;t•.txt"},
        HostileShownCase{"CarriageReturnAndBackspace", {"d\r"}, "x\b\by", "d♪\\x◘◘y"},
        HostileShownCase{"LineFeedAndTab", {}, "two\nli\tnes", "two◙li○nes"},
        HostileShownCase{"C1ControlSequence", {}, "c1\xC2\x9B" "31m\xC2\x85z", "c1┬¢31m┬àz"},
        HostileShownCase{"RightToLeftOverride", {"r\xE2\x80\xAE" "dir"}, "evil\xE2\x80\xAEtxt.exe",
                         "rΓÇ«dir\\evilΓÇ«txt.exe"},
        HostileShownCase{"LeftToRightIsolate", {}, "\xE2\x81\xA6" "abc", "Γüªabc"},
        HostileShownCase{"InvalidUtf8", {}, "bad\xFF\xC3.txt\xE6\x97", "bad\u00A0├.txtµù"},
        HostileShownCase{"ValidBesideHostile", {}, "日\x1b本", "日←本"}),
    [](const ::testing::TestParamInfo<HostileShownCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qkyt::testing
