/*
 * Checks the matcher through a table of specification and name pairs, each handed to
 * HostNameMatches with its subdirectories setting and compared with the expected answer. Matching
 * inside a single element is exercised only by way of whole paths. A separate test covers the
 * wildcard check that decides whether subdirectories has any effect. The functions keep no state,
 * so the order of the rows doesn't matter.
 */
#include "driver/host_match.h"

#include <gtest/gtest.h>

#include <string>

namespace qkyt {
namespace {

// The subdirectories value counts only for a specification with a wildcard:
// ExactNameStaysInItsDirectory sets it and still expects no match.
struct HostCase {
  const char* label;
  const char* spec;
  const char* name;
  bool subdirectories;
  bool matches;
};

// Lets GoogleTest describe a row by its label; the specifications hold bytes that would be hard to
// read in a report.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.label; }

class HostNameMatchTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNameMatchTest, Matches) {
  const HostCase& c = GetParam();
  EXPECT_EQ(HostNameMatches(c.spec, c.name, c.subdirectories), c.matches)
      << "'" << c.spec << "' vs '" << c.name << "' subdirectories " << c.subdirectories;
}

// In StarBacktracks the second star grows over "XaY" before 'b' fits. In StarNeverSplitsACharacter
// the star takes both bytes of the character at once, so the lone \xA9 in the pattern finds
// nothing. \xE9 announces three bytes but only two are left, so each '?' takes one. The literals
// are split after \x9C and \x9F because the following 'b' or 'e' is a hex digit and would extend
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, HostNameMatchTest,
    ::testing::Values(
        HostCase{"ExactUtf8", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt", true, true},
        HostCase{"CaseCounts", "Read Me.txt", "read me.txt", true, false},
        HostCase{"BlanksAndPunctuation", "a+b,c;d=e[1].txt", "a+b,c;d=e[1].txt", true, true},
        HostCase{"BracketsAreNoClass", "e[1].txt", "e1.txt", true, false},
        HostCase{"StarFindsTheLastDot", "*.md", "notes.v2.md", false, true},
        HostCase{"StarBacktracks", "*a*b", "aXaYb", false, true},
        HostCase{"StarNeedsTheTail", "*.md", "notes.md.txt", false, false},
        HostCase{"StarMatchesNothing", "notes*", "notes", false, true},
        HostCase{"QuestionIsOneUtf8Character", "caf?.txt", "caf\xC3\xA9.txt", false, true},
        HostCase{"QuestionIsNotTwoBytesOfOne", "caf??.txt", "caf\xC3\xA9.txt", false, false},
        HostCase{"QuestionTakesFourByteCharacter", "?", "\xF0\x9F\x98\x80", false, true},
        HostCase{"QuestionTakesAnInvalidByteAlone", "??", "\xE9x", false, true},
        HostCase{"StarNeverSplitsACharacter", "*\xA9.md", "\xC3\xA9.md", false, false},
        HostCase{"DotIsLiteral", "README.*", "README", false, false},
        HostCase{"TrailingDotIsLiteral", "README.", "README", false, false},
        HostCase{"AllMatchesNoDot", "*.*", "LICENSE", false, true},
        HostCase{"AllStaysAtTopWithoutSubdirectories", "*.*", "doc\\a", false, false},
        HostCase{"AllReachesEveryDirectory", "*.*", "doc\\sub\\a", true, true},
        HostCase{"WildcardReachesSubdirectories", "*.md", "Source Code\\x.md", true, true},
        HostCase{"WildcardStaysWithoutSubdirectories", "*.md", "Source Code\\x.md", false, false},
        HostCase{"DirectoryWildcard", "\xC3\x9C" "bersicht\\*", "\xC3\x9C" "bersicht\\Gr\xC3\xB6\xC3\x9F" "e.md", false, true},
        HostCase{"DirectoryWildcardBelow", "docs\\*", "docs\\a\\b.txt", true, true},
        HostCase{"DirectoryWildcardOtherDirectory", "docs\\*", "docs2\\b.txt", true, false},
        HostCase{"DirectoryCaseCounts", "Docs\\*", "docs\\b.txt", true, false},
        HostCase{"WildcardInDirectory", "*\\x.md", "Source Code\\x.md", false, true},
        HostCase{"StarNeverCrossesSeparator", "S*x.md", "Source Code\\x.md", true, false},
        HostCase{"ExactNameStaysInItsDirectory", "x.md", "Source Code\\x.md", true, false},
        HostCase{"ExactPath", "Source Code\\x.md", "Source Code\\x.md", true, true},
        HostCase{"ExactNameIsNoDirectory", "Source Code", "Source Code\\x.md", true, false},
        HostCase{"DotAndEmptyElementsPassedOver", ".\\Source Code\\\\x.md\\", "Source Code\\x.md", false, true},
        HostCase{"LeadingSeparatorPassedOver", "\\x.md", "x.md", false, true},
        HostCase{"EmptySpecNamesNothing", "", "x", true, false},
        HostCase{"OnlySeparatorsNameNothing", "\\.\\", "x", true, false}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.label); });

// The whole path is searched, not just its last element. Brackets and '+' are ordinary characters,
// so a name holding them still selects exactly one file.
TEST(HostWildcard, StarOrQuestionMark) {
  EXPECT_TRUE(IsHostWildcard("a*"));
  EXPECT_TRUE(IsHostWildcard("docs\\?"));
  EXPECT_FALSE(IsHostWildcard("a+b[1].txt"));
}

}  // namespace
}  // namespace qkyt
