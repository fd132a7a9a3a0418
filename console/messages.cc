// Placeholder until this unit lands; replaced by its implementation.
#include "console/messages.h"
namespace qkyt {
std::uint8_t ColorNormal = 7, ColorHighlight = 7, ColorWarning = 7, ColorError = 7;
std::uint16_t StdoutRedirected = 0;
void ShowError(std::string_view) {}
void ShowWarning(std::string_view) {}
void ShowInfo(std::string_view) {}
void ShowInfoColor(std::string_view, std::uint8_t) {}
void ShowListLine(std::string_view) {}
void WriteConsoleText(std::string_view, std::uint8_t) {}
int ReadLine(std::string_view, std::string&, int) { return 0; }
}  // namespace qkyt
