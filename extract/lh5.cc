// Placeholder until this unit lands; replaced by its implementation.
#include "extract/lh5.h"
namespace qkyt {
int Lh5Expand(SubfileEntry&) { return 1; }
}  // namespace qkyt
