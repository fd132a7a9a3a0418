// Walking the subfiles of an open archive, one current subfile at a time:
// its summary, opening it towards a file, the viewer or the printer,
// expanding it, closing it (CRC checked, next header read), or skipping it.
//
// The walk's state and its transitions; a call made in a state the drawing
// gives it no arrow from changes nothing and returns the status its comment
// names:
//
//                     Kopen has read the first header
//                                   |
//                                   v
//        +-------------------> kHeaderRead ------------------------+
//        |                       |       |                         |
//        |                  Open |       | ExpandUnopened          |
//        |                       v       v (no target)             |
//        |                   kOpened -> kExpanded                  |
//        |                    |  | Expand |  |                     |
//        |              Close |  |        |  | Skip                | Skip
//        |                    |  | Skip   |  |                     |
//        |                    |  +--------)--)-------------+       |
//        |                    v   Close   |  v             v       |
//        |                 kClosed <------+  +--------> kSkipping <+
//        |                    | (with a target)            |
//        |                    +-------------+--------------+
//        |                                  | reads the next header
//        +------------- one follows --------+
//                                           | none: the end record, or a
//                                           v failure on the way there
//                                         kEnd
//
// A next header that fails its check is passed over up to the next one
// that passes (archive/resync.h): the bytes passed over are reported as a
// warning on a line of their own (with the subfile the damaged header
// probably named) and note damaged data; the walk goes on from there, or
// ends when no header passes after them. A range passed over before the
// first subfile (found when the archive was opened) is reported when the
// walk is made.
//
// kClosed and kSkipping are the walk's states while Close and Skip run (the
// Keep or DELETE question is asked in kClosed); both leave the walk in
// kHeaderRead or kEnd. Closing
// checks the CRC-32 (a mismatch notes damaged data: for a file or the
// printer the caller's questions decide Keep or DELETE, which removes an
// extracted file, never what went to the printer; a viewed subfile gets
// "Bad CRC after expansion" after its last page). Skipping passes over the
// rest of the data run unchecked; a target already open is dropped as
// unfinished (an extracted file is removed).
//
// Close reports an output that failed to write or to close as
// kSFcloseIoError; an extracted file that did not receive every byte is
// removed, and so is one whose data run could not be read to its end
// (kSFendSeekError, kSFendIoError).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "extract/decode_ahead.h"
#include "extract/expand.h"
#include "extract/questions.h"
#include "runstate/settings.h"

namespace qkyt {

struct SubfileInfo {
  std::optional<std::string> name;   // display name; none when it cannot be built
  std::uint8_t method = 0;
  char type = 0;
  std::uint32_t storedBytes = 0;     // (dataBits + 7) / 8
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t time = 0;
  std::uint16_t maxLine = 0;
  const ByteList* extra = nullptr;   // the entry's, valid while it is current
};

// Where Open sends the expanded bytes.
enum class OpenTarget { kFile, kViewer, kPrinter };

enum class WalkState {
  kHeaderRead,  // the current subfile's header is read, its data run not
  kOpened,      // the current subfile is open towards its target
  kExpanded,    // its data run is expanded (into its target, if opened)
  kClosed,      // being closed: its CRC-32 checked, its target closed
  kSkipping,    // being passed over: the rest of its data run unread
  kEnd,         // no current subfile
};

class SubfileWalk {
 public:
  // A walk from the archive's current subfile (kEnd when it has none), for
  // the run (its settings, and where it notes damaged data and the host's
  // reasons), asking the questions about output files.
  SubfileWalk(ArchiveHandle& archive, RunContext& run, ExtractQuestions& questions);
  SubfileWalk(const SubfileWalk&) = delete;
  SubfileWalk& operator=(const SubfileWalk&) = delete;

  WalkState State() const { return state_; }
  ArchiveHandle& Archive() const { return archive_; }
  // The current subfile, or null in kEnd.
  SubfileEntry* Current() const { return archive_.current.get(); }

  // The summary of the current subfile (`SFnext`), or none in kEnd.
  std::optional<SubfileInfo> Summary() const;
  // Opens the current subfile towards the target (`SFopen`): kHeaderRead ->
  // kOpened on kSFopenOk; a declined or failed open stays in kHeaderRead.
  // kSFopenEnd in kEnd, kSFopenAlreadyOpen once opened or expanded.
  Status Open(OpenTarget target);
  // Expands the opened subfile into its target and notes whether the target
  // received the subfile (ExpandSubfile): kOpened -> kExpanded. The verdict;
  // in any other state nothing is expanded and the verdict is kBadCrc.
  ExpandVerdict Expand();
  // Expands the current subfile's data run into the sink without opening
  // it (ExpandInto): kHeaderRead -> kExpanded, then only Skip goes on. In
  // any other state nothing is expanded and the verdict is kBadCrc.
  ExpandVerdict ExpandUnopened(const ExpandedSink& sink);
  // Closes an opened subfile (`SFclose`): passes over what is left of its
  // data run, checks its CRC-32, closes its target and reads the next
  // header. kSFcloseIoError when nothing is open.
  Status Close();
  // Passes over the current subfile (`SFskip`) and reads the next header.
  // kSFskipOk, also in kEnd (nothing to skip).
  Status Skip();
  // Closes an opened subfile's output and removes the file it was writing
  // (a file left incomplete by damaged data; never the printer). The state
  // does not change: the run ends, or Skip goes on.
  void AbandonOutput();

 private:
  // Reads the next header after a close or a skip: kHeaderRead, or kEnd
  // when there is none (the end record, or a failure, returned).
  Status ReadNext();
  // Passes over the rest of the current data run (`SFend`).
  Status PassDataRun();

  // Notes where the current subfile's data run starts, for the scan after
  // a damaged next header.
  void StartRun();
  // The current subfile as expanded ahead, or null: the walk expands it.
  // The decode-ahead is made at the first expansion.
  const ExpandedAhead* TakeAhead();

  ArchiveHandle& archive_;
  RunContext& run_;
  ExtractQuestions& questions_;
  WalkState state_;
  bool opened_ = false;  // the current subfile has a target (Open succeeded)
  std::int64_t runStart_ = -1;  // the offset of the current data run
  bool runIntact_ = false;      // its expansion passed the CRC
  bool runFailed_ = false;      // its expansion failed (a bad CRC, damaged data)
  std::unique_ptr<DecodeAhead> ahead_;  // none: the walk expands every subfile itself
  bool aheadTried_ = false;
};

}  // namespace qkyt
