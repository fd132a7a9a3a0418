// The compression of kytmake's subfiles on several threads: every file cut
// into pieces (see lh5_encoder.h), the pieces of all files read (for the
// files still on disk) and compressed by a pool of workers, each counting
// its piece's CRC-32 and text figures and checking the piece's bits with
// the reader's decoder right after compressing it, while its bytes are at
// hand. When a file's last piece is done, its stream is laid out and the
// same workers join the pieces into it, each piece writing its own bytes
// and then found again in the stream; the stream is kept when it is
// smaller than the file. The streams do not depend on the number of
// threads. kytmake packs data it holds whole this way; its files on disk
// go through subfile_stream.h, which writes them as they are compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"

namespace qkyt::tools {

struct PackSettings {
  int level = 5;
  int threads = 1;
  bool verify = true;
};

// One file to compress: its subfile and the name used in messages. The
// subfile holds its data, or, when `path` is given, its data is still in
// that file and `size` bytes long; it is read piece by piece and only kept
// when the file is stored.
struct PackItem {
  SubfileSpec* subfile = nullptr;
  std::string name;
  std::string path;
  std::uint64_t size = 0;
};

// Runs work(0) .. work(count - 1) on `threads` threads (the caller's among
// them), taken in increasing order. The first exception thrown by a call
// is thrown again here, once every thread has stopped.
void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

enum class PackOutcome {
  kOk,
  kUnreadable,  // a file could not be read, or not to the size it had
  kWrong,       // a stream does not expand to its input (an internal error)
  kTooLarge,    // a file's stored data would not fit in a data run
};

// Bytes [from, from + n) of a file into out; false when fewer are there,
// with the host's error number in hostError when it gave one.
bool ReadFileRange(const std::string& path, std::uint64_t from, std::vector<std::uint8_t>& out, std::size_t n,
                   int& hostError);

// The most bytes a subfile's data can take: its data run counts bits in 32
// bits. A file larger than this is stored only when it compresses below it.
constexpr std::uint64_t kMaxStoredBytes = 0xFFFFFFFFull / 8;

// Compresses the items. Every subfile gets its type, longest line and
// CRC-32; one whose stream is smaller than its data gets method 1, the
// stream and its size, and gives up its data; the others hold their data.
// onFileDone(n) is called, one call at a time, with the number of files
// finished so far. On a failure the message names the first file that
// failed. A file larger than kMaxStoredBytes cannot be stored as it is:
// its pieces' input is given back as soon as each is compressed and
// checked, and once its pieces' bits pass kMaxStoredBytes the work stops
// there (kTooLarge), so that a refusal costs neither the whole file's time
// nor its memory.
PackOutcome PackFiles(std::vector<PackItem>& items, const PackSettings& settings,
                      const std::function<void(std::size_t)>& onFileDone, std::string& error);

}  // namespace qkyt::tools
