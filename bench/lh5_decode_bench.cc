// Decoder speed: expands LH5 streams block by block from memory, and prints
// MB/s of output.
//
//   lh5_decode_bench              a mix of text, binary and noise (8 MB),
//                                 compressed by the writer's own encoder
//   lh5_decode_bench FILE.lzh     every -lh5- member of an archive made by a
//                                 real LHA archiver
//
// Two figures: the decoder alone, and the decoder with the CRC-32 of every
// block (as extraction does).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/lh5.h"
#include "codec/lh5_encoder.h"
#include "tests/support/lzh_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Stream {
  Bytes packed;
  std::uint32_t size = 0;
};

std::uint32_t Xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Text of words, tables of numbers, zero runs and some noise.
Bytes Mix(std::size_t size) {
  static const char* const kWords[] = {"archive", "subfile", "window", "table",  "symbol", "stream",
                                       "header",  "record",  "the",    "and",    "of",     "match",
                                       "offset",  "length",  "block",  "extract", "list",  "view"};
  Bytes out;
  std::uint32_t x = 12345;
  std::uint32_t counter = 0x1000;
  while (out.size() < size) {
    switch (Xorshift(x) % 8) {
      case 0:
        for (int i = 0; i < 64; ++i) {
          counter += 4 + Xorshift(x) % 60;
          for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(counter >> (8 * k)));
        }
        break;
      case 1:
        out.insert(out.end(), Xorshift(x) % 200, 0);
        break;
      case 2:
        for (int i = Xorshift(x) % 100; i-- > 0;) out.push_back(static_cast<std::uint8_t>(Xorshift(x)));
        break;
      default:
        for (int i = 0; i < 40; ++i) {
          const std::string w = kWords[Xorshift(x) % (sizeof kWords / sizeof kWords[0])];
          out.insert(out.end(), w.begin(), w.end());
          out.push_back(i % 12 == 11 ? '\n' : ' ');
        }
        break;
    }
  }
  out.resize(size);
  return out;
}

std::vector<Stream> Streams(int argc, char** argv) {
  std::vector<Stream> streams;
  if (argc > 1) {
    for (auto& m : qkyt::testing::ReadLzhFile(argv[1])) {
      if (m.method == "-lh5-") streams.push_back({std::move(m.packed), m.originalSize});
    }
  } else {
    const Bytes data = Mix(8u << 20);
    streams.push_back({qkyt::tools::Lh5Compress(data), static_cast<std::uint32_t>(data.size())});
  }
  return streams;
}

// Seconds per pass over all streams, best of several passes.
template <typename Sink>
double Time(const std::vector<Stream>& streams, Sink sink) {
  double best = 1e9;
  auto decoder = std::make_unique<qkyt::Lh5Decoder>();
  for (int pass = 0; pass < 7; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (const Stream& s : streams) {
      std::vector<std::uint8_t> out;
      const std::uint8_t* data = s.packed.data();
      std::size_t left = s.packed.size();
      struct Ctx { const std::uint8_t*& data; std::size_t& left; } ctx{data, left};
      qkyt::Lh5Input input;
      input.context = &ctx;
      input.read = [](void* c, std::uint8_t* o, std::size_t n) {
        auto& x = *static_cast<Ctx*>(c);
        const std::size_t k = n < x.left ? n : x.left;
        std::memcpy(o, x.data, k);
        x.data += k;
        x.left -= k;
        return k;
      };
      input.bytes = static_cast<std::uint32_t>(s.packed.size());
      decoder->Start(input, s.size);
      for (;;) {
        const std::uint8_t* run = nullptr;
        std::size_t n = 0;
        if (decoder->Fill(run, n) != qkyt::Lh5Status::kOk || n == 0) break;
        sink(run, n);
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Stream> streams = Streams(argc, argv);
  double out = 0, in = 0;
  for (const Stream& s : streams) {
    out += s.size;
    in += static_cast<double>(s.packed.size());
  }
  if (out == 0) {
    std::fprintf(stderr, "no -lh5- data\n");
    return 1;
  }
  std::uint64_t sum = 0;
  const double plain = Time(streams, [&sum](const std::uint8_t* run, std::size_t n) { sum += run[n - 1]; });
  std::uint32_t crc = 0xFFFFFFFFu;
  const double withCrc = Time(streams, [&crc](const std::uint8_t* run, std::size_t n) {
    crc = qkyt::Crc32Buffer(crc, run, n);
  });
  std::printf("%zu streams, %.1f MB packed into %.1f MB\n", streams.size(), out / 1e6, in / 1e6);
  std::printf("decode:        %7.1f MB/s\n", out / 1e6 / plain);
  std::printf("decode+CRC-32: %7.1f MB/s\n", out / 1e6 / withCrc);
  return static_cast<int>((sum + crc) & 0);  // keep both sinks' work alive
}
