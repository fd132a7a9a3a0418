// Expansion by method and the byte sink: output stream or viewer page.
#include "extract/expand.h"

#include <string_view>

#include "console/messages.h"
#include "console/prompts.h"
#include "extract/crc32.h"
#include "extract/lh5.h"
#include "fileio/stream.h"

namespace qkyt {

namespace {

constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kViewingColour = 14;  // yellow
constexpr std::uint8_t kMethodStore = 0;
constexpr std::uint8_t kMethodLh5 = 1;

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

int ExpandSubfile(SubfileEntry& entry) {
  switch (entry.method) {
    case kMethodStore:
      for (int v = ReadBits(*entry.source, 8); v != -1; v = ReadBits(*entry.source, 8)) {
        PutExpandedByte(static_cast<std::uint8_t>(v), entry);
      }
      break;
    case kMethodLh5:
      Lh5Expand(entry);
      break;
    default:
      ShowError("Unknown compression mode\n");
      break;
  }
  return 0;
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
