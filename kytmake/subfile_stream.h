// kytmake's subfiles written to the archive as they are made, in order, in
// bounded memory: a file to compress (or to keep as it is, with --store) is
// cut into pieces that the workers read and compress a few at a time ahead
// of the writer (at most kPiecesAheadPerThread pieces' bytes per thread,
// and kMostPiecesAhead pieces or subfiles made ahead); when its last
// piece is back, its header is written and then its data run: the joined
// pieces' bits when the stream is smaller than the file, else the file read
// again (and found unchanged). The bits of a large file wait in a scratch
// file instead of memory. The archive is the one the whole-archive writer
// makes of the same subfiles, whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/kyt_writer.h"
#include "kytmake/kytmake_pack.h"

namespace qkyt::tools {

// Pieces handed to the workers and not yet written, per thread.
constexpr std::size_t kPiecesAheadPerThread = 2;
constexpr std::size_t kMostPiecesAhead = 4096;
// A file with more bytes than this keeps its compressed pieces in the
// scratch file until its header can be written.
constexpr std::uint64_t kHeldFileBytes = std::uint64_t{8} << 20;

// One subfile to write, as made.
struct QueuedSubfile {
  SubfileSpec spec;     // its header fields, and its data when it is not read in pieces
  bool pieces = false;  // its data is still in `path`, `size` bytes
  std::string path;
  std::uint64_t size = 0;
};

enum class StreamOutcome {
  kOk,
  kNotMade,     // make() failed; its message is the caller's
  kUnreadable,  // a file could not be read, or not to the size it had, or changed
  kWrong,       // a stream does not expand to its input (an internal error)
  kTooLarge,    // a file's stored data would not fit in a data run
  kScratch,     // the scratch file could not be made, written or read
};

struct SubfileStreamSettings {
  PackSettings pack;
  bool compress = true;             // else files are kept as they are
  std::string scratchDirectory;     // where the scratch file goes
};

// make(next) fills `next` with the next subfile: 1 made, 0 none left, -1
// failed. written(record) is told of each subfile once it is in the
// archive: its header fields with size, CRC-32 and data bits set and no
// data. On a failure the message names the file; what the archive stream
// throws (std::invalid_argument, or what its output throws) passes through.
StreamOutcome WriteSubfiles(ArchiveStream& archive, const SubfileStreamSettings& settings,
                            const std::function<int(QueuedSubfile&)>& make,
                            const std::function<void(const SubfileSpec&)>& written, std::string& error);

}  // namespace qkyt::tools
