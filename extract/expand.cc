// Expansion by method and the byte sink: output stream or viewer page.
#include "extract/expand.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "archive/format.h"
#include "console/messages.h"
#include "console/prompts.h"
#include "codec/crc32.h"
#include "codec/lh5.h"
#include "extract/lh5_subfile.h"
#include "fileio/stream.h"

namespace qkyt {

namespace {

constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kViewingColour = 14;  // yellow

ViewerPage Page;
bool PageAllocated = false;  // between OpenViewerPage and CloseViewerPage

void ShowPageText() {
  if (Page.buffer) ShowInfo(std::string_view(*Page.buffer).substr(0, Page.used));
}

void StartPage() {
  Page.buffer->clear();
  Page.used = 0;
  Page.left = kViewerPageChars;
}

// Shows a finished page and asks whether to go on; false after Quit.
bool EndPage() {
  ShowPageText();
  ShowInfoColor("Viewing ", kViewingColour);
  ShowInfoColor(ShownName(Page.viewedName), kViewingColour, NameCode());
  if (AskOption(" ~Continue or ~Quit?") == 1) {
    Page.buffer.reset();
    Page.left = 0;
    Page.used = 0;
    return false;
  }
  StartPage();
  return true;
}

// Kept out of line so that the byte path towards a stream stays short.
[[gnu::noinline]] int PutViewerByte(std::uint8_t byte) {
  if (!Page.buffer) return byte;  // Quit earlier in this subfile: discarded
  // A page ends when its rows are used up, or when bare line feeds (which
  // take no room) have filled the page buffer first.
  if ((Page.left <= 0 || Page.used >= kViewerBufferSize) && !EndPage()) return byte;
  // A NUL would end the page's text when it is shown and hide the rest of
  // the page; the screen shows it as a blank, so it is stored as one.
  Page.buffer->push_back(static_cast<char>(byte == kTab || byte == kNul ? ' ' : byte));
  ++Page.used;
  if (byte == kLineFeed) {
    Page.left = static_cast<std::int16_t>(Page.left / kViewerColumns * kViewerColumns);
  } else {
    --Page.left;
  }
  return byte;
}

}  // namespace

namespace {

// Hands on a block of expanded bytes: the running CRC over the whole block,
// then one write of it to a plain output stream, or byte by byte to a
// folding stream or the viewer page.
void PutExpandedBlock(const std::uint8_t* data, std::size_t n, SubfileEntry& entry) {
  entry.crcRunning = Crc32Buffer(entry.crcRunning, data, n);
  if (entry.output && entry.output->width == 0) {
    WriteStreamBlock(data, n, *entry.output);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (entry.output) {
      WriteStreamByte(data[i], *entry.output);
    } else {
      PutViewerByte(data[i]);
    }
  }
}

// The stored data run, copied a block at a time up to the declared size: a
// longer run is damage (its rest is skipped at the close, and the CRC
// tells); one that ends before the size marks the expansion short.
void CopyStored(SubfileEntry& entry) {
  static std::array<std::uint8_t, kExpandBlockSize> block;
  std::uint32_t left = entry.size;
  while (left != 0) {
    const std::size_t want = std::min<std::size_t>(block.size(), left);
    const std::size_t got = ReadRunBytes(*entry.source, block.data(), want);
    if (got != 0) PutExpandedBlock(block.data(), got, entry);
    left -= static_cast<std::uint32_t>(got);
    if (got < want) {
      entry.expandedShort = true;
      return;
    }
  }
}

Lh5Status ExpandLh5(SubfileEntry& entry) {
  return DecodeSubfileLh5(entry, [&entry](const std::uint8_t* run, std::size_t count) {
    PutExpandedBlock(run, count, entry);
  });
}

}  // namespace

Lh5Status ExpandSubfile(SubfileEntry& entry) {
  switch (entry.method) {
    case format::kMethodStore:
      CopyStored(entry);
      return Lh5Status::kOk;
    case format::kMethodLh5:
      return ExpandLh5(entry);
    default:
      ShowError("Unknown compression mode\n");
      entry.expandedShort = entry.size != 0;
      return Lh5Status::kOk;
  }
}

void AbandonOutput(SubfileEntry& entry) {
  if (!entry.output) return;
  entry.output->deleteOnClose = true;
  CloseStream(entry.output.release());
}

int PutExpandedByte(std::uint8_t byte, SubfileEntry& entry) {
  entry.crcRunning = Crc32Update(entry.crcRunning, byte);
  if (entry.output) return WriteStreamByte(byte, *entry.output);
  return PutViewerByte(byte);
}

bool OpenViewerPage(const std::string& viewedName) {
  Page.buffer.emplace();
  Page.buffer->reserve(kViewerBufferSize);
  Page.viewedName = viewedName;
  StartPage();
  PageAllocated = true;
  return true;
}

bool ViewerPageOpen() { return PageAllocated; }

void CloseViewerPage() {
  if (!PageAllocated) return;
  ShowPageText();
  Page.buffer.reset();
  Page.left = 0;
  Page.used = 0;
  PageAllocated = false;
}

const ViewerPage& CurrentViewerPage() { return Page; }

}  // namespace qkyt
