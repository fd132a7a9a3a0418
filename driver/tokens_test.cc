#include "driver/tokens.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "fileio/paths.h"

namespace qkyt {
namespace {

struct ScoreCase {
  const char* keyword;
  const char* input;
  int score;
};

class MatchKeywordTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(MatchKeywordTest, Scores) {
  const ScoreCase& c = GetParam();
  EXPECT_EQ(MatchKeyword(c.keyword, c.input), c.score) << c.keyword << " vs '" << c.input << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Abbreviations, MatchKeywordTest,
    ::testing::Values(ScoreCase{"eXtract", "x", 1024}, ScoreCase{"eXtract", "X", 1024},
                      ScoreCase{"eXtract", "ext", 1026}, ScoreCase{"eXtract", "xa", 1025},
                      ScoreCase{"eXtract", "extract", 1030}, ScoreCase{"eXtract", "EXTRACT", 1030},
                      ScoreCase{"eXtract", "e", -1}, ScoreCase{"eXtract", "et", -1},
                      ScoreCase{"eXtract", "xx", -1}, ScoreCase{"eXtract", "extracts", -1},
                      ScoreCase{"List", "l", 1024}, ScoreCase{"ListMore", "l", -1},
                      ScoreCase{"List", "lm", -1}, ScoreCase{"ListMore", "lm", 2048},
                      ScoreCase{"ListMore", "listmore", 2054}, ScoreCase{"INFO", "INF", -1},
                      ScoreCase{"INFO", "info", 4096}, ScoreCase{"INFO", "Info", 4096},
                      ScoreCase{"INFO", "INFO", 4096}, ScoreCase{"?", "?", 1024},
                      ScoreCase{"?", "", 0}, ScoreCase{"Help", "", -1},
                      ScoreCase{"Help", "?", -1}, ScoreCase{"IndeXfile", "ix", 2048},
                      ScoreCase{"IndeXfile", "indexfile", 2055}, ScoreCase{"OutPath", "o", -1},
                      ScoreCase{"OutPath", "op", 2048}, ScoreCase{"MessageLevel", "ml", 2048}));

struct CommandCase {
  const char* token;
  std::uint16_t index;
  std::uint16_t code;
};

class CommandTokenTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTokenTest, FindsTheVerb) {
  const CommandCase& c = GetParam();
  CommandToken t;
  ParseToken(t, c.token, CommandTable, nullptr);
  EXPECT_EQ(t.index, c.index) << c.token;
  EXPECT_EQ(t.code, c.code) << c.token;
  EXPECT_EQ(t.value, c.token);
  EXPECT_EQ(t.kind, std::string(c.token).find('=') == std::string::npos ? kKindWord : kKindAssignment);
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, CommandTokenTest,
    ::testing::Values(CommandCase{"x", 1, 0x0104}, CommandCase{"p", 2, 0x0105}, CommandCase{"l", 3, 0x0102},
                      CommandCase{"lm", 4, 0x0109}, CommandCase{"v", 5, 0x0106}, CommandCase{"h", 6, 0x0107},
                      CommandCase{"HELP", 6, 0x0107}, CommandCase{"?", 7, 0x0107},
                      CommandCase{"info", 8, 0x010E}, CommandCase{"INF", 0, 0},
                      CommandCase{"t", 9, 0x0103}, CommandCase{"T", 9, 0x0103}, CommandCase{"tst", 9, 0x0103},
                      CommandCase{"test", 9, 0x0103}, CommandCase{"tests", 0, 0}, CommandCase{"est", 0, 0},
                      CommandCase{"foo", 0, 0}, CommandCase{"", 0, 0}, CommandCase{"x=1", 0, 0}));

// Every form a keyword accepts (its capitals with any choice of its small
// letters, in order, in either case) finds that keyword's command and no
// other: no two commands share an abbreviation.
TEST(CommandTable, EveryAbbreviationFindsItsOwnCommand) {
  int forms = 0;
  for (const KeywordEntry* row = CommandTable; row->kind != kKindNone; ++row) {
    const std::string keyword = row->keyword;
    std::vector<std::size_t> optional;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
      if (keyword[i] >= 'a' && keyword[i] <= 'z') optional.push_back(i);
    }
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
          for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        CommandToken t;
        ParseToken(t, typed, CommandTable, nullptr);
        EXPECT_EQ(t.code, row->code) << "'" << typed << "' is taken from " << keyword;
        ++forms;
      }
    }
  }
  EXPECT_GT(forms, 9 * 2);
}

