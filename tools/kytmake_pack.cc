#include "tools/kytmake_pack.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "tools/crc32_fast.h"
#include "tools/lh5_encoder.h"
#include "tools/lh5_verify.h"
#include "tools/text_count.h"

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

struct PieceWork {
  std::vector<std::uint8_t> input;  // read from the file: the history, then the piece
  std::size_t history = 0;
  Lh5Bits bits;
  std::uint64_t firstBit = 0;       // where it starts in the joined stream
  std::uint32_t crc = 0;
  TextCount text;
};

struct FileWork {
  std::vector<PieceWork> pieces;
  std::uint64_t size = 0;
  std::atomic<std::size_t> toCompress{0};
  std::atomic<std::size_t> toCheck{0};
  std::vector<std::uint8_t> stream;
  std::uint64_t totalBits = 0;
  bool joined = false;     // stream and firstBit set (under the lock)
  bool abandoned = false;  // a piece failed: nothing to wait for
  bool packs = false;      // the stream is smaller than the data
  std::atomic<bool> wrong{false};
  std::atomic<bool> unreadable{false};
};

// The work items in the order they are taken: every piece of every file
// compressed, then every piece of every file checked.
struct Unit {
  std::size_t file = 0;
  std::size_t piece = 0;
};

// Bytes [from, from + n) of a file; false when fewer are there.
bool ReadAt(const std::string& path, std::uint64_t from, std::vector<std::uint8_t>& out, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(from));
  out.resize(n);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  return in.gcount() == static_cast<std::streamsize>(n);
}

}  // namespace

