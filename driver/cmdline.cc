// Placeholder until this unit lands; replaced by its implementation.
#include "driver/cmdline.h"
#include <cstdlib>
namespace qkyt {
const char* const UsageText = "";
const char* const MenuText = "";
Status GetCmds(const std::vector<std::string>&) { return 0x8801; }
void ShowUsage() { std::exit(0); }
StreamPtr OpenScript(std::string_view) { return nullptr; }
}  // namespace qkyt
