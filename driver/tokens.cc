// Placeholder until this unit lands; replaced by its implementation.
#include "driver/tokens.h"
namespace qkyt {
const KeywordEntry CommandTable[] = {{0, 0, ""}};
const KeywordEntry OptionTable[] = {{0, 0, ""}};
const char* const MessageLevelValues[] = {""};
CommandToken& ParseToken(CommandToken& r, std::string_view, const KeywordEntry*, FileNameCheck) { return r; }
std::int16_t MatchKeyword(std::string_view, std::string_view) { return -1; }
std::uint16_t LookupValue(std::string_view, const char* const*) { return 0; }
}  // namespace qkyt
