// Placeholder until this unit lands; replaced by its implementation.
#include "archive/status.h"
namespace qkyt {
std::string StatusText(Status) { return {}; }
int WriteErrorRoutine() { return -1; }
}  // namespace qkyt
