/*
 * Sets glibc's mmap threshold, which also ends glibc's own dynamic adjustment of it.
 */
#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qkyt::platform {

void KeepBlocksInHeapUpTo(std::size_t bytes) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

}  // namespace qkyt::platform