PackOutcome PackFiles(std::vector<PackItem>& items, const PackSettings& settings,
                      const std::function<void(std::size_t)>& onFileDone, std::string& error) {
  std::vector<FileWork> files(items.size());
  std::vector<Unit> units;
  for (std::size_t f = 0; f < items.size(); ++f) {
    FileWork& w = files[f];
    w.size = items[f].path.empty() ? items[f].subfile->data.size() : items[f].size;
    const std::size_t n = PieceCount(static_cast<std::size_t>(w.size));
    w.pieces.resize(n);
    w.toCompress = n;
    w.toCheck = n;
    for (std::size_t p = 0; p < n; ++p) units.push_back({f, p});
  }
  const std::size_t compressUnits = units.size();
  if (settings.verify) units.insert(units.end(), units.begin(), units.end());

  // A piece's bytes; the 8 KB of history lie just before them.
  auto pieceBytes = [&](std::size_t f, std::size_t p) -> const std::uint8_t* {
    if (items[f].path.empty()) return items[f].subfile->data.data() + p * kPieceBytes;
    return files[f].pieces[p].input.data() + files[f].pieces[p].history;
  };
  auto pieceSize = [&](std::size_t f, std::size_t p) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, files[f].size - p * kPieceBytes));
  };

  std::mutex lock;
  std::condition_variable joinedSignal;
  std::size_t done = 0;
  // The stream replaces the data once it is known to expand to it; a file
  // that is stored gets its data from its pieces.
  auto finish = [&](std::size_t f) {
    SubfileSpec& s = *items[f].subfile;
    FileWork& w = files[f];
    if (w.packs && !w.wrong && !w.unreadable) {
      s.method = 1;
      s.size = static_cast<std::uint32_t>(w.size);
      s.packed = std::move(w.stream);
      s.data = {};
    } else if (!items[f].path.empty() && !w.unreadable) {
      s.data.clear();
      s.data.reserve(static_cast<std::size_t>(w.size));
      for (std::size_t p = 0; p < w.pieces.size(); ++p)
        s.data.insert(s.data.end(), pieceBytes(f, p), pieceBytes(f, p) + pieceSize(f, p));
    }
    w.stream = {};
    w.pieces = {};
    const std::lock_guard<std::mutex> hold(lock);
    ++done;
    if (onFileDone) onFileDone(done);
  };
  // The pieces joined, the file's type, longest line and CRC-32 from theirs.
  auto join = [&](std::size_t f) {
    SubfileSpec& s = *items[f].subfile;
    FileWork& w = files[f];
    std::vector<Lh5Bits> bits(w.pieces.size());
    TextCount text;
    std::uint32_t crc = 0;
    std::uint64_t at = 0;
    for (std::size_t p = 0; p < w.pieces.size(); ++p) {
      PieceWork& piece = w.pieces[p];
      piece.firstBit = at;
      at += piece.bits.bits;
      bits[p] = std::move(piece.bits);
      text = JoinText(text, piece.text);
      crc = p == 0 ? piece.crc : Crc32Combine(crc, piece.crc, pieceSize(f, p));
    }
    const bool isText = IsText(text);
    s.type = isText ? 'T' : '8';
    s.maxLine = isText ? LongestLineOf(text) : 0;
    s.crc = crc;
    w.totalBits = at;
    w.stream = JoinPieces(bits);
    w.packs = w.stream.size() < w.size;
    {
      const std::lock_guard<std::mutex> hold(lock);
      w.joined = true;
    }
    joinedSignal.notify_all();
    if (!settings.verify || !w.packs) finish(f);
  };
  auto abandon = [&](FileWork& w) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      w.abandoned = true;
    }
    joinedSignal.notify_all();
  };
  auto compress = [&](std::size_t f, std::size_t p) {
    FileWork& w = files[f];
    PieceWork& piece = w.pieces[p];
    const std::size_t size = pieceSize(f, p);
    if (items[f].path.empty()) {
      piece.bits = Lh5CompressPiece(items[f].subfile->data, p, settings.level);
    } else {
      // Read here with the history before it, so that reading overlaps
      // the compression of other pieces.
      const std::uint64_t from = std::uint64_t{p} * kPieceBytes;
      piece.history = static_cast<std::size_t>(std::min<std::uint64_t>(from, kWindowSize));
      if (!ReadAt(items[f].path, from - piece.history, piece.input, piece.history + size)) {
        w.unreadable = true;
        return false;
      }
      piece.bits = Lh5CompressLocal(piece.input, piece.history, settings.level);
    }
    piece.crc = FastCrc32(pieceBytes(f, p), size);
    piece.text = CountText(pieceBytes(f, p), size);
    return true;
  };
  // Whether piece p of the joined stream expands to its bytes after the
  // history that the piece before it holds.
  auto check = [&](std::size_t f, std::size_t p) {
    FileWork& w = files[f];
    const PieceWork& piece = w.pieces[p];
    const std::size_t history = std::min<std::size_t>(p * kPieceBytes, kWindowSize);
    const std::uint8_t* bytes = pieceBytes(f, p);
    // A piece read on its own saw the same history as the piece before it,
    // unless the file changed meanwhile.
    if (!items[f].path.empty() && p > 0 &&
        std::memcmp(piece.input.data(), pieceBytes(f, p - 1) + pieceSize(f, p - 1) - history, history) != 0) {
      w.unreadable = true;
      return true;
    }
    const std::uint64_t end = p + 1 < w.pieces.size() ? w.pieces[p + 1].firstBit : w.totalBits;
    const std::uint8_t* expected = items[f].path.empty() ? bytes : piece.input.data() + piece.history;
    return Lh5PieceDecodesTo(w.stream.data(), w.stream.size(), piece.firstBit, end - piece.firstBit, expected,
                             pieceSize(f, p), history);
  };

  // Files with nothing to compress are done at once.
  for (std::size_t f = 0; f < items.size(); ++f) {
    if (files[f].pieces.empty()) finish(f);
  }
  ParallelFor(units.size(), settings.threads, [&](std::size_t u) {
    const Unit& unit = units[u];
    FileWork& w = files[unit.file];
    if (u < compressUnits) {
      try {
        if (!compress(unit.file, unit.piece)) {
          abandon(w);
          return;
        }
        if (w.toCompress.fetch_sub(1) == 1) join(unit.file);
      } catch (...) {
        abandon(w);
        throw;
      }
      return;
    }
    {
      std::unique_lock<std::mutex> hold(lock);
      joinedSignal.wait(hold, [&] { return w.joined || w.abandoned; });
      if (!w.joined) return;
    }
    if (!w.packs) return;
    if (!check(unit.file, unit.piece)) w.wrong = true;
    if (w.toCheck.fetch_sub(1) == 1) finish(unit.file);
  });
  for (std::size_t f = 0; f < items.size(); ++f) {
    if (files[f].unreadable) {
      error = items[f].name + ": cannot be read to the size it had, or changed while it was read";
      return PackOutcome::kUnreadable;
    }
    if (files[f].wrong) {
      error = items[f].name + ": internal error: its compressed data does not expand to the file again";
      return PackOutcome::kWrong;
    }
  }
  return PackOutcome::kOk;
}

}  // namespace qkyt::tools
