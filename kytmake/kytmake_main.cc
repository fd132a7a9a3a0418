// kytmake: writes KYT archives and self-extracting files.
#include <iostream>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "kytmake/kytmake.h"

int main(int argc, char** argv) {
  // Blocks of up to 32 MiB (the pieces read and compressed, their bits,
  // the parsers' tables) stay in the heap between the threads' pieces.
  qkyt::platform::KeepBlocksInHeapUpTo(std::size_t{32} << 20);
  std::vector<std::string> args(argv + 1, argv + argc);
  return qkyt::tools::KytmakeMain(args, std::cout, std::cerr);
}
