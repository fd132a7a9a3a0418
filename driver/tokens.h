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

// The codes of the option keywords (a command keyword's code is its
// CommandState).
constexpr std::uint16_t kOptUsePath = 0x0203;
constexpr std::uint16_t kOptUseDevice = 0x0204;
constexpr std::uint16_t kOptOverwrite = 0x0205;
constexpr std::uint16_t kOptIndexFile = 0x0206;
constexpr std::uint16_t kOptSubdirectories = 0x0207;
constexpr std::uint16_t kOptMessageLevel = 0x0208;
constexpr std::uint16_t kOptOutPath = 0x0209;
constexpr std::uint16_t kOptLongNames = 0x020A;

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
