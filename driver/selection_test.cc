/*
 * Checks the name matcher, the include and exclude lists and the reading of index files. Two
 * tables call MatchName and CleanIndexLine directly. The other tests mostly fill the lists in the
 * global Settings from single specifications or from index files in memory, then read the entries
 * back or ask IsSelected about a name. Entries are compared as their tag followed by their text,
 * so "W*.*" is the wildcard "*.*". Statuses are written as numbers: 0x0A00 and 0x0B00 are the
 * successes of AddFile and ExcFile, while 0x8A and 0x8B in the high byte mark their errors.
 */
#include "driver/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/in_process_test.h"
#include "driver/startup.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"

namespace qkyt {
namespace {

// The tests rely on the base to start them with empty lists, subdirectories switched on and long
// names off.
class SelectionTest : public InProcessTest {};

struct MatchCase {
  const char* label;
  const char* spec;
  const char* name;
  int subdirectories;
  // 0 for no match, else 1 plus the length in characters of the specification's directory:
  // "A\B\*.*" gives 1 + 3 = 4. A specification equal to the whole name gives 1 even when it has a
  // directory.
  int result;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.label; }

class MatchNameTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchNameTest, Matches) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(MatchName(c.spec, c.name, c.subdirectories), c.result)
      << "'" << c.spec << "' vs '" << c.name << "' flag " << c.subdirectories;
}

// A star runs to the first character equal to the one after it and never tries again. In "*.TXT"
// against "A.B.TXT" it stops at the first dot, then T meets B and fails. In "*?" it looks for a
// real question mark, finds none in "A", and the unused '?' refuses the name. Stars and dots left
// over are allowed, so "*.*" takes "README". With subdirectories on, the directory must end where
// the specification's does or go on with a backslash: DOC takes DOC\SUB but not DOCS.
INSTANTIATE_TEST_SUITE_P(
    Rules, MatchNameTest,
    ::testing::Values(
        MatchCase{"AllNoExtension", "*.*", "README", 0, 1},
        MatchCase{"AllPlainName", "*.*", "A.TXT", 0, 1},
        MatchCase{"AllNotInDirectory", "*.*", "DOC\\A.TXT", 0, 0},
        MatchCase{"AllInDirectoryWithSubdirectories", "*.*", "DOC\\A.TXT", 1, 1},
        MatchCase{"AllLeadingBackslash", "*.*", "\\A.TXT", 0, 1},
        MatchCase{"StarStopsAtFirstDot", "*.TXT", "A.B.TXT", 1, 0},
        MatchCase{"CaseIgnored", "*.TXT", "a.txt", 1, 1},
        MatchCase{"TrailingDotIsNoExtension", "README.", "README", 0, 1},
        MatchCase{"PrefixStar", "READ*.*", "README", 0, 1},
        MatchCase{"TrailingDotRefusesExtension", "README.", "README.TXT", 0, 0},
        MatchCase{"StarQuestionOneLetter", "*?", "A", 1, 0},
        MatchCase{"StarQuestionWithExtension", "*?", "AB.C", 1, 0},
        MatchCase{"QuestionOneLetter", "?.TXT", "A.TXT", 0, 1},
        MatchCase{"QuestionNotTwoLetters", "?.TXT", "AB.TXT", 0, 0},
        MatchCase{"QuestionMatchesDot", "A?B", "A.B", 0, 1},
        MatchCase{"StarAfterLetter", "A*", "ABC", 0, 1},
        MatchCase{"NameShorter", "A", "AB", 0, 0},
        MatchCase{"NameLonger", "AB", "A", 0, 0},
        MatchCase{"PathCaseIgnored", "doc\\readme.txt", "DOC\\README.TXT", 0, 1},
        MatchCase{"DirectoryWildcard", "DOC\\*.TXT", "DOC\\A.TXT", 0, 4},
        MatchCase{"DirectoryWildcardWithSubdirectories", "DOC\\*.TXT", "DOC\\A.TXT", 1, 4},
        MatchCase{"DirectoryWildcardReachesSubdirectory", "DOC\\*.TXT", "DOC\\SUB\\B.TXT", 1, 4},
        MatchCase{"DirectoryWildcardStaysWithoutSubdirectories", "DOC\\*.TXT", "DOC\\SUB\\B.TXT", 0, 0},
        MatchCase{"DirectoryNameLonger", "DOC\\*.TXT", "DOCS\\C.TXT", 1, 0},
        MatchCase{"DirectoryNameShorter", "DOC\\*.TXT", "DO\\C.TXT", 1, 0},
        MatchCase{"DirectoryMissing", "DOC\\*.TXT", "C.TXT", 1, 0},
        MatchCase{"DirectoryCaseIgnored", "doc\\*.txt", "DOC\\SUB\\B.TXT", 1, 4},
        MatchCase{"TwoLevelsDeeper", "A\\B\\*.*", "A\\B\\C\\D.E", 1, 4},
        MatchCase{"TwoLevelsOtherDirectory", "A\\B\\*.*", "A\\BC\\D.E", 1, 0}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.label); });

