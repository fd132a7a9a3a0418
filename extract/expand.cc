// Placeholder until this unit lands; replaced by its implementation.
#include "extract/expand.h"
namespace qkyt {
int ExpandSubfile(SubfileEntry&) { return 0; }
int PutExpandedByte(std::uint8_t b, SubfileEntry&) { return b; }
bool OpenViewerPage(const std::string&) { return false; }
bool ViewerPageOpen() { return false; }
void CloseViewerPage() {}
}  // namespace qkyt
