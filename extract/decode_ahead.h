// Expansion ahead of the walk, on a thread of its own: while the program's
// thread writes one subfile, this one reads the next headers and data runs
// from their offsets and expands them, so that the walk finds them done.
//
// Only the work moves: the walk still reads every header itself, opens,
// asks, writes, closes and shows everything in its own order, and hands
// each run of a subfile expanded ahead to its target exactly as the
// decoder gave it (the same runs, so the same writes and the same progress
// window). The thread shows nothing, takes no signal and never touches the
// walk's stream: it reads through a positioned reader of its own.
//
// It runs only where the data runs lie in the file as they are: an archive
// of the 8-bit encoding whose every byte is a symbol (no escape byte,
// nothing passed over), on more than one processor, on a file system that
// gives a positioned reader. It expands only what it can hand over whole: a
// subfile of a known method of at most kMostExpanded bytes whose data run
// holds at most kMostExpanded bytes and reads whole, and whose expansion
// ends sound or with a CRC that differs; anything else (a damaged data
// run, a read that fails, an unknown method, a large subfile) the walk
// expands itself, exactly as without this thread. The thread follows the
// headers that pass their check; at one that does not, at the end record
// or at a read that fails it stops, and it starts again after the subfile
// the walk asks for next whenever the walk is elsewhere (after going past
// damage, for example). A walk that waits for the thread and has a break
// to serve expands the subfile itself, so that its own calls serve it.
//
// Memory: the ring of kMostQueued bytes that the subfiles expanded ahead
// wait in for the walk (at most kMostQueuedSubfiles of them), the data run
// being expanded (at most kMostExpanded bytes), a read window of 256 KiB
// and the thread's decoders (about 170 KB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/archive.h"
#include "extract/expand.h"

namespace qkyt {

inline constexpr std::size_t kMostExpanded = 512 * 1024;
inline constexpr std::size_t kMostQueued = 1024 * 1024;
inline constexpr std::size_t kMostQueuedSubfiles = 512;
// Any subfile expanded ahead finds room in the ring once it is empty.
static_assert(kMostExpanded <= kMostQueued);

class DecodeAhead {
 public:
  // A decode-ahead for the archive, or null where it cannot run (see above)
  // or its thread cannot be made.
  static std::unique_ptr<DecodeAhead> For(ArchiveHandle& archive);
  ~DecodeAhead();  // stops the thread and waits for it
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The current subfile expanded ahead, its data run starting at runAt in
  // the archive's file and its header's fields those of entry; null when
  // the walk is to expand it itself. Waits while the thread is on its way
  // to it. Valid until the next Take. Only the program's thread calls it.
  const ExpandedAhead* Take(std::int64_t runAt, const SubfileEntry& entry);

  // Subfiles handed over so far (for tests).
  std::size_t HandedOver() const { return handedOver_; }

  struct Shared;

 private:
  explicit DecodeAhead(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
  std::size_t handedOver_ = 0;
};

}  // namespace qkyt
