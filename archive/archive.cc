// Placeholder until this unit lands; replaced by its implementation.
#include "archive/archive.h"
namespace qkyt {
Status Kopen(ArchiveHandle*& out, const std::string&, char) { out = nullptr; return 0x800B; }
Status Kclose(ArchiveHandle* h) { if (!h) return 0x8102; FreeArchiveHandle(h); return 0x0100; }
ArchiveHandle* NewArchiveHandle() { return new ArchiveHandle; }
void FreeArchiveHandle(ArchiveHandle* h) { delete h; }
Status LocateArchive(ArchiveHandle&) { return 0x800B; }
int NextSymbol(BitSource&) { return -1; }
}  // namespace qkyt
