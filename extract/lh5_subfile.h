// The LH5 decoder fed from a subfile's data run: one decoder for the
// program (about 100 KB of tables and buffers), shared by extraction, the
// viewer, Test and View to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "archive/archive.h"
#include "codec/lh5.h"

namespace qkyt {

// Receives each run of expanded bytes, in order.
using Lh5RunSink = std::function<void(const std::uint8_t* run, std::size_t count)>;

// Decodes the current subfile's data run up to its declared size, handing
// every run to sink. kOk once the declared size is reached; otherwise the
// decoder's failure, after the bytes before it were handed on.
Lh5Status DecodeSubfileLh5(SubfileEntry& entry, const Lh5RunSink& sink);

// Why the last subfile decoded was refused (reason kNone when it was not):
// the callers show the status alone, the reason stays here for tests.
Lh5Refusal LastLh5Refusal();

}  // namespace qkyt
