// Writes the LH5 decoder target's seeds from .lzh files: for each -lh5-
// member, its original size (3 bytes, big-endian) and then its compressed
// stream, into OUTDIR/<archive>-<member>.
//   make_lh5_seeds OUTDIR FILE.lzh...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/lh5_harness.h"
#include "tests/support/lzh_reader.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_lh5_seeds OUTDIR FILE.lzh...\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string stem = std::filesystem::path(argv[i]).stem().string();
    for (const auto& member : qkyt::testing::ReadLzhFile(argv[i])) {
      if (member.method != "-lh5-" || member.originalSize > qkyt::fuzz::kMaxDeclared) continue;
      std::ofstream file(out / (stem + "-" + member.name), std::ios::binary);
      const std::uint32_t n = member.originalSize;
      const char size[3] = {static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
      file.write(size, 3);
      file.write(reinterpret_cast<const char*>(member.packed.data()), static_cast<std::streamsize>(member.packed.size()));
    }
  }
  return 0;
}
