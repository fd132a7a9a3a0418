// Placeholder until this unit lands; replaced by its implementation.
#include "driver/run.h"
namespace qkyt {
std::string BannerText() { return {}; }
std::uint16_t RunArchive(int, char**) { return 0; }
}  // namespace qkyt