TEST_F(SelectionTest, ListsKeepTaggedEntriesInOrderAndGrow) {
  SelectionList list;
  EXPECT_FALSE(FirstSpec(list));
  ASSERT_EQ(AppendSpec("A.TXT", 'N', list), 0);
  EXPECT_EQ(list.limit, 511);
  // An entry takes its tag, its text and a NUL: 1 + 5 + 1 = 7 bytes.
  EXPECT_EQ(list.used, 7);
  ASSERT_EQ(AppendSpec("*.*", 'W', list), 0);
  EXPECT_EQ(Specs(list), (std::vector<std::string>{"NA.TXT", "W*.*"}));
  // Enough long entries to need two more 512-byte steps.
  const std::string longSpec(250, 'X');
  // Each entry needs 252 bytes. The second no longer fits in 512 bytes and the fifth not in 1024,
  // so the buffer ends at 1536 and limit, its last index, at 1535.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AppendSpec(longSpec, 'N', list), 0);
  EXPECT_EQ(list.limit, 511 + 1024);
  EXPECT_EQ(list.used, 7 + 5 + 5 * 252);
  const auto specs = Specs(list);
  ASSERT_EQ(specs.size(), 7u);
  EXPECT_EQ(specs[0], "NA.TXT");
  EXPECT_EQ(specs[6], "N" + longSpec);
}

TEST_F(SelectionTest, ListRefusesToOutgrowItsCounters) {
  SelectionList list;
  const std::string spec(1000, 'Y');
  int added = 0;
  while (AppendSpec(spec, 'N', list) == 0) ++added;
  // 65 entries use 65130 bytes and leave 405 up to the last index, 65535.
  EXPECT_EQ(added, 65);  // 65 * 1002 bytes fit below 65536, a 66th does not
  EXPECT_EQ(Specs(list).size(), 65u);
  // The refused call changed nothing in the list, so an entry of 3 bytes can still use the space
  // left.
  EXPECT_EQ(AppendSpec("A", 'N', list), 0) << "a short entry still fits";
}

// The subdirectories setting is on here, but entries tagged 'N' are matched with it off:
// README.TXT selects at the top only, and DOC\README.TXT does not reach into DOC\X.
TEST_F(SelectionTest, ExplicitNamesNeverReachIntoSubdirectories) {
  ASSERT_EQ(AddFile("README.TXT", SpecKind::kName, Settings), 0x0A00);
  ASSERT_EQ(AddFile("doc\\readme.txt", SpecKind::kName, Settings), 0x0A00);
  EXPECT_NE(IsSelected("README.TXT", Settings), 0);
  EXPECT_EQ(IsSelected("SUB\\README.TXT", Settings), 0);
  EXPECT_NE(IsSelected("DOC\\README.TXT", Settings), 0);
  EXPECT_EQ(IsSelected("DOC\\X\\README.TXT", Settings), 0);
}

TEST_F(SelectionTest, WildcardsFollowTheSubdirectoriesSetting) {
  ASSERT_EQ(AddFile("*.*", SpecKind::kWildcard, Settings), 0x0A00);
  EXPECT_NE(IsSelected("A\\B\\C.D", Settings), 0);
  // The setting is read at each match, not stored with the entry, so the change affects an include
  // already in the list.
  Settings.subdirectories = 0;
  EXPECT_EQ(IsSelected("A\\B\\C.D", Settings), 0);
  EXPECT_NE(IsSelected("C.D", Settings), 0);
}

TEST_F(SelectionTest, ExcludesWinAndResultComesFromTheFirstInclude) {
  ASSERT_EQ(AddFile("*.*", SpecKind::kWildcard, Settings), 0x0A00);
  ASSERT_EQ(AddFile("DOC\\*.*", SpecKind::kWildcard, Settings), 0x0A00);
  ASSERT_EQ(ExcFile("*.BAK", SpecKind::kWildcard, Settings), 0x0B00);
  ASSERT_EQ(ExcFile("KEEP.ME", SpecKind::kName, Settings), 0x0B00);
  // "DOC\*.*" alone would give 4; the 1 shows that the search stops at the first include that
  // matches.
  EXPECT_EQ(IsSelected("DOC\\A.TXT", Settings), 1);  // "*.*" comes first
  EXPECT_EQ(IsSelected("OLD.BAK", Settings), 0);
  EXPECT_EQ(IsSelected("DOC\\OLD.BAK", Settings), 0);
  EXPECT_EQ(IsSelected("KEEP.ME", Settings), 0);
  // The exclude KEEP.ME is an explicit name and so holds at the top only, while the wildcard
  // "*.BAK" also excludes inside DOC.
  EXPECT_NE(IsSelected("SUB\\KEEP.ME", Settings), 0);
  EXPECT_EQ(Specs(Settings.excludeList), (std::vector<std::string>{"W*.BAK", "NKEEP.ME"}));
}

