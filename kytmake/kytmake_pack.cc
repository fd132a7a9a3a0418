#include "kytmake/kytmake_pack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "codec/crc32.h"
#include "codec/lh5_encoder.h"
#include "codec/lh5_verify.h"
#include "kytmake/text_count.h"
#include "archive/format.h"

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
  // For a piece read from the file: the history it was read with and its
  // own last kWindowSize bytes, compared where pieces meet (the file must
  // not change while it is read) after its input may be given back.
  std::vector<std::uint8_t> before, tail;
  std::uint32_t crc = 0;
  TextCount text;
  bool checked = false;             // its bits expand to it
};

struct FileWork {
  std::vector<PieceWork> pieces;
  std::vector<Lh5Bits> bits;        // each piece's compressed bits
  std::uint64_t size = 0;
  std::atomic<std::size_t> toCompress{0};
  std::atomic<std::size_t> toJoin{0};
  std::vector<std::uint64_t> starts;  // where each piece starts in the stream
  std::vector<std::uint8_t> stream;
  // Per piece, how many of the two pieces that write its bytes of the
  // stream are joined (the first piece counts one from the start).
  std::vector<std::atomic<int>> joinedAround;
  bool laidOut = false;    // starts, stream (or data) and packs set (under the lock)
  bool abandoned = false;  // a piece failed: nothing to wait for
  bool packs = false;      // the stream is smaller than the data
  std::atomic<bool> wrong{false};
  std::atomic<bool> unreadable{false};
  std::atomic<int> hostError{0};  // why it could not be read, when the host said
  std::atomic<std::uint64_t> streamBits{0};  // of the pieces compressed so far
  std::atomic<std::uint64_t> reached{0};  // the end of the last piece compressed
  std::atomic<bool> tooLarge{false};
};

// The work items in the order they are taken: every piece of every file
// compressed, then every piece of every file joined.
struct Unit {
  std::size_t file = 0;
  std::size_t piece = 0;
};


}  // namespace

bool ReadFileRange(const std::string& path, std::uint64_t from, std::vector<std::uint8_t>& out, std::size_t n,
                   int& hostError) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    hostError = errno;
    return false;
  }
  in.seekg(static_cast<std::streamoff>(from));
  out.resize(n);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  return in.gcount() == static_cast<std::streamsize>(n);
}

