#include "archive/trailer.h"

#include "archive/resync.h"

namespace qkyt {

bool DataFollowsEnd(ArchiveHandle& handle) {
  if (!handle.atEnd || handle.bits.input == nullptr || handle.bits.table == nullptr) return false;
  const std::int64_t after = InputOffset(handle);
  return HeaderUnderEndRecord(handle) || FindSubfileHeader(handle, after) >= 0;
}

}  // namespace qkyt
