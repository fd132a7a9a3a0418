// Placeholder until this unit lands; replaced by its implementation.
#include "tools/lh5_encoder.h"
namespace qkyt::tools {
std::vector<std::uint8_t> Lh5Compress(const std::vector<std::uint8_t>&) { return {}; }
}  // namespace qkyt::tools
