// The heap's handling of large blocks, for a program that allocates and
// frees many of them from several threads at once.
#pragma once

#include <cstddef>

namespace qkyt::platform {

// Blocks of up to `bytes` come from the heap and go back to it, instead of
// being mapped and unmapped one by one (every unmapping stops all of the
// process's threads, and the fresh pages of a new mapping fault in again).
// Does nothing where the host's allocator has no such setting.
void KeepBlocksInHeapUpTo(std::size_t bytes);

}  // namespace qkyt::platform
