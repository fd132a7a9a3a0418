// The decoders of the methods the reader expands, one entry per method
// number: the LH5 decoder and the stored method's decoder, each one
// instance for the program (the LH5 decoder holds about 100 KB of tables
// and buffers). Every decoder has the same two steps: Start on a supply of
// the data run's bytes and the expanded size, then Fill a run at a time
// until it gives count 0 (or a failure). A new method is one more entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/lh5.h"

namespace qkyt {

struct MethodDecoder {
  std::uint8_t method;  // the number a subfile header stores
  void (*start)(const Lh5Input& input, std::uint32_t size);
  Lh5Status (*fill)(const std::uint8_t*& run, std::size_t& count);
};

// The decoder of the method, or null for a method this reader does not know.
const MethodDecoder* DecoderFor(std::uint8_t method);

// Why the last LH5 data expanded was refused (reason kNone when it was not):
// the callers show the status alone, the reason stays here for tests.
Lh5Refusal LastLh5Refusal();

}  // namespace qkyt
