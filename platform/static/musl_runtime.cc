// Three glibc services that the static C++ runtime (libstdc++, libgcc's
// unwinder) was built to call, given for the static reader linked with
// musl: the single-thread flag, the lookup of an address's unwind table
// (found through the program headers) and a random word. And the handler
// that ends the program on an exception nobody catches: a fixed line and an
// abort, instead of the C++ library's own handler, which names the
// exception's type through the whole demangler (some 30 KB of the program).
#include <cstdint>
#include <cstdlib>
#include <exception>

#include <link.h>
#include <sys/random.h>
#include <unistd.h>

extern "C" {

// Cleared when the reader starts a thread (worker_thread.cc).
char __libc_single_threaded = 1;

// The layout glibc gives the record.
struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  void* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};

namespace {

struct Search {
  std::uintptr_t pc;
  dl_find_object* out;
  bool found;
};

int VisitObject(dl_phdr_info* info, std::size_t, void* data) {
  auto* s = static_cast<Search*>(data);
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  void* ehFrame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + p.p_vaddr;
    if (p.p_type == PT_LOAD) {
      if (start < low) low = start;
      if (start + p.p_memsz > high) high = start + p.p_memsz;
    }
    if (p.p_type == PT_GNU_EH_FRAME) ehFrame = reinterpret_cast<void*>(start);
  }
  if (s->pc < low || s->pc >= high || ehFrame == nullptr) return 0;
  *s->out = dl_find_object{};
  s->out->dlfo_map_start = reinterpret_cast<void*>(low);
  s->out->dlfo_map_end = reinterpret_cast<void*>(high);
  s->out->dlfo_eh_frame = ehFrame;
  s->found = true;
  return 1;
}

}  // namespace

int _dl_find_object(void* pc, dl_find_object* result) {
  Search s{reinterpret_cast<std::uintptr_t>(pc), result, false};
  dl_iterate_phdr(VisitObject, &s);
  return s.found ? 0 : -1;
}

std::uint32_t arc4random() {
  std::uint32_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<long>(sizeof v)) v = 0;
  return v;
}

}  // extern "C"

namespace {

[[noreturn]] void EndOnUncaughtException() {
  static constexpr char kLine[] = "qkyt: internal error: an exception was not caught\n";
  (void)!write(2, kLine, sizeof kLine - 1);
  std::abort();
}

}  // namespace

// The C++ runtime's installed handler, defined here so that the library's
// own definition (and the demangler it calls) is not linked.
namespace __cxxabiv1 {
extern std::terminate_handler __terminate_handler;
std::terminate_handler __terminate_handler = EndOnUncaughtException;
}  // namespace __cxxabiv1
