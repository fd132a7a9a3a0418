// The subfile walk: the summary of the current subfile, opening it towards
// a file, the viewer or the printer, expanding it, closing it with its
// CRC-32 checked, and skipping.
#include "extract/subfile.h"

#include <algorithm>

#include "archive/header.h"
#include "archive/resync.h"
#include "console/messages.h"
#include "console/progress.h"
#include "console/prompts.h"
#include "runstate/settings.h"
#include "extract/expand.h"
#include "extract/output.h"
#include "extract/questions.h"
#include "fileio/stream.h"
#include "platform/console.h"
#include "platform/files.h"

namespace qkyt {

namespace {

constexpr std::uint16_t kPrinterFoldAbove = 80;
constexpr const char* kPrinterName = "PRN";

// Symbols that carry the given number of bits in the archive's encoding.
std::uint64_t SymbolsFor(std::uint64_t bits, format::Encoding encoding) {
  switch (encoding) {
    case format::Encoding::kText:
      return (bits + 12) / 13 * 2;  // two symbols carry 13 bits
    case format::Encoding::kAscii:
      return (bits + 6) / 7;
    case format::Encoding::kBinary:
      break;
  }
  return (bits + 7) / 8;
}

// Every symbol is one input byte when the table has no escape entries.
bool OneByteSymbols(const BitSource& source) {
  if (source.table == nullptr) return false;
  return std::none_of(source.table->begin(), source.table->begin() + 256,
                      [](std::int16_t e) { return e > 0xFF; });
}

// Closes the output stream of an entry and tells whether every byte reached
// the file. An extracted file that did not never takes its name: it is not
// what the archive holds.
// A failed write or close notes the host's reason for " (0501) I/O error".
bool CloseOutput(SubfileEntry& entry, RunContext& run) {
  Stream* stream = entry.output.release();
  const bool failedBefore = stream->failed;
  const int errorBefore = stream->error;
  const int closeError = CloseStream(stream);
  const bool written = !failedBefore && closeError == 0;
  if (!written) run.NoteHostFailure(kSFcloseIoError, failedBefore ? errorBefore : closeError);
  return written;
}

// The bytes passed over after a damaged header, on a line of their own.
void ReportLostRange(const LostRange& lost, RunContext& run) {
  run.NoteDamagedData();
  std::string name;
  if (lost.probableName)
    name = ShownName(BuildSubfilePath(lost.probableName.get(), kDisplayForm, run.settings).value_or(""));
  ShowWarningLine(DamagedRangeText(lost.from, lost.to - 1, name), NameCode());
}

}  // namespace

SubfileWalk::SubfileWalk(ArchiveHandle& archive, RunContext& run, ExtractQuestions& questions)
    : archive_(archive),
      run_(run),
      questions_(questions),
      state_(archive.current ? WalkState::kHeaderRead : WalkState::kEnd) {
  if (archive_.lostBeforeFirst) {
    ReportLostRange(*archive_.lostBeforeFirst, run_);
    archive_.lostBeforeFirst.reset();
  }
  StartRun();
}

void SubfileWalk::StartRun() {
  runStart_ = Current() != nullptr ? InputOffset(archive_) : -1;
  runIntact_ = false;
  runFailed_ = false;
}

std::optional<SubfileInfo> SubfileWalk::Summary() const {
  const SubfileEntry* entry = Current();
  if (state_ == WalkState::kEnd || entry == nullptr) return std::nullopt;
  SubfileInfo info;
  info.name = BuildSubfilePath(entry->name.get(), kDisplayForm, run_.settings);
  info.method = entry->method;
  info.type = entry->type;
  info.storedBytes = static_cast<std::uint32_t>((std::uint64_t{entry->dataBits} + 7) >> 3);
  info.size = entry->size;
  info.crc = entry->crc;
  info.time = entry->time;
  info.maxLine = entry->maxLine;
  info.extra = entry->extra.get();
  return info;
}

Status SubfileWalk::Open(OpenTarget target) {
  if (archive_.mode != HandleMode::kRead || state_ == WalkState::kEnd || Current() == nullptr) return kSFopenEnd;
  if (state_ != WalkState::kHeaderRead) return kSFopenAlreadyOpen;
  SubfileEntry& entry = *Current();
  Status st = kSFopenOk;
  switch (target) {
    case OpenTarget::kFile:
      st = CreateOutputFile(entry, run_, questions_);
      if (IsError(st)) return st;
      break;
    case OpenTarget::kViewer: {
      const std::string viewed = BuildSubfilePath(entry.name.get(), kDisplayForm, run_.settings).value_or(std::string());
      entry.viewer = OpenViewerPage(viewed);
      if (!entry.viewer) return kSFopenNoMemory;
      break;
    }
    case OpenTarget::kPrinter: {
      const std::uint16_t width = entry.maxLine > kPrinterFoldAbove ? run_.settings.printerWidth : 0;
      entry.output = OpenStream(kPrinterName, "w", width);
      if (!entry.output) {
        run_.NoteHostFailure(kSFopenPrinterError, platform::Files().LastError());
        return kSFopenPrinterError;
      }
      break;
    }
    default:
      return kSFopenBadRedirection;
  }
  entry.intact = false;
  // Declined: nothing was opened, and the subfile is still only read.
  if (st == kSFopenOk) {
    state_ = WalkState::kOpened;
    opened_ = true;
  }
  return st;
}

ExpandVerdict SubfileWalk::Expand() {
  if (state_ != WalkState::kOpened) return ExpandVerdict::kBadCrc;
  const ExpandVerdict verdict = ExpandSubfile(*Current(), TakeAhead());
  state_ = WalkState::kExpanded;
  runIntact_ = verdict == ExpandVerdict::kGood;
  runFailed_ = verdict == ExpandVerdict::kBadCrc || verdict == ExpandVerdict::kDamaged;
  return verdict;
}

ExpandVerdict SubfileWalk::ExpandUnopened(const ExpandedSink& sink) {
  if (state_ != WalkState::kHeaderRead) return ExpandVerdict::kBadCrc;
  const ExpandVerdict verdict = ExpandInto(*Current(), sink, TakeAhead());
  state_ = WalkState::kExpanded;
  runIntact_ = verdict == ExpandVerdict::kGood;
  runFailed_ = verdict == ExpandVerdict::kBadCrc || verdict == ExpandVerdict::kDamaged;
  return verdict;
}

const ExpandedAhead* SubfileWalk::TakeAhead() {
  if (!aheadTried_) {
    aheadTried_ = true;
    ahead_ = DecodeAhead::For(archive_);
  }
  if (!ahead_ || runStart_ < 0) return nullptr;
  return ahead_->Take(runStart_, *Current());
}

void SubfileWalk::AbandonOutput() {
  if (opened_) qkyt::AbandonOutput(*Current());
}

Status SubfileWalk::Close() {
  CloseProgress();
  if (!opened_ || (state_ != WalkState::kOpened && state_ != WalkState::kExpanded)) return kSFcloseIoError;
  SubfileEntry& entry = *Current();
  state_ = WalkState::kClosed;
  opened_ = false;
  const Status st = PassDataRun();
  if (IsError(st)) {
    // The data run could not be read to its end: what was written is not
    // the subfile, so an extracted file goes as after a failed write.
    if (entry.output) {
      entry.output->failed = true;
      CloseOutput(entry, run_);
    }
    archive_.current.reset();
    state_ = WalkState::kEnd;
    return st;
  }
  const bool crcMatches = entry.intact;
  bool written = true;
  bool viewedMismatch = false;
  if (entry.output) {
    // Write out what is buffered first, so that a failed write is known
    // before the user is asked about the file.
    Stream& output = *entry.output;
    if (FlushStream(output) != 0) output.failed = true;
    if (!output.failed && !crcMatches) {
      // Kept or deleted, the subfile was damaged: the run ends with the
      // damaged-data code unless a failure gives one of its own.
      run_.NoteDamagedData();
      if (questions_.AskBadCrc() == DamagedFileAnswer::kDelete && output.name != kPrinterName) {
        // What reached the printer cannot be taken back; only a file is deleted.
        output.deleteOnClose = true;
      }
    }
    written = CloseOutput(entry, run_);
  } else if (!crcMatches) {
    // Viewed: the last page is shown when the entry goes, and the warning
    // comes after it.
    run_.NoteDamagedData();
    viewedMismatch = true;
  }
  archive_.current.reset();
  if (viewedMismatch) {
    if (platform::Con().Col() > 1) ShowWarning("\n");  // columns count from 1
    ShowWarning("Bad CRC after expansion\n");
  }
  if (!written) {
    state_ = WalkState::kEnd;
    return kSFcloseIoError;
  }
  const Status next = ReadNext();
  if (IsError(next)) return next;
  return kSFcloseOk;
}

Status SubfileWalk::Skip() {
  if (archive_.mode != HandleMode::kRead) return kSFskipUpdateFile;
  if (state_ == WalkState::kEnd || Current() == nullptr) return kSFskipOk;  // nothing left to skip
  CloseProgress();
  // A skipped subfile is never checked, and a target already open is
  // dropped as unfinished with the entry.
  state_ = WalkState::kSkipping;
  opened_ = false;
  const Status st = PassDataRun();
  archive_.current.reset();
  if (IsError(st)) {
    state_ = WalkState::kEnd;
    return st;
  }
  const Status next = ReadNext();
  return IsError(next) ? next : kSFskipOk;
}

Status SubfileWalk::ReadNext() {
  std::optional<LostRange> lost;
  const Status st = ReadSubfileHeaderOrResync(archive_, PrecedingRun{runStart_, runIntact_, runFailed_}, lost);
  if (lost) ReportLostRange(*lost, run_);
  state_ = Current() != nullptr ? WalkState::kHeaderRead : WalkState::kEnd;
  StartRun();
  return st;
}

Status SubfileWalk::PassDataRun() {
  SubfileEntry& entry = *Current();
  BitSource& source = *entry.source;
  const std::uint32_t unfetched = source.budget > source.held ? source.budget - source.held : 0;
  if (unfetched != 0) {
    const std::uint64_t count = SymbolsFor(unfetched, archive_.format);
    if (source.input != nullptr && archive_.lineLength == 0 && OneByteSymbols(source)) {
      const std::int64_t here = TellStream(*source.input);
      const std::int64_t target = here + static_cast<std::int64_t>(count);
      // The host lets a seek pass the end of a file; for the data run that
      // is a run cut short, as a read at the end would be.
      const std::int64_t length = StreamLength(*source.input);
      if (here < 0 || length < 0 || target > length || SeekStream(*source.input, target) < 0) {
        return kSFendSeekError;
      }
    } else {
      for (std::uint64_t i = 0; i < count; ++i) {
        if (NextSymbol(source) == -1) {
          // A read error of the archive has a reason; its end has none.
          if (source.input != nullptr && source.input->failed) run_.NoteHostFailure(kSFendIoError, source.input->error);
          return kSFendIoError;
        }
      }
    }
  }
  source.accumulator = 0;
  source.budget = 0;
  source.held = 0;
  return kSFendOk;
}

}  // namespace qkyt
