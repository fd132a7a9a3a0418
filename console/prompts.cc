// Placeholder until this unit lands; replaced by its implementation.
#include "console/prompts.h"
namespace qkyt {
volatile std::uint16_t BreakPending = 0;
std::uint16_t SavedBreakState = 0;
int AskOption(std::string_view) { return 0; }
Status StartConsole() { return 0x0800; }
int OnBreak() { return 1; }
void RestoreBreakState() {}
void AbnormalExit() {}
}  // namespace qkyt
