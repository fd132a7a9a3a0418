// Placeholder until this unit lands; replaced by its implementation.
#include "archive/header.h"
namespace qkyt {
int ReadHeaderRecord(ArchiveHandle&, std::vector<std::uint8_t>&) { return -1; }
Status ReadArchiveHeader(ArchiveHandle&) { return 0x8006; }
Status ReadSubfileHeader(ArchiveHandle&) { return 0x8406; }
}  // namespace qkyt
