// Placeholder until this unit lands; replaced by its implementation.
#include "platform/system.h"
#include <cstdlib>
namespace qkyt::platform {
std::optional<std::string> ProgramPath() { return std::nullopt; }
std::vector<std::string> DosArguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }
DosVersion GetDosVersion() { return {6, 22}; }
void InstallBreakSignal(void (*)()) {}
void ServiceBreaks() {}
std::uint32_t Now() { return 0; }
LocalTime ToLocalTime(std::uint32_t) { return {}; }
void QuickExit(int code) { std::_Exit(code); }
}  // namespace qkyt::platform
