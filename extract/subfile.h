// Walking the subfiles of an open archive: one current subfile at a time,
// opened towards a file, the viewer or the printer (OpenTarget), and closed
// (CRC checked, next header read) or skipped.
//
// SFclose reports an output that failed to write or to close as
// kSFcloseIoError; an extracted file that did not receive every byte is
// removed, and so is one whose data run could not be read to its end
// (kSFendSeekError, kSFendIoError). A CRC mismatch notes damaged data: for
// a file or the printer the caller's questions decide Keep or DELETE
// (DELETE removes an extracted file, never what went to the printer), a
// viewed subfile gets "Bad CRC after expansion" after its last page.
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
// Where SFopen sends the expanded bytes; the values are the mode numbers
// the routine has always taken (any other gives kSFopenBadRedirection).
enum class OpenTarget : int { kFile = 0, kViewer = 1, kPrinter = 2 };
Status SFopen(SubfileEntry*& out, ArchiveHandle& handle, OpenTarget target);
Status SFclose(SubfileEntry* entry);
Status SFskip(ArchiveHandle& handle);
Status SFend(SubfileEntry& entry);
// Releases an entry and all it owns; closes its output, or shows the rest of
// a viewer page. Clears the archive's current when it is this entry.
// SFopen makes it the entry's release routine.
void FreeSubfileEntry(SubfileEntry* entry);

}  // namespace qkyt
