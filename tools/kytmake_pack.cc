#include "tools/kytmake_pack.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "tools/crc32_fast.h"
#include "tools/lh5_encoder.h"
#include "tools/lh5_verify.h"

namespace qkyt::tools {

void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex firstLock;
  auto run = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count || failed.load()) return;
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(firstLock);
        if (!first) first = std::current_exception();
        failed = true;
        return;
      }
    }
  };
  const std::size_t helpers = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0);
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
  if (first) std::rethrow_exception(first);
}

namespace {

struct FileWork {
  std::vector<Lh5Bits> pieces;
  std::atomic<std::size_t> left{0};
};

// The pieces of every file in order: (file, piece).
struct Unit {
  std::size_t file = 0;
  std::size_t piece = 0;
};

}  // namespace

bool PackFiles(std::vector<PackItem>& items, const PackSettings& settings,
               const std::function<void(std::size_t)>& onFileDone, std::string& error) {
  std::vector<FileWork> files(items.size());
  std::vector<Unit> units;
  for (std::size_t f = 0; f < items.size(); ++f) {
    const std::size_t n = PieceCount(items[f].subfile->data.size());
    files[f].pieces.resize(n);
    files[f].left = n;
    for (std::size_t p = 0; p < n; ++p) units.push_back({f, p});
  }
  std::mutex doneLock;
  std::size_t done = 0;
  std::vector<std::size_t> wrong;  // files whose stream does not expand to their data
  auto finish = [&](std::size_t f) {
    SubfileSpec& s = *items[f].subfile;
    FileWork& w = files[f];
    bool ok = true;
    if (!w.pieces.empty()) {
      std::vector<std::uint8_t> stream = JoinPieces(w.pieces);
      w.pieces = {};
      if (stream.size() < s.data.size()) {
        if (settings.verify && !Lh5StreamDecodesTo(stream, s.data)) ok = false;
        s.method = 1;
        s.size = static_cast<std::uint32_t>(s.data.size());
        s.crc = FastCrc32(s.data.data(), s.data.size());
        s.packed = std::move(stream);
        s.data = {};
      }
    }
    const std::lock_guard<std::mutex> hold(doneLock);
    if (!ok) wrong.push_back(f);
    ++done;
    if (onFileDone) onFileDone(done);
  };
  // Files with nothing to compress are done at once.
  for (std::size_t f = 0; f < items.size(); ++f) {
    if (files[f].pieces.empty()) finish(f);
  }
  ParallelFor(units.size(), settings.threads, [&](std::size_t u) {
    const Unit& unit = units[u];
    FileWork& w = files[unit.file];
    w.pieces[unit.piece] = Lh5CompressPiece(items[unit.file].subfile->data, unit.piece, settings.level);
    if (w.left.fetch_sub(1) == 1) finish(unit.file);
  });
  if (!wrong.empty()) {
    const std::size_t f = *std::min_element(wrong.begin(), wrong.end());
    error = items[f].name + ": internal error: its compressed data does not expand to the file again";
    return false;
  }
  return true;
}

}  // namespace qkyt::tools
