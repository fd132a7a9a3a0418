// Compression benchmark of the LH5 compressor: for each input file, the
// compressed size and the compression speed (input bytes per second, best
// of several runs).
//
//   lh5_compress_bench [-r RUNS] [-l LEVEL] [-o DIR] FILE...
//
// -o writes each stream to DIR/<file name>.lh5 for outside checks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/lh5_encoder.h"

namespace {

// Reads the file's raw bytes, whitespace and line ends included. ok tells whether the open worked,
// which the result alone cannot: a file that fails to open and an empty one both give an empty
// vector.
std::vector<std::uint8_t> ReadAll(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The part after the last slash: "a/b.txt" gives "b.txt", and a path without a slash comes back
// whole.
std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int level = qkyt::tools::kDefaultLevel;
  std::string outDir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option counts as one only when a value follows it. As the last argument, "-r" falls
    // through to the final branch and is taken as a file name.
    if (a == "-r" && i + 1 < argc) {
      // At least one run, as packed and best are set only inside the timing loop.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "-l" && i + 1 < argc) {
      level = std::atoi(argv[++i]);
    } else if (a == "-o" && i + 1 < argc) {
      outDir = argv[++i];
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: lh5_compress_bench [-r RUNS] [-l LEVEL] [-o DIR] FILE...\n");
    return 2;
  }
  std::printf("%-16s %12s %12s %8s %10s\n", "input", "bytes", "lh5 bytes", "ratio", "MB/s");
  for (const std::string& path : files) {
    bool ok = false;
    const std::vector<std::uint8_t> data = ReadAll(path, ok);
    if (!ok) {
      std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
      return 1;
    }
    std::vector<std::uint8_t> packed;
    // Larger than any real time, so the first run always replaces it.
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      // Each run overwrites the stream of the one before; the last one supplies the printed size
      // and the -o file.
      packed = qkyt::tools::Lh5Compress(data, level);
      const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
      best = std::min(best, dt.count());
    }
    // The ratio is packed over original, so smaller is better: 1000 bytes packed into 250 show as
    // 25.00%. The test for empty input avoids dividing zero by zero.
    std::printf("%-16s %12zu %12zu %7.2f%% %10.2f\n", BaseName(path).c_str(), data.size(), packed.size(),
                data.empty() ? 0.0 : 100.0 * static_cast<double>(packed.size()) / static_cast<double>(data.size()),
                static_cast<double>(data.size()) / 1e6 / best);
    if (!outDir.empty()) {
      // The directories of the input path are dropped: "a/x.txt" goes to DIR/x.txt.lh5. DIR has to
      // exist, since ofstream creates no directories.
      std::ofstream out(outDir + "/" + BaseName(path) + ".lh5", std::ios::binary);
      out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }
  }
  return 0;
}
