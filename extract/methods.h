// The decoders of the methods the reader expands: the LH5 decoder and the
// stored method's decoder, one of each in a set (the LH5 decoder holds
// about 100 KB of tables and buffers). The program's own thread expands
// with ProgramDecoders(); a thread that expands beside it has a set of its
// own. Every decoder has the same two steps: Start on a supply of the data
// run's bytes and the expanded size, then Fill a run at a time until it
// gives count 0 (or a failure). A new method is one more entry of the
// table in methods.cc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/lh5.h"
#include "codec/stored.h"

namespace qkyt {

class MethodDecoders {
 public:
  // Whether the method is one these decoders expand.
  static bool Knows(std::uint8_t method);
  // Starts the method's decoder (a known method); Fill then uses it.
  void Start(std::uint8_t method, const Lh5Input& input, std::uint32_t size);
  Lh5Status Fill(const std::uint8_t*& run, std::size_t& count);
  // Why the last LH5 data expanded by this set was refused (reason kNone
  // when it was not): the callers show the status alone, the reason stays
  // here for tests.
  Lh5Refusal LastLh5Refusal() const { return lh5_.Refusal(); }

 private:
  friend struct MethodTable;
  struct Entry;
  const Entry* current_ = nullptr;
  StoredDecoder stored_;
  Lh5Decoder lh5_;
};

// The program's own thread's decoders.
MethodDecoders& ProgramDecoders();

// ProgramDecoders().LastLh5Refusal().
Lh5Refusal LastLh5Refusal();

}  // namespace qkyt
