// Stream layer speed: bytes written one at a time through WriteStreamByte
// to a file, then read back through ReadStreamByte, on the host's file
// system and on the in-memory one (the layer's own cost alone). Prints MB/s,
// best of several runs, and the number of host calls per direction.
//
//   stream_bench [-r RUNS] [-m MEGABYTES] [-d DOS_DIRECTORY]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fileio/stream.h"
#include "platform/files.h"
#include "testing/memory_files.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double writeMBs = 0;
  double readMBs = 0;
  // Starts true and is only ever cleared, so one failure anywhere marks the whole result.
  bool ok = true;
};

// A duration too short for the clock to see gives 0 instead of a division by zero.
double MBs(std::size_t bytes, Clock::duration d) {
  const double s = std::chrono::duration<double>(d).count();
  return s > 0 ? bytes / s / 1e6 : 0;
}

// One write pass and one read pass over the same path. Both times include opening and closing the
// stream: the inner scopes end before t1 and t2 are taken. A failed open returns at once with zero
// rates and ok false.
Figures RunOnce(const std::string& path, std::size_t bytes) {
  Figures f;
  auto t0 = Clock::now();
  {
    qkyt::StreamPtr w = qkyt::OpenStream(path, "wb", 0);
    if (!w) return Figures{0, 0, false};
    for (std::size_t i = 0; i < bytes; ++i) {
      // The cast keeps the low byte of i * 31, so i = 9 writes 279 - 256 = 23. A failed write
      // clears ok but the loop goes on.
      if (qkyt::WriteStreamByte(static_cast<std::uint8_t>(i * 31), *w) < 0) f.ok = false;
    }
    // release() gives up ownership, so the pointer does not close the stream a second time, and
    // the result of the close can be checked.
    if (qkyt::CloseStream(w.release()) != 0) f.ok = false;
  }
  auto t1 = Clock::now();
  std::uint32_t sum = 0;
  std::size_t count = 0;
  {
    qkyt::StreamPtr r = qkyt::OpenStream(path, "rb", 0);
    if (!r) return Figures{0, 0, false};
    // Any negative value ends the loop, the end of the file and an error alike; the comparison of
    // count with bytes below tells a short read from a full one.
    for (int b; (b = qkyt::ReadStreamByte(*r)) >= 0; ++count) sum += static_cast<std::uint32_t>(b);
  }
  auto t2 = Clock::now();
  if (count != bytes) f.ok = false;
  if (sum == 0xFFFFFFFFu) std::puts("");  // keeps the read loop
  f.writeMBs = MBs(bytes, t1 - t0);
  f.readMBs = MBs(bytes, t2 - t1);
  return f;
}

// The two rates are maximised apart, so they may come from different runs, while ok needs every
// run to succeed.
Figures Best(const std::string& path, std::size_t bytes, int runs) {
  Figures best;
  for (int i = 0; i < runs; ++i) {
    const Figures f = RunOnce(path, bytes);
    best.ok = best.ok && f.ok;
    best.writeMBs = std::max(best.writeMBs, f.writeMBs);
    best.readMBs = std::max(best.readMBs, f.readMBs);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::size_t megabytes = 64;
  std::string dir = "\\tmp";
  // Arguments are taken in pairs of option and value. An unknown option is skipped together with
  // its value, and a last argument without a partner is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "-r") runs = std::atoi(argv[i + 1]);
    else if (a == "-m") megabytes = static_cast<std::size_t>(std::atol(argv[i + 1]));
    else if (a == "-d") dir = argv[i + 1];
  }
  // Megabytes here are units of 2^20, while MBs divides by 1e6: 64 gives 67,108,864 bytes, which
  // in 0.5 s is 134.2 MB/s.
  const std::size_t bytes = megabytes << 20;

  const std::string hostPath = dir + "\\QKYTBNCH.TMP";
  const Figures host = Best(hostPath, bytes, runs);
  // Has to come before SetFiles below puts the in-memory files in place, as the test file lies on
  // the host.
  qkyt::platform::Files().Remove(hostPath);

  qkyt::platform::MemoryFileSystem memory;
  qkyt::platform::SetFiles(&memory);
  const Figures mem = Best("BENCH.BIN", bytes, runs);
  std::size_t reads = 0, writes = 0;
  // Best has already made calls for all its runs; clearing them leaves those of the single pass
  // below, whose rates are not used.
  memory.ClearCalls();
  RunOnce("BENCH.BIN", bytes);
  for (const auto& c : memory.Calls()) {
    (c.op == qkyt::platform::MemoryFileSystem::Op::Read ? reads : writes) += 1;
  }
  // Takes the pointer to the local memory file system back before main destroys it.
  qkyt::platform::SetFiles(nullptr);

  std::printf("stream bytes: %zu MB, best of %d\n", megabytes, runs);
  std::printf("host file system:   write %8.1f MB/s   read %8.1f MB/s%s\n", host.writeMBs, host.readMBs,
              host.ok ? "" : "   (FAILED)");
  std::printf("memory file system: write %8.1f MB/s   read %8.1f MB/s%s\n", mem.writeMBs, mem.readMBs,
              mem.ok ? "" : "   (FAILED)");
  // The buffer count is rounded up: one byte more than a full buffer counts as 2.
  std::printf("host calls for %zu bytes: %zu writes, %zu reads (%zu buffers)\n", bytes, writes, reads,
              (bytes + qkyt::kStreamBufferSize - 1) / qkyt::kStreamBufferSize);
  return host.ok && mem.ok ? 0 : 1;
}
