// The LH5 decoder's reasons in tests: RefusalOf tells which check of the
// decoder refuses a stream, so that a test of a damaged archive can show
// that its damage is refused by the check it was made for while the
// program's output shows only "Bad table".
#pragma once

#include <cstdint>
#include <vector>

#include "codec/lh5.h"

namespace qkyt::testing {

// The decoder's reason for a whole stream that is to expand to size bytes
// (reason kNone when it expands).
inline Lh5Refusal RefusalOf(const std::vector<std::uint8_t>& stream, std::uint32_t size) {
  std::vector<std::uint8_t> out;
  Lh5Refusal refusal;
  Lh5DecodeMemory(stream.data(), stream.size(), size, out, &refusal);
  return refusal;
}

}  // namespace qkyt::testing
