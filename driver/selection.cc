// Placeholder until this unit lands; replaced by its implementation.
#include "driver/selection.h"
namespace qkyt {
int AppendSpec(std::string_view, char, SelectionList&) { return 1; }
std::optional<SpecEntry> FirstSpec(SelectionList&) { return std::nullopt; }
std::optional<SpecEntry> NextSpec(SelectionList&) { return std::nullopt; }
Status AddFile(std::string_view, int) { return 0x8A01; }
Status ExcFile(std::string_view, int) { return 0x8B01; }
int MatchList(std::string_view, SelectionList&) { return 0; }
int IsSelected(std::string_view) { return 0; }
int MatchName(std::string_view, std::string_view, int) { return 0; }
void CleanIndexLine(std::string&) {}
}  // namespace qkyt
