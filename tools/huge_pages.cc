/*
 * Rounds a buffer inward to 2 MiB bounds and requests huge pages there before resizing fills it.
 */
#include "tools/huge_pages.h"

#include <sys/mman.h>

namespace qkyt::tools {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void PreferHugePages(void* at, std::size_t bytes) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at);
  // A start of 3 MiB and a length of 4 MiB give 4 MiB here and 6 MiB below.
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = (start + bytes) & ~(kHugePage - 1);
  // A refusal only means small pages, as without the request.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void ResizeLarge(std::vector<std::uint8_t>& v, std::size_t bytes) {
  if (bytes > v.capacity()) {
    v.reserve(bytes);
    // Must precede resize, whose zeros touch the new pages.
    PreferHugePages(v.data(), v.capacity());
  }
  v.resize(bytes);
}

}  // namespace qkyt::tools
