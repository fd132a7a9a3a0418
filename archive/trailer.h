// What follows the end record. An end record met early (a damaged length
// reads as one) hides the rest of the archive: a subfile header that
// passes its CRC after it tells so. Anything else after the end record (a
// signature, a recovery record, the padding of a copy or a transfer, line
// ends) is no part of the archive walk and is passed over.
#pragma once

#include "archive/archive.h"

namespace qkyt {

// True when a subfile header that passes its check (see archive/resync.h)
// stands anywhere after the end record (up to a recovery record whose
// sound trailer ends the file: the record holds no subfile), or the end
// record is the start of a header whose length alone was damaged. Reads the
// input up to it; call it only once the end record was read.
bool DataFollowsEnd(ArchiveHandle& handle);

}  // namespace qkyt
