// Expansion of a subfile into a sink, with its verdict, for every command
// that reads subfile data (extraction, View, Print, View to standard
// output, Test); the sinks of an opened subfile: the output stream or the
// viewer page.
//
// The viewer page holds one screen of 24 rows of 80 columns; on a screen of
// more than 25 rows it holds all rows but the last (the question's), up to
// kViewerMostRows. A tab or a NUL
// is stored as a blank; a line feed rounds the room left down to whole rows.
// The first byte that arrives after a full page (or after the page buffer
// filled up) shows the page and asks " ~Continue or ~Quit?"; Quit discards
// the rest of the subfile, which is still expanded for its CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codec/lh5.h"

namespace qkyt {

constexpr int kViewerRows = 24;
constexpr int kViewerColumns = 80;
// The page buffer holds a page and one row more (bare line feeds take no room).
constexpr std::size_t kViewerBufferSize = (kViewerRows + 1) * kViewerColumns;
// The tallest page: its count of characters must fit the page's 16 bits.
constexpr int kViewerMostRows = 400;
static_assert((kViewerMostRows + 1) * kViewerColumns <= 32767);

// The rows of a page on a screen of screenRows rows: kViewerRows, or all
// but the last row of a taller screen (at most kViewerMostRows).
int ViewerRowsFor(int screenRows);

// The console paging state of View, made when a subfile is opened towards
// the viewer and held by its entry; letting go of it shows what is left of
// the page.
struct ViewerPage final : SubfileViewer {
  ~ViewerPage() override;
  std::optional<std::string> buffer;  // the page's characters; none after Quit
  std::int16_t left = 0;              // characters that still fit on the page
  std::uint16_t used = 0;             // characters stored
  std::int16_t pageChars = kViewerRows * kViewerColumns;  // the characters of a whole page
  std::uint16_t bufferSize = kViewerBufferSize;           // a page and one row more
  std::string viewedName;             // shown in the page question
};

// What the expansion of a subfile found.
enum class ExpandVerdict {
  kGood,           // every declared byte expanded and the CRC-32 matches
  kBadCrc,         // the CRC-32 differs, or the data ended before the declared size
  kUnknownMethod,  // a method this reader cannot expand: nothing expanded
  kDamaged,        // the decoder refused the data ("Bad table"): the expansion stopped there
};

// Receives each run of expanded bytes, in order.
using ExpandedSink = std::function<void(const std::uint8_t* run, std::size_t count)>;

class MethodDecoders;

// A subfile expanded ahead of the walk (extract/decode_ahead.h): its bytes
// in the runs the decoder gave them, and the verdict, kGood or kBadCrc (a
// subfile whose data is damaged or whose method is unknown is always
// expanded by the walk itself).
struct ExpandedAhead {
  const std::uint8_t* bytes = nullptr;  // the runs, one after the other
  std::vector<std::uint32_t> runs;      // the length of each run, in order
  ExpandVerdict verdict = ExpandVerdict::kBadCrc;
};

// The expansion loop, on any thread with its own decoders: expands a data
// run of a known method from input to the declared size, handing every run
// to the sink (a null sink discards them) and checking the CRC-32 over
// them; kGood, kBadCrc or kDamaged.
ExpandVerdict ExpandStream(MethodDecoders& decoders, std::uint8_t method, const Lh5Input& input, std::uint32_t size,
                           std::uint32_t crc, const ExpandedSink& sink);

// The one expansion path: expands the current subfile's data run by the
// decoder of its method, up to the declared size, handing every run to the
// sink (a null sink discards them) and computing the CRC-32 over them, and
// tells what it found. On kDamaged the runs before the failure were handed
// on; the rest of the data run is left for the close or skip, which pass
// over whatever was not read. Shows nothing and ends nothing.
// With `ahead`, the subfile's runs expanded ahead are handed to the sink
// in their runs instead, and its verdict told.
ExpandVerdict ExpandInto(SubfileEntry& entry, const ExpandedSink& sink, const ExpandedAhead* ahead = nullptr);

// The sink of an opened entry: its output stream (one write per run, or
// byte by byte when the stream folds lines for the printer), or its viewer
// page when it has no output (neither: the bytes are discarded).
ExpandedSink OutputSink(SubfileEntry& entry);

// Expands an opened entry into its OutputSink and notes for the
// close whether the output is the subfile (entry.intact). An unknown
// method is reported here ("Unknown compression mode") and expands to
// nothing, which is the subfile only when it is empty with the CRC-32 of
// no bytes. The verdict; on kDamaged the caller reports it.
ExpandVerdict ExpandSubfile(SubfileEntry& entry, const ExpandedAhead* ahead = nullptr);
// Closes the entry's output and removes the file it was writing (a file
// left incomplete by damaged data; never the printer).
void AbandonOutput(SubfileEntry& entry);

// A fresh viewer page for the named subfile, sized to the screen; null
// when there is no memory for it.
std::unique_ptr<ViewerPage> OpenViewerPage(const std::string& viewedName);

}  // namespace qkyt
