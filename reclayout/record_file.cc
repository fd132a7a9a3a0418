/*
 * Serves reads from memory, copying only the part of the range that exists.
 */
#include "reclayout/record_file.h"

#include <algorithm>
#include <cstring>

namespace qkyt::recovery {

std::size_t BytesFile::Read(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  // Returning here keeps the subtraction below from wrapping.
  if (offset >= bytes_.size()) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
  std::memcpy(buf, bytes_.data() + offset, count);
  return count;
}

}  // namespace qkyt::recovery