// The values 3 and -1 name no kind at all. An index file is a kind AddFile takes but ExcFile
// refuses. A refused call must leave both lists empty.
TEST_F(SelectionTest, ModesOutsideTheTablesAreRefused) {
  EXPECT_EQ(AddFile("A", static_cast<SpecKind>(3), Settings), 0x8A01);
  EXPECT_EQ(AddFile("A", static_cast<SpecKind>(-1), Settings), 0x8A01);
  EXPECT_EQ(ExcFile("A", SpecKind::kIndexFile, Settings), 0x8B01);
  EXPECT_EQ(Settings.includeList.used, 0);
  EXPECT_EQ(Settings.excludeList.used, 0);
}

struct CleanCase {
  const char* name;
  const char* line;
  const char* cleaned;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanIndexLineTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanIndexLineTest, Cleans) {
  std::string text = GetParam().line;
  CleanIndexLine(text);
  EXPECT_EQ(text, GetParam().cleaned);
}

// The search for the blank that ends the name starts at the second character, so one leading blank
// is forgiven and then removed. With two, the second ends the text at once and nothing is left. A
// line end alone counts as that one leading blank.
INSTANTIATE_TEST_SUITE_P(Lines, CleanIndexLineTest,
                         ::testing::Values(CleanCase{"LineFeed", "README.TXT\n", "README.TXT"},
                                           CleanCase{"CarriageReturn", "README.TXT\r\n", "README.TXT"},
                                           CleanCase{"OneLeadingSpace", " README.TXT\n", "README.TXT"},
                                           CleanCase{"TwoLeadingSpaces", "  README.TXT\n", ""},
                                           CleanCase{"LeadingTab", "\tREADME.TXT\n", "README.TXT"},
                                           CleanCase{"TextAfterName", "README.TXT  main text\n", "README.TXT"},
                                           CleanCase{"TabEndsName", "A.TXT\tB.TXT", "A.TXT"},
                                           CleanCase{"OnlyLineEnd", "\n", ""}, CleanCase{"Empty", "", ""},
                                           CleanCase{"NoLineEnd", "X", "X"}),
                         [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, IndexFileAddsNamesAndWildcards) {
  // The indented line has two leading blanks and so becomes an empty entry, seen below as a bare
  // "N". The line with '+' is reported and adds no entry. The last line counts although it has no
  // line end.
  files_.AddFile("NAMES.TXT",
                 "README.TXT  the main text\r\n"
                 " DOC\\*.TXT\n"
                 "  INDENTED.TXT\n"
                 "bad+name\n"
                 "LAST.TXT");
  ASSERT_EQ(AddFile("NAMES.TXT", SpecKind::kIndexFile, Settings), 0x0A00);
  EXPECT_EQ(Specs(Settings.includeList),
            (std::vector<std::string>{"NREADME.TXT", "WDOC\\*.TXT", "N", "NLAST.TXT"}));
  EXPECT_EQ(console_.Transcript(), "Processing IndeXfile 'NAMES.TXT'\n'bad+name' is not a file name\n");
}

TEST_F(SelectionTest, IndexFileUsesOnlyTheFirst79CharactersOfALine) {
  // 70 + 1 + 29 characters. The first 79 become the entry; the other 21 are read and dropped up to
  // the line end, or they would turn up as a name of their own.
  const std::string longName = std::string(70, 'D') + "\\" + std::string(29, 'F');  // 100 characters
  files_.AddFile("LONG.LST", longName + "\nNEXT.TXT\n");
  ASSERT_EQ(AddFile("LONG.LST", SpecKind::kIndexFile, Settings), 0x0A00);
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"N" + longName.substr(0, 79), "NNEXT.TXT"}));
}

// The name fills the buffer, so its line feed is still unread. The reader must take that one byte
// and no more, or it would lose the line "B".
TEST_F(SelectionTest, IndexFileLineOfExactly79CharactersKeepsTheNextLine) {
  const std::string name(79, 'N');
  files_.AddFile("EXACT.LST", name + "\nB\n");
  ASSERT_EQ(AddFile("EXACT.LST", SpecKind::kIndexFile, Settings), 0x0A00);
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"N" + name, "NB"}));
}

