// The bit sink of the LH5 compressor: bits are appended most significant
// first, so the first bit of the stream is the top bit of its first byte.
#pragma once

#include <cstdint>
#include <vector>

namespace qkyt::tools {

struct BitSink {
  std::vector<std::uint8_t> bytes;
  std::uint64_t acc = 0;  // pending bits, right-aligned
  int pending = 0;        // number of pending bits (always below 32 between calls)
};

// Appends the low `count` bits of value (count 0..32), top bit first.
inline void PutBits(BitSink& sink, int count, std::uint32_t value) {
  if (count == 0) return;
  sink.acc = (sink.acc << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
  sink.pending += count;
  if (sink.pending >= 32) {
    // Four whole bytes at a time.
    sink.pending -= 32;
    const auto word = static_cast<std::uint32_t>(sink.acc >> sink.pending);
    const std::uint8_t four[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                  static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    sink.bytes.insert(sink.bytes.end(), four, four + 4);
    sink.acc &= (std::uint64_t{1} << sink.pending) - 1;
  }
}

// Bits written so far, including the pending ones.
inline std::uint64_t BitCount(const BitSink& sink) { return sink.bytes.size() * 8ull + sink.pending; }

// Pads the last byte with zero bits and hands over the bytes.
inline std::vector<std::uint8_t> FinishBits(BitSink& sink) {
  while (sink.pending >= 8) {
    sink.pending -= 8;
    sink.bytes.push_back(static_cast<std::uint8_t>(sink.acc >> sink.pending));
  }
  if (sink.pending > 0) sink.bytes.push_back(static_cast<std::uint8_t>(sink.acc << (8 - sink.pending)));
  sink.pending = 0;
  sink.acc = 0;
  return std::move(sink.bytes);
}

}  // namespace qkyt::tools
