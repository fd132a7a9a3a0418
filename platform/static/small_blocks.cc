// The C++ runtime's new and delete for the static reader: every thread
// keeps the small blocks it let go of, by size, and hands them out again.
// An extraction makes and drops a few strings, lists and buffers per file;
// from the C library each of them would take its lock once the reader runs
// a second thread, and its pages would be mapped and unmapped again and
// again (each unmapping then interrupts the other processor to flush its
// address cache).
//
// A block carries its size class in the 16 bytes before the caller's
// bytes, which keep the C library's alignment. Sizes up to kLargestKept
// round up to one of four steps per power of two; larger blocks go to the
// C library as they are. A thread keeps at most kKeptPerThread bytes of
// blocks; beyond that they go back. Blocks kept by a thread that ends stay
// with it (the reader's threads last as long as the program).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kSmallest = 32;
constexpr std::size_t kLargestKept = 64 * 1024;
constexpr std::size_t kKeptPerThread = 1024 * 1024;

// The class of a block of `total` bytes (header included, at most
// kLargestKept): 0 for kSmallest, then four steps per power of two.
constexpr unsigned ClassOf(std::size_t total) {
  if (total <= kSmallest) return 0;
  const unsigned e = static_cast<unsigned>(std::bit_width(total - 1)) - 1;  // 2^e < total <= 2^(e+1)
  const std::size_t step = std::size_t{1} << (e - 2);
  const std::size_t k = (total - (std::size_t{1} << e) + step - 1) / step;  // 1..4
  return (e - 5) * 4 + static_cast<unsigned>(k);
}

constexpr std::size_t SizeOf(unsigned c) {
  if (c == 0) return kSmallest;
  const unsigned e = (c - 1) / 4 + 5;
  const std::size_t k = (c - 1) % 4 + 1;
  return (std::size_t{1} << e) + k * (std::size_t{1} << (e - 2));
}

constexpr unsigned kClasses = ClassOf(kLargestKept) + 1;
constexpr std::uint32_t kLarge = 0xFFFFFFFFu;  // the class mark of a block of the C library's own size

// Every class holds its sizes and no smaller class does, and the classes
// end at the largest kept size.
constexpr bool ClassesHold() {
  for (std::size_t total = 1; total <= kLargestKept; ++total) {
    const unsigned c = ClassOf(total);
    if (c >= kClasses || SizeOf(c) < total || (c > 0 && SizeOf(c - 1) >= total)) return false;
  }
  for (unsigned c = 0; c < kClasses; ++c) {
    if (ClassOf(SizeOf(c)) != c) return false;
  }
  return SizeOf(kClasses - 1) == kLargestKept;
}
static_assert(ClassesHold());
// The C library's blocks are aligned for any object; the header keeps that.
static_assert(kHeader % alignof(std::max_align_t) == 0 && kHeader >= sizeof(std::uint32_t));

struct FreeBlock {
  FreeBlock* next;
};

// Trivial, so that a thread's cache needs no destructor at its end.
struct Cache {
  FreeBlock* first[kClasses];
  std::size_t kept;
};
thread_local Cache cache;

void* Take(std::size_t n) noexcept {
  if (n > SIZE_MAX - kHeader) return nullptr;
  const std::size_t total = n + kHeader;
  unsigned char* block = nullptr;
  std::uint32_t mark = kLarge;
  if (total <= kLargestKept) {
    const unsigned c = ClassOf(total);
    mark = c;
    if (FreeBlock* b = cache.first[c]) {
      cache.first[c] = b->next;
      cache.kept -= SizeOf(c);
      block = reinterpret_cast<unsigned char*>(b);
    } else {
      block = static_cast<unsigned char*>(std::malloc(SizeOf(c)));
    }
  } else {
    block = static_cast<unsigned char*>(std::malloc(total));
  }
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::uint32_t*>(block) = mark;
  return block + kHeader;
}

void Give(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
  const std::uint32_t mark = *reinterpret_cast<std::uint32_t*>(block);
  if (mark == kLarge || cache.kept + SizeOf(mark) > kKeptPerThread) {
    std::free(block);
    return;
  }
  auto* b = reinterpret_cast<FreeBlock*>(block);
  b->next = cache.first[mark];
  cache.first[mark] = b;
  cache.kept += SizeOf(mark);
}

void* TakeOrThrow(std::size_t n) {
  void* p = Take(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return TakeOrThrow(n); }
void* operator new[](std::size_t n) { return TakeOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
