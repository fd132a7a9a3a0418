// Bit reader speed: a stored subfile of 16 MB read back through ReadBits 8
// bits at a time, in every encoding, from an in-memory file; and the CRC-32
// byte step. Prints MB/s of delivered bytes (best of the runs).
//
//   bit_reader_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "driver/startup.h"
#include "archive/kyt_writer.h"
#include "codec/crc32.h"
#include "testing/memory_files.h"

namespace {

using Clock = std::chrono::steady_clock;
// 16u << 20 is 16,777,216 bytes. The rates divide by 1e6 and not by 2^20, so a run of 0.1 s shows
// as 167.8 MB/s.
constexpr std::size_t kSize = 16u << 20;

// The fixed seed gives the same bytes on every start, so figures from two builds compare. Only the
// low byte of each 32-bit draw is kept.
std::vector<std::uint8_t> Data() {
  std::mt19937 r(1);
  std::vector<std::uint8_t> d(kSize);
  for (auto& b : d) b = static_cast<std::uint8_t>(r());
  return d;
}

struct Case {
  const char* label;
  char letter;
  // An int and not a byte, so that -1 lies outside the values 0..255 an escape can have.
  int escape;  // -1: none
  std::uint16_t lineLength;
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number; the floor of 1 makes sure that each case is timed at
  // least once.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  qkyt::Settings.messageLevel = qkyt::kLevelNone;
  const std::vector<std::uint8_t> data = Data();
  qkyt::platform::MemoryFileSystem fs;
  qkyt::platform::SetFiles(&fs);
  const Case cases[] = {{"binary 'C'", 'C', -1, 0},        {"binary, escapes 'K'", 'K', 0xE5, 0},
                        {"binary, lines 'a'", 'a', 0xE5, 76}, {"ascii 'B'", 'B', -1, 0},
                        {"ascii, lines 'Z'", 'Z', 0x7F, 76},  {"text 'A'", 'A', -1, 0},
                        {"text, lines 'Y'", 'Y', '~', 76}};
  for (const Case& c : cases) {
    qkyt::tools::ArchiveSpec spec;
    spec.letter = c.letter;
    // With -1 the field keeps the default of SubfileSpec's parent spec; a plain cast would turn -1
    // into 0xFF, a real escape value.
    if (c.escape >= 0) spec.escape = static_cast<std::uint8_t>(c.escape);
    spec.lineLength = c.lineLength;
    qkyt::tools::SubfileSpec f;
    f.fileName = "DATA";
    f.data = data;
    spec.subfiles.push_back(f);
    const auto archive = qkyt::tools::WriteArchive(spec);
    fs.AddFile("BENCH.KYT", std::string(archive.begin(), archive.end()));
    double best = 0;
    for (int run = 0; run < runs; ++run) {
      qkyt::ArchiveHandle* h = nullptr;
      if (qkyt::Kopen(h, "BENCH", qkyt::HandleMode::kRead) != 0) {
        std::fprintf(stderr, "%s: cannot open\n", c.label);
        return 1;
      }
      // The clock starts after Kopen and is read again before Kclose, so opening and closing the
      // archive are not in the figure.
      const auto start = Clock::now();
      std::uint32_t sum = 0;
      for (std::size_t i = 0; i < kSize; ++i) sum += static_cast<std::uint32_t>(qkyt::ReadBits(h->bits, 8));
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      // Using the sum keeps the compiler from dropping the loop's additions as dead work; the
      // printed mark itself has no other use.
      if (sum == 0) std::fprintf(stderr, "?");
      best = std::max(best, kSize / seconds / 1e6);
      qkyt::Kclose(h);
    }
    std::printf("%-22s %8.1f MB/s  (archive %.1f MB)\n", c.label, best, archive.size() / 1e6);
  }
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    // Crc32Of steps through the table one byte at a time, unlike Crc32Buffer, which may fold or
    // take eight bytes a step. Swapping them would measure something else.
    const std::uint32_t crc = qkyt::Crc32Of(data.data(), data.size());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (crc == 0) std::fprintf(stderr, "?");
    best = std::max(best, kSize / seconds / 1e6);
  }
  std::printf("%-22s %8.1f MB/s\n", "CRC-32 byte step", best);
  qkyt::platform::SetFiles(nullptr);
  return 0;
}
