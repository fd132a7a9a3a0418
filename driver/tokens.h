// The command-token parser: switches (+/-key), assignments (key=value),
// words, file names and wildcards, and keyword abbreviation by capitals.
#pragma once

#include <cstdint>
#include <string_view>

namespace qkyt {

enum TokenKind : std::uint8_t {
  kKindNone = 0,
  kKindSwitch = 2,
  kKindWord = 3,
  kKindAssignment = 4,
  kKindFileName = 5,
  kKindWildcard = 6,
  kKindPlusFileName = 7,
  kKindMinusFileName = 8,
  kKindPlusWildcard = 9,
  kKindMinusWildcard = 10,
};

struct KeywordEntry {
  std::uint8_t kind;
  std::uint16_t code;
  const char* keyword;
};

struct CommandToken {
  std::uint8_t kind = kKindNone;
  std::uint16_t index = 0;
  std::uint16_t code = 0;
  std::uint16_t flag = 0;        // a matched switch's on/off value
  std::string_view value;        // refers into the caller's token text
};

using FileNameCheck = std::uint16_t (*)(std::string_view);

extern const KeywordEntry CommandTable[];
extern const KeywordEntry OptionTable[];
extern const char* const MessageLevelValues[];

CommandToken& ParseToken(CommandToken& result, std::string_view token, const KeywordEntry* table,
                         FileNameCheck check);
// A token taken as a file specification of host names, whatever bytes it
// holds: a leading '+' includes and '-' excludes what follows, anything
// else includes the whole token; a wildcard when the specification holds
// '*' or '?'.
CommandToken& ParseHostSpec(CommandToken& result, std::string_view token);
std::int16_t MatchKeyword(std::string_view keyword, std::string_view input);
std::uint16_t LookupValue(std::string_view value, const char* const* words);

}  // namespace qkyt
