// The compression of kytmake's subfiles on several threads: every file cut
// into pieces (see lh5_encoder.h), the pieces of all files compressed by a
// pool of workers, each file's stream joined when its last piece is done,
// checked against the input by the reader's decoder, and kept when it is
// smaller than the file. The streams do not depend on the number of
// threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/kyt_writer.h"

namespace qkyt::tools {

struct PackSettings {
  int level = 5;
  int threads = 1;
  bool verify = true;
};

// One file to compress: its subfile (data read, no stream yet) and the
// name used in messages.
struct PackItem {
  SubfileSpec* subfile = nullptr;
  std::string name;
};

// Runs work(0) .. work(count - 1) on `threads` threads (the caller's among
// them), taken in increasing order. The first exception thrown by a call
// is thrown again here, once every thread has stopped.
void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

// Compresses the items. A subfile whose stream is smaller than its data
// gets method 1, the stream, its size and CRC-32, and gives up its data.
// onFileDone(n) is called, one call at a time, with the number of files
// finished so far. False when a stream does not expand to its input: the
// message names the file.
bool PackFiles(std::vector<PackItem>& items, const PackSettings& settings,
               const std::function<void(std::size_t)>& onFileDone, std::string& error);

}  // namespace qkyt::tools
