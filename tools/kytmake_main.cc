// kytmake: writes KYT archives and self-extracting files.
#include <iostream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "tools/kytmake.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Buffers of up to 32 MiB (the pieces read and compressed, their bits,
  // the parsers' tables) come from the heap and go back to it, instead of
  // being mapped and unmapped one by one: every unmapping stops all the
  // compressing threads, and fresh pages are faulted in again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return qkyt::tools::KytmakeMain(args, std::cout, std::cerr);
}
