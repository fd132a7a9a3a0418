// Placeholder until this unit lands; replaced by its implementation.
#include "console/progress.h"
namespace qkyt {
void OpenProgress(std::uint32_t) {}
void UpdateProgress(std::uint32_t) {}
void CloseProgress() {}
}  // namespace qkyt
