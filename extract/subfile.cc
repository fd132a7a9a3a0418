// The subfile walk: the summary of the current subfile, opening it towards
// a file, the viewer or the printer, closing it with its CRC-32 checked, and
// skipping.
#include "extract/subfile.h"

#include <algorithm>

#include "archive/header.h"
#include "console/messages.h"
#include "console/progress.h"
#include "console/prompts.h"
#include "driver/settings.h"
#include "extract/expand.h"
#include "extract/output.h"
#include "fileio/stream.h"
#include "platform/console.h"
#include "platform/files.h"

namespace qkyt {

namespace {

constexpr int kModeFile = 0;
constexpr int kModeViewer = 1;
constexpr int kModePrinter = 2;
constexpr std::uint16_t kPrinterFoldAbove = 80;
constexpr const char* kPrinterName = "PRN";

constexpr Status kOpenOk = 0x0400;
constexpr Status kOpenEnd = 0x0401;
constexpr Status kAlreadyOpen = 0x8402;
constexpr Status kNoMemory = 0x8403;
constexpr Status kPrinterError = 0x8409;
constexpr Status kBadRedirection = 0x840A;
constexpr Status kCloseOk = 0x0500;
constexpr Status kCloseIoError = 0x8501;
constexpr Status kSkipOk = 0x0600;
constexpr Status kSkipUpdateFile = 0x8601;
constexpr Status kEndOk = 0x0700;
constexpr Status kSeekError = 0x8701;
constexpr Status kEndIoError = 0x8702;

constexpr std::uint32_t kCrcPreset = 0xFFFFFFFFu;

// Symbols that carry the given number of bits in the archive's encoding.
std::uint64_t SymbolsFor(std::uint64_t bits, char format) {
  switch (format) {
    case '6':
      return (bits + 12) / 13 * 2;  // two symbols carry 13 bits
    case '7':
      return (bits + 6) / 7;
    default:
      return (bits + 7) / 8;
  }
}

// Every symbol is one input byte when the table has no escape entries.
bool OneByteSymbols(const BitSource& source) {
  if (source.table == nullptr) return false;
  return std::none_of(source.table->begin(), source.table->begin() + 256,
                      [](std::int16_t e) { return e > 0xFF; });
}

// Closes the output stream of an entry and tells whether every byte reached
// the file. An extracted file that did not is removed: it is not what the
// archive holds.
bool CloseOutput(SubfileEntry& entry) {
  Stream* stream = entry.output.release();
  const bool printer = stream->name == kPrinterName;
  const std::string name = stream->name;
  const bool deleting = stream->deleteOnClose;
  const bool failedBefore = stream->failed;
  const bool closed = CloseStream(stream) == 0;
  if (failedBefore || !closed) {
    if (!printer && !deleting) platform::Files().Remove(name);
    return false;
  }
  return true;
}

}  // namespace

const SubfileInfo* SFnext(ArchiveHandle& handle) {
  static SubfileInfo info;
  const SubfileEntry* entry = handle.current.get();
  if (entry == nullptr) return nullptr;
  info.name = BuildSubfilePath(entry->name.get(), kDisplayForm);
  info.method = entry->method;
  info.type = entry->type;
  info.storedBytes = static_cast<std::uint32_t>((std::uint64_t{entry->dataBits} + 7) >> 3);
  info.size = entry->size;
  info.crc = entry->crc;
  info.time = entry->time;
  info.maxLine = entry->maxLine;
  info.extra = entry->extra.get();
  return &info;
}

Status SFopen(SubfileEntry*& out, ArchiveHandle& handle, int mode) {
  out = nullptr;
  if (handle.mode != 'R' || !handle.current) return kOpenEnd;
  SubfileEntry& entry = *handle.current;
  if (entry.output) return kAlreadyOpen;
  Status st = kOpenOk;
  switch (mode) {
    case kModeFile:
      st = CreateOutputFile(entry);
      if (IsError(st)) return st;
      break;
    case kModeViewer: {
      entry.output.reset();
      const std::string viewed = BuildSubfilePath(entry.name.get(), kDisplayForm).value_or(std::string());
      if (!OpenViewerPage(viewed)) return kNoMemory;
      break;
    }
    case kModePrinter: {
      const std::uint16_t width = entry.maxLine > kPrinterFoldAbove ? Settings.printerWidth : 0;
      entry.output = OpenStream(kPrinterName, "w", width);
      if (!entry.output) return kPrinterError;
      break;
    }
    default:
      return kBadRedirection;
  }
  entry.crcRunning = kCrcPreset;
  out = &entry;
  return st;
}

Status SFclose(SubfileEntry* entry) {
  CloseProgress();
  if (entry == nullptr) return kCloseIoError;
  ArchiveHandle* archive = entry->archive;
  if (archive == nullptr || archive->mode != 'R') {
    FreeSubfileEntry(entry);
    return kCloseIoError;
  }
  const Status st = SFend(*entry);
  if (IsError(st)) {
    // The data run could not be read to its end: what was written is not
    // the subfile, so an extracted file goes as after a failed write.
    if (entry->output) {
      entry->output->failed = true;
      CloseOutput(*entry);
    }
    FreeSubfileEntry(entry);
    return st;
  }
  // A subfile that expanded to fewer bytes than it declares is as damaged
  // as one whose CRC differs, even when the CRC of those bytes matches.
  const bool crcMatches = (entry->crcRunning ^ kCrcPreset) == entry->crc && !entry->expandedShort;
  bool written = true;
  bool viewedMismatch = false;
  if (entry->output) {
    // Write out what is buffered first, so that a failed write is known
    // before the user is asked about the file.
    Stream& output = *entry->output;
    if (FlushStream(output) != 0) output.failed = true;
    if (!output.failed && !crcMatches) {
      // Kept or deleted, the subfile was damaged: the run ends with the
      // damaged-data code unless a failure gives one of its own.
      NoteDamagedData();
      if (AskOption("\nBad CRC after expansion, ~Keep or ~DELETE file? ") == 1 &&
          output.name != kPrinterName) {
        // What reached the printer cannot be taken back; only a file is deleted.
        output.deleteOnClose = true;
      }
    }
    written = CloseOutput(*entry);
  } else if (!crcMatches) {
    // Viewed: the last page is shown when the entry is released, and the
    // warning comes after it.
    NoteDamagedData();
    viewedMismatch = true;
  }
  FreeSubfileEntry(entry);
  if (viewedMismatch) {
    if (platform::Con().Col() > 1) ShowWarning("\n");  // columns count from 1
    ShowWarning("Bad CRC after expansion\n");
  }
  if (!written) return kCloseIoError;
  const Status next = ReadSubfileHeader(*archive);
  if (IsError(next)) return next;
  return kCloseOk;
}

Status SFskip(ArchiveHandle& handle) {
  if (handle.mode != 'R') return kSkipUpdateFile;
  SubfileEntry* entry = handle.current.get();
  if (entry == nullptr) return kSkipOk;  // nothing left to skip
  // The inverted running CRC then equals the stored one: no complaint.
  entry->crcRunning = 0;
  entry->crc = kCrcPreset;
  const Status st = SFclose(entry);
  return IsError(st) ? st : kSkipOk;
}

Status SFend(SubfileEntry& entry) {
  BitSource& source = *entry.source;
  const std::uint32_t unfetched = source.budget > source.held ? source.budget - source.held : 0;
  if (unfetched != 0) {
    const ArchiveHandle* archive = entry.archive;
    const std::uint64_t count = SymbolsFor(unfetched, archive->format);
    if (source.input != nullptr && archive->lineLength == 0 && OneByteSymbols(source)) {
      const std::int64_t here = TellStream(*source.input);
      const std::int64_t target = here + static_cast<std::int64_t>(count);
      // The host lets a seek pass the end of a file; for the data run that
      // is a run cut short, as a read at the end would be.
      const std::int64_t length = platform::Files().Length(source.input->handle);
      if (here < 0 || length < 0 || target > length || SeekStream(*source.input, target) < 0) {
        return kSeekError;
      }
    } else {
      for (std::uint64_t i = 0; i < count; ++i) {
        if (NextSymbol(source) == -1) return kEndIoError;
      }
    }
  }
  source.accumulator = 0;
  source.budget = 0;
  source.held = 0;
  return kEndOk;
}

void FreeSubfileEntry(SubfileEntry* entry) {
  if (entry == nullptr) return;
  entry->name.reset();
  FreeByteList(entry->extra);
  if (entry->output) {
    CloseStream(entry->output.release());
  } else if (ViewerPageOpen()) {
    CloseViewerPage();  // the last, partial page of a viewed subfile
  }
  ArchiveHandle* archive = entry->archive;
  if (archive != nullptr && archive->current.get() == entry) {
    archive->current.reset();
  } else {
    delete entry;
  }
}

void FreeByteList(std::unique_ptr<ByteList>& list) { list.reset(); }

}  // namespace qkyt
