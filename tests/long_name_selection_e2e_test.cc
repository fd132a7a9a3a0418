// Selecting by host names: in a kytmake tree with UTF-8, blank, multi-dot
// and punctuated names, names and wildcards select as a shell passes them
// (case-sensitively, '?' one character), exclusions and index files of
// long names included; 8.3 mode and archives without the mark still refuse
// such names on the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// Five names lie at the top and four in directories, one of those two levels deep. Most expected
// sets below are written out by hand, so a new name has to be added to each case whose wildcard or
// exclusions let it through.
const char* const kTree[] = {
    "café.txt",        "Read Me.txt",       "notes.v2.md",      "a+b,c;d=e[1].txt", "LICENSE",
    "Source Code/x.md", "Übersicht/Größe.md", "Übersicht/old.bak", "Übersicht/Tief/ganz.md",
};

// Extraction goes to the working directory, and kytmake finds tree and puts its output there, so
// cwd decides where each run reads and writes.
RunResult RunIn(const std::string& program, const std::string& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  return Run(program, options);
}

// Every file below root, by its path relative to root.
Names FilesBelow(const fs::path& root) {
  // Only regular files count, so an empty directory left by a run does not show up here.
  Names files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).string());
  return files;
}

class LongNameSelection : public ::testing::Test {
 protected:
  // One tree, archived twice: with the long-name mark and without it.
  static void SetUpTestSuite() {
    // GoogleTest runs this once for each suite, the derived ones included, so each suite builds
    // its own tree and gives it up again at its end.
    dir_ = new TempDir;
    for (const char* name : kTree) {
      const std::string path = *dir_ / ("tree/" + std::string(name));
      fs::create_directories(fs::path(path).parent_path());
      WriteFile(path, std::string(name) + "\n");
    }
    for (const auto& [output, extra] : {std::pair<std::string, std::string>{"sfx", "--sfx"},
                                        {"dos-sfx", "--dos-names"}}) {
      // Both rounds build a self-extractor, since --sfx is already in the list; extra changes the
      // arguments only when it is --dos-names, which then goes in front.
      std::vector<std::string> args = {"--sfx", QkytPath(), "-C", "tree", "-o", output, "."};
      if (extra == "--dos-names") args.insert(args.begin(), extra);
      const RunResult made = RunIn(KytmakePath(), dir_->path(), args);
      ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // An archive without the program in front, for the test that reads it with the qkyt binary.
    const RunResult plain = RunIn(KytmakePath(), dir_->path(), {"-o", "plain.kyt", "-C", "tree", "."});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Extracts into a fresh directory and returns what arrived.
  static Names Extracted(const std::string& program, std::vector<std::string> args, RunResult* result = nullptr) {
    // The directory belongs to this call, so callers get the names and the run's result, not the
    // files. The program and an index file need paths that work from inside it.
    TempDir out;
    args.insert(args.begin(), "x");
    const RunResult r = RunIn(program, out.path(), args);
    // A run whose names selected nothing says so by its code.
    const Names got = FilesBelow(out.path());
    EXPECT_EQ(r.exitCode, got.empty() ? 252 : 0) << r.err;
    if (result != nullptr) *result = r;
    return got;
  }

  static TempDir* dir_;
};

TempDir* LongNameSelection::dir_ = nullptr;

struct SelectCase {
  const char* label;
  std::vector<std::string> args;
  Names selected;
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class LongNameSelectionCase : public LongNameSelection, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(LongNameSelectionCase, ExtractsWhatIsNamed) {
  const SelectCase& c = GetParam();
  // Comparing whole sets catches a file too many as well as one missing.
  EXPECT_EQ(Extracted(*dir_ / "sfx", c.args), c.selected);
}

const Names kEverything(std::begin(kTree), std::end(kTree));

// An exact name is looked for in the top directory, so x.md finds nothing, while *.md reaches
// every directory unless -s is given. The é takes two bytes in UTF-8 but must match a single '?'.
// *.* also takes LICENSE, which has no dot. Exclusions alone start from all nine names: dropping
// Größe.md, Read Me.txt, old.bak and ganz.md leaves five.
INSTANTIATE_TEST_SUITE_P(
    Specs, LongNameSelectionCase,
    ::testing::Values(
        SelectCase{"Utf8Name", {"café.txt"}, {"café.txt"}},
        SelectCase{"BlankInName", {"Read Me.txt"}, {"Read Me.txt"}},
        SelectCase{"CaseCounts", {"read me.txt", "CAFÉ.TXT"}, {}},
        SelectCase{"PunctuationAndBrackets", {"a+b,c;d=e[1].txt"}, {"a+b,c;d=e[1].txt"}},
        SelectCase{"PlusIncludes", {"+café.txt"}, {"café.txt"}},
        SelectCase{"DotElement", {"./Read Me.txt"}, {"Read Me.txt"}},
        SelectCase{"NameInDirectory", {"Übersicht/Größe.md"}, {"Übersicht/Größe.md"}},
        SelectCase{"ExactNameStaysAtTop", {"x.md"}, {}},
        SelectCase{"QuestionIsOneCharacter", {"caf?.txt"}, {"café.txt"}},
        SelectCase{"WildcardInEveryDirectory", {"*.md"},
                   {"notes.v2.md", "Source Code/x.md", "Übersicht/Größe.md", "Übersicht/Tief/ganz.md"}},
        SelectCase{"WildcardAtTopOnly", {"-s", "*.md"}, {"notes.v2.md"}},
        SelectCase{"AllIsEverything", {"*.*"}, kEverything},
        SelectCase{"DirectoryWildcard", {"Übersicht/*"},
                   {"Übersicht/Größe.md", "Übersicht/old.bak", "Übersicht/Tief/ganz.md"}},
        SelectCase{"WildcardDirectory", {"*/x.md"}, {"Source Code/x.md"}},
        SelectCase{"DirectoryWildcardLessExclusion", {"Übersicht/*", "-*.bak"},
                   {"Übersicht/Größe.md", "Übersicht/Tief/ganz.md"}},
        SelectCase{"ExcludeByLongName", {"-Übersicht/Größe.md", "-Read Me.txt", "-*.bak", "-*/Tief/*"},
                   {"café.txt", "notes.v2.md", "a+b,c;d=e[1].txt", "LICENSE", "Source Code/x.md"}}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.label); });

TEST_F(LongNameSelection, ListShowsOnlyTheSelectedNames) {
  // *.md matches four names and the exclusion takes one away, which leaves the 3 files of the
  // totals.
  const RunResult l = RunIn(*dir_ / "sfx", dir_->path(), {"l", "*.md", "-Übersicht/Größe.md"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(l.out.find("    notes.v2.md"), std::string::npos) << l.out;
  // The listing joins directories with a backslash, although names on the command line use a
  // slash.
  EXPECT_NE(l.out.find("PATH=Übersicht\\Tief\n    ganz.md"), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find("Größe.md"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("   3 files"), std::string::npos) << l.out;
}

TEST_F(LongNameSelection, IndexFileOfLongNames) {
  // Mixes both line endings with an empty line. The blank in Read Me.txt belongs to the name here
  // and must not end it.
  WriteFile(*dir_ / "names.txt", "café.txt\r\nRead Me.txt\n\nÜbersicht/*.md\n");
  RunResult r;
  EXPECT_EQ(Extracted(*dir_ / "sfx", {"IndeXfile=" + (*dir_ / "names.txt")}, &r),
            (Names{"café.txt", "Read Me.txt", "Übersicht/Größe.md", "Übersicht/Tief/ganz.md"}));
  EXPECT_EQ(r.err.find("is not a file name"), std::string::npos) << r.err;
}

TEST_F(LongNameSelection, ReaderSelectsLongNamesInAPlainArchive) {
  // The reader takes the archive as the first argument after x; names and exclusions follow it.
  EXPECT_EQ(Extracted(QkytPath(), {*dir_ / "plain.kyt", "café.txt", "Übersicht/*", "-*.bak"}),
            (Names{"café.txt", "Übersicht/Größe.md", "Übersicht/Tief/ganz.md"}));
}

TEST_F(LongNameSelection, PlusLongNamesSelectsInAnArchiveWithoutTheMark) {
  // Without +ln this archive refuses long names, as the cases below show with café.txt.
  EXPECT_EQ(Extracted(*dir_ / "dos-sfx", {"+ln", "Read Me.txt"}), (Names{"Read Me.txt"}));
}

// What 8.3 mode never took stays refused there, wherever -LongNames stands.
struct RefusedCase {
  const char* label;
  // A file name inside dir_, either sfx or dos-sfx.
  const char* program;
  std::vector<std::string> args;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class LongNameRefused : public LongNameSelection, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LongNameRefused, IsNoRecognizedOption) {
  const RefusedCase& c = GetParam();
  TempDir out;
  const RunResult r = RunIn(*dir_ / c.program, out.path(), c.args);
  EXPECT_EQ(r.exitCode, 255);
  // The match starts at the closing quote, so one text serves for every refused argument.
  EXPECT_NE(r.err.find("' is not a recognized option\nFor command assistance type:  QKYT ?\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// Read Me.txt must be refused even though -LongNames comes after it, so the mode applies to names
// already given. Exclusions and unknown assignments are refused in the same way.
INSTANTIATE_TEST_SUITE_P(
    EightThree, LongNameRefused,
    ::testing::Values(RefusedCase{"MinusLongNamesBefore", "sfx", {"x", "-ln", "café.txt"}},
                      RefusedCase{"MinusLongNamesAfter", "sfx", {"x", "Read Me.txt", "-LongNames"}},
                      RefusedCase{"ArchiveWithoutTheMark", "dos-sfx", {"x", "café.txt"}},
                      RefusedCase{"ExclusionWithoutTheMark", "dos-sfx", {"l", "-Größe.md"}},
                      RefusedCase{"UnknownAssignmentWithoutTheMark", "dos-sfx", {"l", "k=v"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qkyt::testing
