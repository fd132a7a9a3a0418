// Placeholder until this unit lands; replaced by its implementation.
#include "driver/settings.h"
#include <cstdlib>
namespace qkyt {
RunSettings Settings;
std::uint16_t exitStatus = 0;
ArchiveHandle* currentArchive = nullptr;
Status InitSettings() { return 0; }
std::string FormatTime(std::uint32_t) { return {}; }
void EndProgram(std::uint16_t status) { std::exit(status & 0xFF); }
}  // namespace qkyt
