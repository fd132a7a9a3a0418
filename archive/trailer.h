// What follows the end record. Copies and transfers pad a file with NUL or
// 0x1A bytes, and the reader passes over bytes that are no symbol of the
// table (line breaks among them); any other byte after the end record is
// data the archive walk never reached, as when a damaged length byte reads
// as the end record. A recovery record (kytmake --recovery) may follow the
// end record: after the padding zeros, its first index piece's magic.
#pragma once

#include "archive/archive.h"

namespace qkyt {

// The magic a recovery record begins with (recovery/record_layout.h keeps
// the same bytes; a test holds them equal).
inline constexpr char kRecoveryRecordMagic[] = "KYTRIDX1";

// True when the rest of the archive's input, from where the end record left
// it, holds a symbol or escape byte other than NUL and 0x1A before a
// recovery record's magic (or the input's end). Reads the input up to the
// first such byte; call it only once the end record was read.
bool DataFollowsEnd(ArchiveHandle& handle);

}  // namespace qkyt
