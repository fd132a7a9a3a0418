// Placeholder until this unit lands; replaced by its implementation.
#include "extract/output.h"
namespace qkyt {
const std::array<char, 128> NameCharMap{};
std::optional<std::string> BuildSubfilePath(const SubfileName*, NameForm) { return std::nullopt; }
void CopyNameComponent(std::string&, const std::string&, std::size_t&) {}
Status CreateOutputFile(SubfileEntry&) { return 0x840B; }
}  // namespace qkyt
