// The one expansion path, by the decoder table, and the sinks of an opened
// subfile: output stream or viewer page.
#include "extract/expand.h"

#include <new>
#include <string_view>

#include "console/messages.h"
#include "console/prompts.h"
#include "codec/crc32.h"
#include "codec/lh5.h"
#include "extract/methods.h"
#include "fileio/stream.h"
#include "platform/console.h"
#include "platform/system.h"

namespace qkyt {

namespace {

constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kViewingColour = 14;  // yellow

void ShowPageText(const ViewerPage& page) {
  if (page.buffer) ShowInfo(std::string_view(*page.buffer).substr(0, page.used));
}

void StartPage(ViewerPage& page) {
  page.buffer->clear();
  page.used = 0;
  page.left = page.pageChars;
}

// Shows a finished page and asks whether to go on; false after Quit.
bool EndPage(ViewerPage& page) {
  ShowPageText(page);
  ShowInfoColor("Viewing ", kViewingColour);
  ShowInfoColor(ShownName(page.viewedName), kViewingColour, NameCode());
  if (AskOption(" ~Continue or ~Quit?") == 1) {
    page.buffer.reset();
    page.left = 0;
    page.used = 0;
    return false;
  }
  StartPage(page);
  return true;
}

void PutViewerByte(ViewerPage& page, std::uint8_t byte) {
  if (!page.buffer) return;  // Quit earlier in this subfile: discarded
  // A page ends when its rows are used up, or when bare line feeds (which
  // take no room) have filled the page buffer first.
  if ((page.left <= 0 || page.used >= page.bufferSize) && !EndPage(page)) return;
  // A NUL would end the page's text when it is shown and hide the rest of
  // the page; the screen shows it as a blank, so it is stored as one.
  page.buffer->push_back(static_cast<char>(byte == kTab || byte == kNul ? ' ' : byte));
  ++page.used;
  if (byte == kLineFeed) {
    page.left = static_cast<std::int16_t>(page.left / kViewerColumns * kViewerColumns);
  } else {
    --page.left;
  }
}

// The bytes of a subfile's data run, for its decoder.
std::size_t ReadFromRun(void* context, std::uint8_t* out, std::size_t n) {
  return ReadRunBytes(*static_cast<BitSource*>(context), out, n);
}

}  // namespace

ExpandVerdict ExpandStream(MethodDecoders& decoders, std::uint8_t method, const Lh5Input& input, std::uint32_t size,
                           std::uint32_t crc, const ExpandedSink& sink) {
  decoders.Start(method, input, size);
  std::uint32_t sum = kCrc32Preset;
  std::uint64_t expanded = 0;
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    if (decoders.Fill(run, count) != Lh5Status::kOk) return ExpandVerdict::kDamaged;
    if (count == 0) break;
    sum = Crc32Buffer(sum, run, count);
    expanded += count;
    if (sink) sink(run, count);
  }
  // Data that ends before the declared size is as damaged as a CRC that
  // differs, even when the CRC of the bytes there matches.
  if (expanded != size) return ExpandVerdict::kBadCrc;
  return (sum ^ kCrc32Preset) == crc ? ExpandVerdict::kGood : ExpandVerdict::kBadCrc;
}

ExpandVerdict ExpandInto(SubfileEntry& entry, const ExpandedSink& sink, const ExpandedAhead* ahead) {
  if (ahead != nullptr) {
    if (sink) {
      std::size_t at = 0;
      for (const std::uint32_t count : ahead->runs) {
        sink(ahead->bytes + at, count);
        at += count;
      }
    }
    return ahead->verdict;
  }
  if (!MethodDecoders::Knows(entry.method)) return ExpandVerdict::kUnknownMethod;
  Lh5Input input;
  input.read = ReadFromRun;
  input.context = entry.source;
  // Counted in 64 bits so that the largest bit counts round up correctly.
  input.bytes = static_cast<std::uint32_t>((std::uint64_t{entry.dataBits} + 7) >> 3);
  return ExpandStream(ProgramDecoders(), entry.method, input, entry.size, entry.crc, sink);
}

ExpandedSink OutputSink(SubfileEntry& entry) {
  if (!entry.output) {
    auto* page = static_cast<ViewerPage*>(entry.viewer.get());
    if (page == nullptr) return nullptr;
    return [page](const std::uint8_t* run, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) PutViewerByte(*page, run[i]);
    };
  }
  Stream& stream = *entry.output;
  if (stream.width == 0) {
    return [&stream](const std::uint8_t* run, std::size_t count) { WriteStreamBlock(run, count, stream); };
  }
  return [&stream](const std::uint8_t* run, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) WriteStreamByte(run[i], stream);
  };
}

ExpandVerdict ExpandSubfile(SubfileEntry& entry, const ExpandedAhead* ahead) {
  const ExpandVerdict verdict = ExpandInto(entry, OutputSink(entry), ahead);
  switch (verdict) {
    case ExpandVerdict::kGood:
      entry.intact = true;
      break;
    case ExpandVerdict::kUnknownMethod:
      ShowError("Unknown compression mode\n");
      entry.intact = entry.size == 0 && entry.crc == Crc32Of(nullptr, 0);
      break;
    case ExpandVerdict::kBadCrc:
    case ExpandVerdict::kDamaged:
      entry.intact = false;
      break;
  }
  return verdict;
}

void AbandonOutput(SubfileEntry& entry) {
  if (!entry.output) return;
  entry.output->deleteOnClose = true;
  CloseStream(entry.output.release());
}

int ViewerRowsFor(int screenRows) {
  if (screenRows <= kViewerRows + 1) return kViewerRows;
  return std::min(screenRows - 1, kViewerMostRows);
}

std::unique_ptr<ViewerPage> OpenViewerPage(const std::string& viewedName) {
  auto page = std::unique_ptr<ViewerPage>(new (std::nothrow) ViewerPage);
  if (!page) return nullptr;
  const int rows = ViewerRowsFor(platform::Con().Rows());
  page->pageChars = static_cast<std::int16_t>(rows * kViewerColumns);
  page->bufferSize = static_cast<std::uint16_t>((rows + 1) * kViewerColumns);
  page->buffer.emplace();
  page->buffer->reserve(page->bufferSize);
  page->viewedName = viewedName;
  StartPage(*page);
  return page;
}

ViewerPage::~ViewerPage() {
  const platform::BreaksLeftForLater later;  // no end by a break inside a destructor
  ShowPageText(*this);
}

}  // namespace qkyt
