// The workers that read and compress kytmake's pieces (see lh5_encoder.h)
// while the archive is written: a piece is read from its file with the
// history before it, compressed at the level (or, for a file kept as it is,
// only counted), its bits checked with the reader's decoder while its bytes
// are at hand, and given back in the order the pieces were handed in. The
// caller keeps the number of pieces handed in and not yet taken back
// small: that, times a piece's input and bits, is the memory held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/lh5_encoder.h"
#include "kytmake/text_count.h"

namespace qkyt::tools {

struct PieceJob {
  std::string path;        // the file
  std::uint64_t from = 0;  // where the piece starts in it
  std::size_t size = 0;    // its bytes (at most kPieceBytes)
  bool compress = true;    // else only its CRC-32 and text figures
  bool last = false;       // the file's last piece: no piece after it to compare with
  int level = 5;
  bool verify = true;
};

struct PieceResult {
  Lh5Bits bits;            // when compressed
  std::uint32_t crc = 0;
  TextCount text;
  // The history it was read with and its own last bytes (as many; none for
  // a file's last piece), to be compared where pieces meet: the file must
  // not change while it is read.
  std::vector<std::uint8_t> before, tail;
  bool unreadable = false;  // not there to its size
  int hostError = 0;        // why, when the host said
  bool wrong = false;       // its bits do not expand to it (an internal error)
  bool failed = false;      // the work ran out of memory
};

class PiecePool {
 public:
  explicit PiecePool(int threads);
  ~PiecePool();  // the pieces not begun are dropped
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;

  // Hands a piece in; its number (0, 1, ...) is what Take asks for.
  std::uint64_t Submit(PieceJob job);
  // Waits for the result of piece `number` (the oldest not taken).
  PieceResult Take(std::uint64_t number);
  // Pieces handed in and not yet taken.
  std::uint64_t Outstanding() const { return submitted_ - taken_; }

 private:
  void Work();
  std::mutex lock_;
  std::condition_variable jobReady_, resultReady_;
  std::deque<std::pair<std::uint64_t, PieceJob>> jobs_;
  std::map<std::uint64_t, PieceResult> results_;
  std::vector<std::thread> threads_;
  std::uint64_t submitted_ = 0, taken_ = 0;
  bool stopping_ = false;
};

// The work of one piece, on the caller's thread.
PieceResult DoPiece(const PieceJob& job);

}  // namespace qkyt::tools