TEST(ParseToken, SwitchesCarryTheirSign) {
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
  const char* token;
  std::uint8_t kind;
  std::uint16_t code;
  const char* value;
};

class OptionTokenTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTokenTest, Classifies) {
  const OptionCase& c = GetParam();
  CommandToken t;
  ParseToken(t, c.token, OptionTable, CheckFileName);
  EXPECT_EQ(t.kind, c.kind) << c.token;
  EXPECT_EQ(t.code, c.code) << c.token;
  EXPECT_EQ(t.index == 0, c.code == 0) << c.token;
  EXPECT_EQ(t.value, c.value) << c.token;
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionTokenTest,
    ::testing::Values(
        OptionCase{"op=C:\\OUT", kKindAssignment, 0x0209, "C:\\OUT"},
        OptionCase{"o=C:\\OUT", kKindAssignment, 0, "o=C:\\OUT"},
        OptionCase{"ml=e", kKindAssignment, 0x0208, "e"},
        OptionCase{"ix=a=b", kKindAssignment, 0x0206, "a=b"},
        OptionCase{"MessageLevel=", kKindAssignment, 0x0208, ""},
        OptionCase{"+OutPath=x", kKindSwitch, 0, "+OutPath=x"},
        OptionCase{"-readme.txt", kKindMinusFileName, 0, "readme.txt"},
        OptionCase{"-*.bak", kKindMinusWildcard, 0, "*.bak"},
        OptionCase{"+readme.txt", kKindPlusFileName, 0, "readme.txt"},
        OptionCase{"+DOC\\*.TXT", kKindPlusWildcard, 0, "DOC\\*.TXT"},
        OptionCase{"List", kKindFileName, 0, "List"},
        OptionCase{"x", kKindFileName, 0, "x"},
        OptionCase{"*.*", kKindWildcard, 0, "*.*"},
        OptionCase{"", kKindFileName, 0, ""},
        OptionCase{"a b", kKindWord, 0, "a b"},
        OptionCase{"+a b", kKindSwitch, 0, "+a b"},
        OptionCase{"foo=bar", kKindAssignment, 0, "foo=bar"}));

TEST(ParseToken, SwitchKeywordWinsOverFileName) {
  // 's' is a valid plain name but abbreviates Subdirectories.
  CommandToken t;
  ParseToken(t, "-s", OptionTable, CheckFileName);
  EXPECT_EQ(t.kind, kKindSwitch);
  EXPECT_EQ(t.code, 0x0207);
}

TEST(ParseToken, KeyLongerThanTheWorkBufferMatchesNothing) {
  const std::string keyword = "A" + std::string(200, 'a');
  const KeywordEntry table[] = {{kKindWord, 0x0101, keyword.c_str()}, {kKindNone, 0, ""}};
  CommandToken t;
  const std::string atLimit(127, 'a');
  ParseToken(t, atLimit, table, nullptr);
  EXPECT_EQ(t.code, 0x0101);
  const std::string overlong(128, 'a');
  ParseToken(t, overlong, table, nullptr);
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.value, overlong);
}

TEST(LookupValue, FindsMessageLevels) {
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
  const char* const tie[] = {"Xy", "Xy", ""};
  EXPECT_EQ(LookupValue("x", tie), 1);
}

}  // namespace
}  // namespace qkyt
