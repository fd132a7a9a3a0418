// Walking the subfiles of an open archive: one current subfile at a time,
// opened towards a file (mode 0), the viewer (1) or the printer (2), and
// closed (CRC checked, next header read) or skipped.
//
// SFclose reports an output that failed to write or to close as 0x8501
// ("I/O error"); an extracted file that did not receive every byte is
// removed, and so is one whose data run could not be read to its end
// (0x8701, 0x8702). A CRC mismatch notes damaged data: a file or the printer
// is asked Keep or DELETE (DELETE removes an extracted file, never what went
// to the printer), a viewed subfile gets "Bad CRC after expansion" after its
// last page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive.h"

namespace qkyt {

struct SubfileInfo {
  std::optional<std::string> name;   // display name; none when it cannot be built
  std::uint8_t method = 0;
  char type = 0;
  std::uint32_t storedBytes = 0;     // (dataBits + 7) / 8
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t time = 0;
  std::uint16_t maxLine = 0;
  const ByteList* extra = nullptr;
};

// The summary of the current subfile, or none after the end. Does not advance.
const SubfileInfo* SFnext(ArchiveHandle& handle);
Status SFopen(SubfileEntry*& out, ArchiveHandle& handle, int mode);
Status SFclose(SubfileEntry* entry);
Status SFskip(ArchiveHandle& handle);
Status SFend(SubfileEntry& entry);
// Releases an entry and all it owns; closes its output, or shows the rest of
// a viewer page. Clears the archive's current when it is this entry.
void FreeSubfileEntry(SubfileEntry* entry);
void FreeByteList(std::unique_ptr<ByteList>& list);

}  // namespace qkyt
