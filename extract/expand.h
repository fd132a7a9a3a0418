// Expansion of the open subfile and the sink of every expanded byte: the
// running CRC-32, then the output stream or the viewer page.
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
#include <optional>
#include <string>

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

// The console paging state of View; one instance, open only between SFopen
// in mode 1 and the release of that subfile.
struct ViewerPage {
  std::optional<std::string> buffer;  // the page's characters; none when closed or after Quit
  std::int16_t left = 0;              // characters that still fit on the page
  std::uint16_t used = 0;             // characters stored
  std::int16_t pageChars = kViewerRows * kViewerColumns;  // the characters of a whole page
  std::uint16_t bufferSize = kViewerBufferSize;           // a page and one row more
  std::string viewedName;             // shown in the page question
};

// Bytes moved per step: the stored copy's block and the largest LH5 run.
constexpr std::size_t kExpandBlockSize = 64 * 1024;

// STORE copies the data run up to the declared size, LH5 decodes it, any
// other method is reported as "Unknown compression mode" and expands to
// nothing. A stored run or an unknown method that gives fewer bytes than
// the declared size sets entry.expandedShort, which the close takes as a
// bad CRC. kOk, or the LH5 decoder's failure (the bytes before it were
// handed on); the caller reports it.
Lh5Status ExpandSubfile(SubfileEntry& entry);
// Closes the entry's output and removes the file it was writing (a file
// left incomplete by damaged data; never the printer).
void AbandonOutput(SubfileEntry& entry);
// Adds the byte to the running CRC, then writes it to the output stream or
// the viewer page. The byte, or -1 when the stream failed to write.
int PutExpandedByte(std::uint8_t byte, SubfileEntry& entry);

// The viewer page, created by SFopen mode 1 and shown/released by
// FreeSubfileEntry.
bool OpenViewerPage(const std::string& viewedName);
bool ViewerPageOpen();
// Shows what the page holds and releases it.
void CloseViewerPage();
// The page state, for inspection.
const ViewerPage& CurrentViewerPage();

}  // namespace qkyt
