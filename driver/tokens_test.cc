/*
 * Checks how command text is recognised: the score a keyword gives an abbreviation, the kind,
 * index, code, flag and value ParseToken derives from a token, and the results of LookupValue and
 * ParseHostSpec. The later results rest on the scores, since the best-scoring table row or value
 * word is the one found. Parameterised suites pair a case struct with one test body, so a new case
 * is one more entry in a list. The command tests pass no name check and the option tests pass
 * CheckFileName, which changes what an unmatched word becomes.
 */
#include "driver/tokens.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "fileio/paths.h"

namespace qkyt {
namespace {

struct ScoreCase {
  // Becomes the last part of the test's name through the generator lambda, so it must be unique
  // within its list and hold only letters and digits.
  const char* name;
  const char* keyword;
  const char* input;
  // 1024 for each capital or symbol matched plus 1 for each small letter matched, or -1 when the
  // input does not fit: "ext" against "eXtract" is 1 + 1024 + 1 = 1026.
  int score;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name on a
// failure instead of the struct's raw bytes, so it must stay in the same namespace as the struct.
void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class MatchKeywordTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(MatchKeywordTest, Scores) {
  const ScoreCase& c = GetParam();
  EXPECT_EQ(MatchKeyword(c.keyword, c.input), c.score) << c.keyword << " vs '" << c.input << "'";
}

// Small letters may be left out but not reordered, and no capital may be missing. "xa" takes X,
// passes over t and r and takes a, giving 1025; "et" fails because X is skipped. "lnn" against
// "LongNames" spends its first n on the small letter and its second on the capital: 2048 + 1 =
// 2049.
INSTANTIATE_TEST_SUITE_P(
    Abbreviations, MatchKeywordTest,
    ::testing::Values(ScoreCase{"CapitalLetter", "eXtract", "x", 1024},
                      ScoreCase{"CapitalLetterUpperCase", "eXtract", "X", 1024},
                      ScoreCase{"Prefix", "eXtract", "ext", 1026},
                      ScoreCase{"CapitalThenLetter", "eXtract", "xa", 1025},
                      ScoreCase{"Whole", "eXtract", "extract", 1030},
                      ScoreCase{"WholeUpperCase", "eXtract", "EXTRACT", 1030},
                      ScoreCase{"PrefixShorterThanCapitals", "eXtract", "e", -1},
                      ScoreCase{"SkipsALetter", "eXtract", "et", -1},
                      ScoreCase{"CapitalTwice", "eXtract", "xx", -1},
                      ScoreCase{"LongerThanKeyword", "eXtract", "extracts", -1},
                      ScoreCase{"OneCapital", "List", "l", 1024},
                      ScoreCase{"MissingSecondCapital", "ListMore", "l", -1},
                      ScoreCase{"ExtraCapital", "List", "lm", -1},
                      ScoreCase{"TwoCapitals", "ListMore", "lm", 2048},
                      ScoreCase{"WholeTwoCapitals", "ListMore", "listmore", 2054},
                      ScoreCase{"AllCapitalsPrefix", "INFO", "INF", -1},
                      ScoreCase{"AllCapitalsLowerCase", "INFO", "info", 4096},
                      ScoreCase{"AllCapitalsMixedCase", "INFO", "Info", 4096},
                      ScoreCase{"AllCapitalsExact", "INFO", "INFO", 4096},
                      ScoreCase{"Symbol", "?", "?", 1024},
                      ScoreCase{"SymbolEmptyInput", "?", "", 0},
                      ScoreCase{"EmptyInput", "Help", "", -1},
                      ScoreCase{"OtherSymbol", "Help", "?", -1},
                      ScoreCase{"CapitalsInside", "IndeXfile", "ix", 2048},
                      ScoreCase{"WholeCapitalsInside", "IndeXfile", "indexfile", 2055},
                      ScoreCase{"FirstCapitalOnly", "OutPath", "o", -1},
                      ScoreCase{"OutPathCapitals", "OutPath", "op", 2048},
                      ScoreCase{"MessageLevelCapitals", "MessageLevel", "ml", 2048},
                      // A small letter that equals a later capital leaves it to the capital.
                      ScoreCase{"SmallLetterBeforeItsCapital", "LongNames", "ln", 2048},
                      ScoreCase{"SmallLetterTakenThenCapital", "LongNames", "lon", 2049},
                      ScoreCase{"PrefixThroughSecondCapital", "LongNames", "longn", 2051},
                      ScoreCase{"WholeLongNames", "LongNames", "longnames", 2055},
                      ScoreCase{"SecondCapitalMissing", "LongNames", "l", -1},
                      ScoreCase{"SmallAndCapitalBoth", "LongNames", "lnn", 2049},
                      ScoreCase{"LongNamesWrongLetter", "LongNames", "lnx", -1}),
    [](const ::testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

struct CommandCase {
  const char* name;
  const char* token;
  // Position of the matching row counted from 1; 0 means that no row matched.
  std::uint16_t index;
  std::uint16_t code;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTokenTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTokenTest, FindsTheVerb) {
  const CommandCase& c = GetParam();
  CommandToken t;
  // With no name check an unmatched word such as "foo" stays a kKindWord and cannot turn into a
  // file name.
  ParseToken(t, c.token, CommandTable, nullptr);
  EXPECT_EQ(t.index, c.index) << c.token;
  EXPECT_EQ(t.code, c.code) << c.token;
  EXPECT_EQ(t.value, c.token);
  EXPECT_EQ(t.kind, std::string(c.token).find('=') == std::string::npos ? kKindWord : kKindAssignment);
}

// Help and "?" are separate rows, 6 and 7, that share one code. "x=1" finds nothing although "x"
// alone finds row 1: a word keyword is not reached through an assignment.
INSTANTIATE_TEST_SUITE_P(
    Verbs, CommandTokenTest,
    ::testing::Values(CommandCase{"Extract", "x", 1, 0x0104}, CommandCase{"Print", "p", 2, 0x0105},
                      CommandCase{"List", "l", 3, 0x0102}, CommandCase{"ListMore", "lm", 4, 0x0109},
                      CommandCase{"View", "v", 5, 0x0106}, CommandCase{"Help", "h", 6, 0x0107},
                      CommandCase{"HelpUpperCase", "HELP", 6, 0x0107}, CommandCase{"QuestionMark", "?", 7, 0x0107},
                      CommandCase{"Info", "info", 8, 0x010E}, CommandCase{"InfoTooShort", "INF", 0, 0},
                      CommandCase{"Test", "t", 9, 0x0103}, CommandCase{"TestUpperCase", "T", 9, 0x0103},
                      CommandCase{"TestSkippingE", "tst", 9, 0x0103}, CommandCase{"TestInFull", "test", 9, 0x0103},
                      CommandCase{"TestTooLong", "tests", 0, 0}, CommandCase{"TestWithoutT", "est", 0, 0},
                      CommandCase{"Unknown", "foo", 0, 0}, CommandCase{"Empty", "", 0, 0},
                      CommandCase{"Assignment", "x=1", 0, 0}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Every form a keyword accepts (its capitals with any choice of its small
// letters, in order, in either case) finds that keyword's command and no
// other: no two commands share an abbreviation.
TEST(CommandTable, EveryAbbreviationFindsItsOwnCommand) {
  int forms = 0;
  // The table carries no count; the row of kind kKindNone ends it.
  for (const KeywordEntry* row = CommandTable; row->kind != kKindNone; ++row) {
    const std::string keyword = row->keyword;
    // Positions of the small letters, the ones a user may leave out; capitals and symbols go into
    // every form.
    std::vector<std::size_t> optional;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
      if (keyword[i] >= 'a' && keyword[i] <= 'z') optional.push_back(i);
    }
    // Each bit of pick keeps or drops one small letter. For "List" the optional letters are i, s
    // and t, so pick 5 (binary 101) keeps i and t and builds "Lit". A keyword without small
    // letters still gets one round, with pick 0.
    for (unsigned pick = 0; pick < (1u << optional.size()); ++pick) {
      std::string form;
      for (std::size_t i = 0, o = 0; i < keyword.size(); ++i) {
        const bool small = o < optional.size() && optional[o] == i;
        if (!small || (pick >> o & 1) != 0) form += keyword[i];
        if (small) ++o;
      }
      for (const bool lower : {false, true}) {
        std::string typed = form;
        if (lower) {
          // std::tolower is defined only for unsigned char values and EOF, hence the cast before
          // the call.
          for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // A fresh token for each form: a form that matches nothing leaves code 0 and fails, rather
        // than passing on the code of the form before it.
        CommandToken t;
        ParseToken(t, typed, CommandTable, nullptr);
        EXPECT_EQ(t.code, row->code) << "'" << typed << "' is taken from " << keyword;
        ++forms;
      }
    }
  }
  // Keeps the loops from passing without testing much: nine rows tried only in their barest form,
  // in two cases each, would give 18.
  EXPECT_GT(forms, 9 * 2);
}

TEST(ParseToken, SwitchesCarryTheirSign) {
  // One token serves all three parses, so the flag going from 1 to 0 also shows that each call
  // overwrites the previous result.
  CommandToken t;
  ParseToken(t, "+o", OptionTable, CheckFileName);
  EXPECT_EQ(t.kind, kKindSwitch);
  EXPECT_EQ(t.index, 3);
  EXPECT_EQ(t.code, 0x0205);
  EXPECT_EQ(t.flag, 1);
  ParseToken(t, "-O", OptionTable, CheckFileName);
  EXPECT_EQ(t.kind, kKindSwitch);
  EXPECT_EQ(t.code, 0x0205);
  EXPECT_EQ(t.flag, 0);
  ParseToken(t, "-subdirectories", OptionTable, CheckFileName);
  EXPECT_EQ(t.code, 0x0207);
  EXPECT_EQ(t.flag, 0);
}

struct OptionCase {
  const char* name;
  const char* token;
  std::uint8_t kind;
  std::uint16_t code;
  // The text after the first '=' for a matched assignment, and the text without its sign for a
  // matched switch or a signed file name or wildcard. Otherwise the whole token, sign and key
  // included.
  const char* value;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OptionTokenTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTokenTest, Classifies) {
  const OptionCase& c = GetParam();
  CommandToken t;
  ParseToken(t, c.token, OptionTable, CheckFileName);
  EXPECT_EQ(t.kind, c.kind) << c.token;
  EXPECT_EQ(t.code, c.code) << c.token;
  // Index and code must agree on whether a keyword was found: both zero or both set.
  EXPECT_EQ(t.index == 0, c.code == 0) << c.token;
  EXPECT_EQ(t.value, c.value) << c.token;
}

// "+l" becomes a file name because LongNames also needs its N, while "+ln" is a switch. "ix=a=b"
// splits at the first '=' only. A blank makes a name invalid, so "a b" stays a word and "+a b" a
// switch without a code.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionTokenTest,
    ::testing::Values(
        OptionCase{"OutPath", "op=C:\\OUT", kKindAssignment, 0x0209, "C:\\OUT"},
        OptionCase{"OutPathTooShort", "o=C:\\OUT", kKindAssignment, 0, "o=C:\\OUT"},
        OptionCase{"MessageLevel", "ml=e", kKindAssignment, 0x0208, "e"},
        OptionCase{"ValueWithEquals", "ix=a=b", kKindAssignment, 0x0206, "a=b"},
        OptionCase{"EmptyValue", "MessageLevel=", kKindAssignment, 0x0208, ""},
        OptionCase{"SignedAssignment", "+OutPath=x", kKindSwitch, 0, "+OutPath=x"},
        OptionCase{"LongNamesShort", "+ln", kKindSwitch, 0x020A, "ln"},
        OptionCase{"LongNamesOff", "-LongNames", kKindSwitch, 0x020A, "LongNames"},
        OptionCase{"LetterLIsAFileName", "+l", kKindPlusFileName, 0, "l"},
        OptionCase{"MinusFileName", "-readme.txt", kKindMinusFileName, 0, "readme.txt"},
        OptionCase{"MinusWildcard", "-*.bak", kKindMinusWildcard, 0, "*.bak"},
        OptionCase{"PlusFileName", "+readme.txt", kKindPlusFileName, 0, "readme.txt"},
        OptionCase{"PlusWildcardInDirectory", "+DOC\\*.TXT", kKindPlusWildcard, 0, "DOC\\*.TXT"},
        OptionCase{"CommandWordIsFileName", "List", kKindFileName, 0, "List"},
        OptionCase{"OneLetterFileName", "x", kKindFileName, 0, "x"},
        OptionCase{"Wildcard", "*.*", kKindWildcard, 0, "*.*"},
        OptionCase{"Empty", "", kKindFileName, 0, ""},
        OptionCase{"InvalidName", "a b", kKindWord, 0, "a b"},
        OptionCase{"SignedInvalidName", "+a b", kKindSwitch, 0, "+a b"},
        OptionCase{"UnknownAssignment", "foo=bar", kKindAssignment, 0, "foo=bar"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(ParseToken, SwitchKeywordWinsOverFileName) {
  // 's' is a valid plain name but abbreviates Subdirectories.
  CommandToken t;
  // The keyword match comes before the name check; otherwise this would be kKindMinusFileName with
  // the value "s".
  ParseToken(t, "-s", OptionTable, CheckFileName);
  EXPECT_EQ(t.kind, kKindSwitch);
  EXPECT_EQ(t.code, 0x0207);
}

TEST(ParseToken, KeyLongerThanTheWorkBufferMatchesNothing) {
  // At 201 characters the keyword is longer than both inputs, so the 128-character one can fail
  // only on the limit for the key, not by outrunning the keyword.
  const std::string keyword = "A" + std::string(200, 'a');
  const KeywordEntry table[] = {{kKindWord, 0x0101, keyword.c_str()}, {kKindNone, 0, ""}};
  CommandToken t;
  // 127 characters is the longest key that is still matched.
  const std::string atLimit(127, 'a');
  ParseToken(t, atLimit, table, nullptr);
  EXPECT_EQ(t.code, 0x0101);
  const std::string overlong(128, 'a');
  // The token still holds code 0x0101 from the parse before, so the zeros below show that a failed
  // match clears it.
  ParseToken(t, overlong, table, nullptr);
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.value, overlong);
}

TEST(LookupValue, FindsMessageLevels) {
  // The result is the word's position counted from 1, leaving 0 free to mean no match.
  EXPECT_EQ(LookupValue("a", MessageLevelValues), 1);
  EXPECT_EQ(LookupValue("warnings", MessageLevelValues), 2);
  EXPECT_EQ(LookupValue("e", MessageLevelValues), 3);
  EXPECT_EQ(LookupValue("N", MessageLevelValues), 4);
  EXPECT_EQ(LookupValue("x", MessageLevelValues), 0);
  EXPECT_EQ(LookupValue("", MessageLevelValues), 0);
  EXPECT_EQ(LookupValue("alls", MessageLevelValues), 0);
}

TEST(LookupValue, HigherScoreWinsAndTiesKeepTheFirst) {
  const char* const words[] = {"Ab", "ABc", "AB", ""};
  EXPECT_EQ(LookupValue("ab", words), 2);  // 2048 beats the 1025 of "Ab"; "AB" ties and loses
  // Both words score 1024 for "x"; a later word must score strictly higher to replace an earlier
  // one.
  const char* const tie[] = {"Xy", "Xy", ""};
  EXPECT_EQ(LookupValue("x", tie), 1);
}


struct HostSpecCase {
  const char* name;
  const char* token;
  std::uint8_t kind;
  const char* value;
};

void PrintTo(const HostSpecCase& c, std::ostream* os) { *os << c.name; }

class HostSpecTokenTest : public ::testing::TestWithParam<HostSpecCase> {};

TEST_P(HostSpecTokenTest, Classifies) {
  const HostSpecCase& c = GetParam();
  CommandToken t;
  t.code = 0x0205;  // left from an earlier token
  // Takes neither a keyword table nor a name check, so a host name cannot be mistaken for a switch
  // or an assignment.
  ParseHostSpec(t, c.token);
  EXPECT_EQ(t.kind, c.kind) << c.token;
  EXPECT_EQ(t.value, c.value) << c.token;
  EXPECT_EQ(t.code, 0) << c.token;
}

// "k=v.txt" stays a file name, and blanks and UTF-8 bytes are accepted. Some literals are split
// after a hex escape because the escape takes in every hex digit that follows: unsplit, the b of
// "bersicht" or the e of "e.md" would become part of it.
INSTANTIATE_TEST_SUITE_P(
    HostNames, HostSpecTokenTest,
    ::testing::Values(HostSpecCase{"Name", "caf\xC3\xA9.txt", kKindFileName, "caf\xC3\xA9.txt"},
                      HostSpecCase{"NameWithEquals", "k=v.txt", kKindFileName, "k=v.txt"},
                      HostSpecCase{"Wildcard", "\xC3\x9C" "bersicht\\*", kKindWildcard, "\xC3\x9C" "bersicht\\*"},
                      HostSpecCase{"QuestionMark", "a b?", kKindWildcard, "a b?"},
                      HostSpecCase{"PlusName", "+Read Me.txt", kKindPlusFileName, "Read Me.txt"},
                      HostSpecCase{"PlusWildcard", "+*.md", kKindPlusWildcard, "*.md"},
                      HostSpecCase{"MinusName", "-Gr\xC3\xB6\xC3\x9F" "e.md", kKindMinusFileName, "Gr\xC3\xB6\xC3\x9F" "e.md"},
                      HostSpecCase{"MinusWildcard", "-*.bak", kKindMinusWildcard, "*.bak"}),
    [](const ::testing::TestParamInfo<HostSpecCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qkyt