PackOutcome PackFiles(std::vector<PackItem>& items, const PackSettings& settings,
                      const std::function<void(std::size_t)>& onFileDone, std::string& error) {
  std::vector<FileWork> files(items.size());
  std::vector<Unit> units;
  for (std::size_t f = 0; f < items.size(); ++f) {
    FileWork& w = files[f];
    w.size = items[f].path.empty() ? items[f].subfile->data.size() : items[f].size;
    const std::size_t n = PieceCount(static_cast<std::size_t>(w.size));
    w.pieces.resize(n);
    w.bits.resize(n);
    w.toCompress = n;
    w.toJoin = n;
    w.joinedAround = std::vector<std::atomic<int>>(n);
    if (n > 0) w.joinedAround[0] = 1;
    for (std::size_t p = 0; p < n; ++p) units.push_back({f, p});
  }
  const std::size_t compressUnits = units.size();
  units.insert(units.end(), units.begin(), units.end());

  // A piece's bytes; the 8 KB of history lie just before them.
  auto pieceBytes = [&](std::size_t f, std::size_t p) -> const std::uint8_t* {
    if (items[f].path.empty()) return items[f].subfile->data.data() + p * kPieceBytes;
    return files[f].pieces[p].input.data() + files[f].pieces[p].history;
  };
  auto pieceSize = [&](std::size_t f, std::size_t p) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, files[f].size - p * kPieceBytes));
  };
  // Whether the piece's own bits expand to it after its history.
  auto check = [&](std::size_t f, std::size_t p) {
    const Lh5Bits& bits = files[f].bits[p];
    const std::size_t history = std::min<std::size_t>(p * kPieceBytes, kWindowSize);
    return Lh5PieceDecodesTo(bits.bytes.data(), bits.bytes.size(), 0, bits.bits, pieceBytes(f, p), pieceSize(f, p),
                             history);
  };

  // A file that cannot be stored as it is keeps no input past its piece's
  // compression.
  auto keepsInput = [&](std::size_t f) { return files[f].size <= kMaxStoredBytes; };
  std::atomic<bool> stop{false};  // a file is too large: the run is refused
  std::mutex lock;
  std::condition_variable laidOutSignal;
  std::size_t done = 0;
  // The stream replaces the data once every piece has been checked and
  // found in it; a file that is stored has its data from its pieces.
  auto finish = [&](std::size_t f) {
    SubfileSpec& s = *items[f].subfile;
    FileWork& w = files[f];
    if (w.packs && !w.wrong && !w.unreadable) {
      s.method = format::kMethodLh5;
      s.size = static_cast<std::uint32_t>(w.size);
      s.packed = std::move(w.stream);
      s.data = {};
    }
    w.stream = {};
    w.pieces = {};
    w.bits = {};
    const std::lock_guard<std::mutex> hold(lock);
    ++done;
    if (onFileDone) onFileDone(done);
  };
  // Once every piece is compressed: the file's type, longest line and
  // CRC-32 from its pieces', where each piece goes in the stream, and room
  // for the stream (or for the data of a file read piece by piece that is
  // stored).
  auto layOut = [&](std::size_t f) {
    SubfileSpec& s = *items[f].subfile;
    FileWork& w = files[f];
    TextCount text;
    std::uint32_t crc = 0;
    for (std::size_t p = 0; p < w.pieces.size(); ++p) {
      const PieceWork& piece = w.pieces[p];
      text = JoinText(text, piece.text);
      crc = p == 0 ? piece.crc : Crc32Combine(crc, piece.crc, pieceSize(f, p));
    }
    const bool isText = IsText(text);
    s.type = isText ? 'T' : '8';
    s.maxLine = isText ? LongestLineOf(text) : 0;
    s.crc = crc;
    w.starts = PieceStarts(w.bits.data(), w.bits.size());
    const std::uint64_t streamBytes = (w.starts.back() + 7) / 8;
    w.packs = streamBytes < w.size;
    if (w.packs) {
      w.stream.resize(static_cast<std::size_t>(streamBytes));
    } else if (!items[f].path.empty()) {
      s.data.resize(static_cast<std::size_t>(w.size));
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      w.laidOut = true;
    }
    laidOutSignal.notify_all();
  };
  auto abandon = [&](FileWork& w) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      w.abandoned = true;
    }
    laidOutSignal.notify_all();
  };
  auto compress = [&](std::size_t f, std::size_t p) {
    FileWork& w = files[f];
    PieceWork& piece = w.pieces[p];
    const std::size_t size = pieceSize(f, p);
    if (items[f].path.empty()) {
      w.bits[p] = Lh5CompressPiece(items[f].subfile->data, p, settings.level);
    } else {
      // Read here with the history before it, so that reading overlaps
      // the compression of other pieces.
      const std::uint64_t from = std::uint64_t{p} * kPieceBytes;
      piece.history = static_cast<std::size_t>(std::min<std::uint64_t>(from, kWindowSize));
      int readError = 0;
      const bool read = ReadFileRange(items[f].path, from - piece.history, piece.input, piece.history + size, readError);
      if (readError != 0) w.hostError = readError;
      if (!read) {
        w.unreadable = true;
        return false;
      }
      w.bits[p] = Lh5CompressLocal(piece.input, piece.history, settings.level);
    }
    piece.crc = Crc32OfBuffer(pieceBytes(f, p), size);
    piece.text = CountText(pieceBytes(f, p), size);
    // Checked at once, while its bytes are at hand, unless it does not
    // shrink (then it is only checked if the file's stream is kept) and
    // its bytes are kept.
    if (settings.verify && (w.bits[p].bits < 8ull * size || !keepsInput(f))) {
      if (!check(f, p)) w.wrong = true;
      piece.checked = true;
    }
    if (!items[f].path.empty()) {
      const std::uint8_t* bytes = pieceBytes(f, p);
      const std::size_t tail = std::min<std::size_t>(size, kWindowSize);
      piece.before.assign(piece.input.begin(), piece.input.begin() + static_cast<std::ptrdiff_t>(piece.history));
      piece.tail.assign(bytes + size - tail, bytes + size);
      if (!keepsInput(f)) std::vector<std::uint8_t>().swap(piece.input);
    }
    // The stream can only grow: once it passes what a data run holds, a
    // file that cannot be stored as it is cannot be stored at all.
    const std::uint64_t bits = w.streamBits.fetch_add(w.bits[p].bits) + w.bits[p].bits;
    std::uint64_t end = std::uint64_t{p} * kPieceBytes + size, seen = w.reached.load();
    while (end > seen && !w.reached.compare_exchange_weak(seen, end)) {
    }
    if (!keepsInput(f) && bits > 8 * kMaxStoredBytes) {
      w.tooLarge = true;
      stop = true;
      return false;
    }
    return true;
  };
  // The piece's part of the file: its bytes of the stream (and the piece
  // found there again), or its data when the file is stored.
  auto join = [&](std::size_t f, std::size_t p) {
    FileWork& w = files[f];
    PieceWork& piece = w.pieces[p];
    const bool fromFile = !items[f].path.empty();
    const std::size_t n = w.pieces.size();
    // A piece read on its own saw the same history as the piece before it,
    // unless the file changed meanwhile.
    if (fromFile && p > 0 &&
        (piece.before.size() > w.pieces[p - 1].tail.size() ||
         !std::equal(piece.before.begin(), piece.before.end(), w.pieces[p - 1].tail.end() -
                                                                   static_cast<std::ptrdiff_t>(piece.before.size())))) {
      w.unreadable = true;
    } else if (!w.packs) {
      if (fromFile) std::memcpy(items[f].subfile->data.data() + p * kPieceBytes, pieceBytes(f, p), pieceSize(f, p));
    } else {
      JoinPiece(w.bits.data(), n, w.starts, p, w.stream.data());
      if (settings.verify && !piece.checked && !check(f, p)) w.wrong = true;
    }
    // Piece q's bytes of the stream are written by the joins of q - 1 and q
    // (every piece holds more than a byte's bits); the second of them to
    // finish finds q in the stream. Then q's bits are given back, and so is
    // the input of q - 1, which the join of q compared its history with:
    // the memory goes back on all threads while they join.
    for (std::size_t q : {p, p + 1}) {
      if (q >= n || w.joinedAround[q].fetch_add(1) != 1) continue;
      if (settings.verify && w.packs && !w.unreadable &&
          !Lh5BitsAt(w.stream.data(), w.stream.size(), w.starts[q], w.bits[q].bytes.data(), w.bits[q].bits))
        w.wrong = true;
      w.bits[q] = {};
      if (q > 0) std::vector<std::uint8_t>().swap(w.pieces[q - 1].input);
    }
    if (p + 1 == n) std::vector<std::uint8_t>().swap(piece.input);
  };

  // Files with nothing to compress are done at once.
  for (std::size_t f = 0; f < items.size(); ++f) {
    if (files[f].pieces.empty()) finish(f);
  }
  ParallelFor(units.size(), settings.threads, [&](std::size_t u) {
    const Unit& unit = units[u];
    FileWork& w = files[unit.file];
    if (u < compressUnits) {
      if (stop) {
        abandon(w);
        return;
      }
      try {
        if (!compress(unit.file, unit.piece)) {
          abandon(w);
          return;
        }
        if (w.toCompress.fetch_sub(1) == 1) layOut(unit.file);
      } catch (...) {
        abandon(w);
        throw;
      }
      return;
    }
    {
      std::unique_lock<std::mutex> hold(lock);
      laidOutSignal.wait(hold, [&] { return w.laidOut || w.abandoned; });
      if (!w.laidOut) return;
    }
    join(unit.file, unit.piece);
    if (w.toJoin.fetch_sub(1) == 1) finish(unit.file);
  });
  for (std::size_t f = 0; f < items.size(); ++f) {
    if (files[f].tooLarge) {
      error = items[f].name + ": its compressed data passed the " + std::to_string(kMaxStoredBytes) +
              " bytes a subfile can hold after " + std::to_string(files[f].reached.load()) + " of its " +
              std::to_string(files[f].size) + " bytes; a file over 512 MiB must compress below 512 MiB "
              "(compression stopped there)";
      return PackOutcome::kTooLarge;
    }
  }
  for (std::size_t f = 0; f < items.size(); ++f) {
    if (files[f].unreadable) {
      error = files[f].hostError ? items[f].name + ": cannot be read: " + std::strerror(files[f].hostError)
                                 : items[f].name + ": cannot be read to the size it had, or changed while it was read";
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
