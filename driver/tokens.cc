// The command-token parser and its keyword tables.
#include "driver/tokens.h"

#include <cstddef>

#include "runstate/settings.h"

namespace qkyt {

namespace {

// The key of a token is held in a work buffer of 127 characters; a longer
// key is no keyword.
constexpr std::size_t kKeyLimit = 127;

constexpr std::int16_t kNoMatch = -1;
// One required character outweighs all the optional ones a keyword in these tables can supply, so
// the number of required characters decides first.
constexpr int kMandatoryScore = 1024;
constexpr int kOptionalScore = 1;

constexpr bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsSmall(char c) { return c >= 'a' && c <= 'z'; }
constexpr char Capital(char c) { return IsSmall(c) ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The kKindNone row ends the table. ParseToken gives a row's position plus one as the index, so a
// row put in the middle renumbers those after it.
const KeywordEntry CommandTable[] = {
    {kKindWord, kCmdExtract, "eXtract"}, {kKindWord, kCmdPrint, "Print"}, {kKindWord, kCmdList, "List"},
    {kKindWord, kCmdListMore, "ListMore"}, {kKindWord, kCmdView, "View"}, {kKindWord, kCmdHelp, "Help"},
    {kKindWord, kCmdHelp, "?"},        {kKindWord, kCmdInfo, "INFO"}, {kKindWord, kCmdTest, "Test"},
    {kKindNone, 0, ""},
};

// Rows are compared only with tokens of their own kind, so +o finds Overwrite without meeting
// OutPath. A single u fits neither UsePath nor UseDevice, since the second capital is required
// too; up and ud do.
const KeywordEntry OptionTable[] = {
    {kKindSwitch, kOptUsePath, "UsePath"},          {kKindSwitch, kOptUseDevice, "UseDevice"},
    {kKindSwitch, kOptOverwrite, "Overwrite"},      {kKindSwitch, kOptSubdirectories, "Subdirectories"},
    {kKindAssignment, kOptIndexFile, "IndeXfile"},  {kKindAssignment, kOptMessageLevel, "MessageLevel"},
    {kKindAssignment, kOptOutPath, "OutPath"},      {kKindSwitch, kOptLongNames, "LongNames"},
    {kKindNone, 0, ""},
};

// LookupValue turns these into positions from 1, not into level values: Warnings is 2, while
// kLevelWarnings is 3.
const char* const MessageLevelValues[] = {"All", "Warnings", "Errors", "None", ""};

namespace {

// The score of input against keyword from these positions, or kNoMatch. A
// small letter may take a typed character only when the rest still
// matches, so "ln" finds the capital N of "LongNames" behind its small n.
int MatchFrom(std::string_view keyword, std::size_t pos, std::string_view input) {
  if (input.empty()) {
    for (; pos < keyword.size(); ++pos) {
      if (IsCapital(keyword[pos])) return kNoMatch;  // a capital was left out
    }
    return 0;
  }
  const char c = Capital(input.front());
  for (; pos < keyword.size(); ++pos) {
    const char k = keyword[pos];
    if (!IsSmall(k)) {
      // A capital or a non-letter must be typed here.
      if (k != c) return kNoMatch;
      const int rest = MatchFrom(keyword, pos + 1, input.substr(1));
      // Against ListMore, lm scores 1024 + 1024 = 2048; against List the m finds no place, so
      // there is no match.
      return rest == kNoMatch ? kNoMatch : rest + kMandatoryScore;
    }
    if (Capital(k) == c) {
      const int rest = MatchFrom(keyword, pos + 1, input.substr(1));
      if (rest != kNoMatch) return rest + kOptionalScore;
    }
  }
  return kNoMatch;  // the keyword ended first
}

}  // namespace

std::int16_t MatchKeyword(std::string_view keyword, std::string_view input) {
  // The cast keeps the score while a keyword has fewer than 32 required characters; 32 * 1024 no
  // longer fits in a signed 16-bit value.
  return static_cast<std::int16_t>(MatchFrom(keyword, 0, input));
}

std::uint16_t LookupValue(std::string_view value, const char* const* words) {
  int best = 0;
  std::uint16_t position = 0;
  for (std::uint16_t i = 0; words[i] != nullptr && words[i][0] != '\0'; ++i) {
    const int score = MatchKeyword(words[i], value);
    if (score > best) {
      best = score;
      position = static_cast<std::uint16_t>(i + 1);
    }
  }
  return position;
}

CommandToken& ParseToken(CommandToken& result, std::string_view token, const KeywordEntry* table,
                         FileNameCheck check) {
  result.kind = kKindNone;
  result.flag = 0;
  std::string_view key;
  // The sign is tested before the equals sign, so +a=b is a switch with the key a=b. An assignment
  // splits at its first equals sign, and its value may hold more.
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    result.kind = kKindSwitch;
    result.flag = token[0] == '+' ? 1 : 0;
    key = token.substr(1);
    result.value = key;
  } else if (const std::size_t eq = token.find('='); eq != std::string_view::npos) {
    result.kind = kKindAssignment;
    key = token.substr(0, eq);
    result.value = token.substr(eq + 1);
  } else {
    result.kind = kKindWord;
    key = token;
    result.value = token;
  }

  result.index = 0;
  result.code = 0;
  // A longer key skips the lookup, keeps index 0 and can still be taken as a file name below.
  if (key.size() <= kKeyLimit) {
    // An empty key scores 0 against "?", since MatchFrom counts only unused capitals as left out.
    // Asking for more than 0 keeps it from selecting Help.
    int best = 0;
    for (std::uint16_t row = 0; table[row].kind != kKindNone; ++row) {
      if (table[row].kind != result.kind) continue;
      const int score = MatchKeyword(table[row].keyword, key);
      if (score > best) {  // equal scores keep the earlier row
        best = score;
        result.index = static_cast<std::uint16_t>(row + 1);
        result.code = table[row].code;
      }
    }
  }

  // Keywords win: with CommandTable, list is the command even when a file has that name. An answer
  // of 1 from check means a name, 2 a wildcard.
  if (check != nullptr && result.index == 0 && result.kind != kKindAssignment) {
    const std::uint16_t name = check(key);
    if (name == 1 || name == 2) {
      if (result.kind == kKindSwitch) {
        const bool plus = result.flag == 1;
        result.kind = name == 1 ? (plus ? kKindPlusFileName : kKindMinusFileName)
                                : (plus ? kKindPlusWildcard : kKindMinusWildcard);
        result.value = key;
      } else {
        result.kind = name == 1 ? kKindFileName : kKindWildcard;
        result.value = token;
      }
      // The sign is now part of the kind.
      result.flag = 0;
      return result;
    }
  }

  if (result.index == 0) {
    // An unmatched switch loses its sign, an unmatched assignment its value.
    result.value = token;
    result.flag = 0;
  }
  return result;
}

CommandToken& ParseHostSpec(CommandToken& result, std::string_view token) {
  result = CommandToken{};
  const bool plus = !token.empty() && token[0] == '+';
  const bool minus = !token.empty() && token[0] == '-';
  // One sign is removed, so --a gives the name -a, and a lone - gives an empty one. An equals sign
  // has no meaning here.
  const std::string_view spec = plus || minus ? token.substr(1) : token;
  const bool wildcard = spec.find_first_of("*?") != std::string_view::npos;
  if (minus) {
    result.kind = wildcard ? kKindMinusWildcard : kKindMinusFileName;
  } else if (plus) {
    result.kind = wildcard ? kKindPlusWildcard : kKindPlusFileName;
  } else {
    result.kind = wildcard ? kKindWildcard : kKindFileName;
  }
  result.value = spec;
  return result;
}

}  // namespace qkyt
