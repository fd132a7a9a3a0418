// Placeholder until this unit lands; replaced by its implementation.
#include "archive/info.h"
namespace qkyt {
void ShowArchiveInfo(std::string_view, const ArchiveHandle&) {}
std::string VersionText(std::uint16_t, std::uint16_t) { return {}; }
std::string HostOsName() { return "MS-DOS"; }
std::string HostOsVersion() { return "6.22"; }
}  // namespace qkyt
