// Placeholder until this unit lands; replaced by its implementation.
#include "extract/subfile.h"
namespace qkyt {
const SubfileInfo* SFnext(ArchiveHandle&) { return nullptr; }
Status SFopen(SubfileEntry*& out, ArchiveHandle&, int) { out = nullptr; return 0x0401; }
Status SFclose(SubfileEntry*) { return 0x0500; }
Status SFskip(ArchiveHandle&) { return 0x0600; }
Status SFend(SubfileEntry&) { return 0x0700; }
void FreeSubfileEntry(SubfileEntry*) {}
void FreeByteList(std::unique_ptr<ByteList>& l) { l.reset(); }
}  // namespace qkyt
