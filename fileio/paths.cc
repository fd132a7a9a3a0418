// Placeholder until this unit lands; replaced by its implementation.
#include "fileio/paths.h"
namespace qkyt {
FileSpecParts SplitFileSpec(std::string_view) { return {}; }
std::uint16_t CheckFileName(std::string_view) { return 0; }
int SplitPath(std::string_view, std::string&, std::string&) { return 0; }
std::string DefaultExtension(std::string_view n, std::string_view) { return std::string(n); }
std::optional<std::string> ProgramPath() { return std::nullopt; }
}  // namespace qkyt