// The empty entry counts as a name found, hence no warning, but it selects nothing.
TEST_F(SelectionTest, BlankIndexLineCountsAsAnEmptyName) {
  files_.AddFile("BLANK.LST", "\n");
  ASSERT_EQ(AddFile("BLANK.LST", SpecKind::kIndexFile, Settings), 0x0A00);
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"N"}));
  EXPECT_EQ(console_.Transcript(), "");
  EXPECT_EQ(IsSelected("A.TXT", Settings), 0);
}

TEST_F(SelectionTest, IndexFileWithoutValidNamesWarnsButSucceeds) {
  files_.AddFile("NONE.LST", "a+b\n");
  files_.AddFile("EMPTY.LST", "");
  ASSERT_EQ(AddFile("NONE.LST", SpecKind::kIndexFile, Settings), 0x0A00);
  ASSERT_EQ(AddFile("EMPTY.LST", SpecKind::kIndexFile, Settings), 0x0A00);
  // NONE.LST warns twice, once for its line and once for the whole file; EMPTY.LST has no line to
  // report and warns once.
  EXPECT_EQ(console_.Transcript(),
            "Processing IndeXfile 'NONE.LST'\n'a+b' is not a file name\n"
            "IndeXfile 'NONE.LST' does not contain any valid file names\n"
            "IndeXfile 'EMPTY.LST' does not contain any valid file names\n");
  EXPECT_EQ(Settings.includeList.used, 0);
}

TEST_F(SelectionTest, MissingIndexFileIsReported) {
  EXPECT_EQ(AddFile("MISSING.LST", SpecKind::kIndexFile, Settings), 0x8A02);
  EXPECT_EQ(Settings.includeList.used, 0);
}

TEST_F(SelectionTest, LongNamesMatchAsTypedWhateverTheTag) {
  ASSERT_EQ(AddFile("*.TXT", SpecKind::kWildcard, Settings), 0x0A00);
  ASSERT_EQ(AddFile("Read Me", SpecKind::kName, Settings), 0x0A00);
  ASSERT_EQ(ExcFile("*.bak", SpecKind::kName, Settings), 0x0B00);  // tagged as a name, still a wildcard
  EXPECT_NE(IsSelected("A.TXT", Settings), 0);
  EXPECT_NE(IsSelected("a.txt", Settings), 0) << "8.3 names ignore case";
  // From here on the tags no longer matter: the entries are matched as host names, case included,
  // and wildcards are recognised in the text itself.
  Settings.longNames = true;
  EXPECT_NE(IsSelected("A.TXT", Settings), 0);
  EXPECT_EQ(IsSelected("a.txt", Settings), 0) << "host names do not";
  EXPECT_NE(IsSelected("Read Me", Settings), 0);
  EXPECT_EQ(IsSelected("OLD.TXT.bak", Settings), 0);
  // Here the star passes the first dot, unlike in the 8.3 rules, where "*.TXT" refuses "A.B.TXT".
  // A host name match always gives 1.
  EXPECT_EQ(IsSelected("OLD.bak.TXT", Settings), 1);
}

TEST_F(SelectionTest, HostIndexFileTakesWholeLines) {
  const std::string tooLong(4097, 'L');
  // The star after tooLong is what makes the line too long: the buffer is full after 4097
  // characters and the next byte is no line end, so the whole line is passed over. The literal
  // after \x9C is split because the b and e that follow would be read as hex digits. The length 10
  // keeps the NUL inside the string, where it ends the name at "cut".
  files_.AddFile("NAMES.LST",
                 "Read Me.txt\r\n"
                 "\n"
                 " leading blank\n"
                 "trailing blank \n"
                 "\xC3\x9C" "bersicht/*.md\n" +
                     tooLong + "*\n" + std::string("cut\0after\n", 10) + "last");
  ASSERT_EQ(AddHostIndexFile("NAMES.LST", Settings), 0x0A00);
  EXPECT_EQ(Specs(Settings.includeList),
            (std::vector<std::string>{"NRead Me.txt", "N leading blank", "Ntrailing blank ",
                                      "W\xC3\x9C" "bersicht\\*.md", "Ncut", "Nlast"}));
  EXPECT_EQ(console_.Transcript(), "");
}

TEST_F(SelectionTest, HostIndexFileWithoutNamesWarns) {
  // Both lines are empty once their line ends are cut, and here an empty line adds no entry,
  // unlike in an index file of 8.3 names.
  files_.AddFile("EMPTY.LST", "\n\r\n");
  ASSERT_EQ(AddHostIndexFile("EMPTY.LST", Settings), 0x0A00);
  EXPECT_EQ(Settings.includeList.used, 0);
  EXPECT_EQ(console_.Transcript(), "IndeXfile 'EMPTY.LST' does not contain any valid file names\n");
  EXPECT_EQ(AddHostIndexFile("MISSING.LST", Settings), 0x8A02);
}

}  // namespace
}  // namespace qkyt
