#include "archive/resync.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "archive/format.h"
#include "archive/header.h"
#include "codec/crc32.h"

namespace qkyt {

namespace {

constexpr int kSecondHalf = 256;
// A subfile header holds 21 bytes of numbers and flag, four terminators,
// the extra list's count and the CRC.
constexpr std::size_t kMinSubfileRecord = 21 + 4 + 2 + format::kRecordCrcBytes;
constexpr std::size_t kMaxRecord = format::kMaxRecord;
constexpr std::size_t kLengthBytes = 2;
// Symbols a header run of the longest record can take (the text encoding:
// two symbols for 13 bits), and a few more for the end of the longest run.
constexpr std::size_t kRunSymbolsMax = ((kLengthBytes + kMaxRecord) * 8 + 12) / 13 * 2 + 2;
constexpr std::size_t kReadBlock = 1 << 16;

// Symbols that carry the given number of bits in the encoding.
std::uint64_t SymbolsFor(std::uint64_t bits, format::Encoding encoding) {
  switch (encoding) {
    case format::Encoding::kText:
      return (bits + 12) / 13 * 2;
    case format::Encoding::kAscii:
      return (bits + 6) / 7;
    case format::Encoding::kBinary:
      break;
  }
  return (bits + 7) / 8;
}

// Whole bytes that a run of that many symbols carries.
std::size_t BytesCarried(std::size_t symbols, format::Encoding encoding) {
  switch (encoding) {
    case format::Encoding::kText:
      return symbols / 2 * 13 / 8;
    case format::Encoding::kAscii:
      return symbols * 7 / 8;
    case format::Encoding::kBinary:
      break;
  }
  return symbols;
}


// The archive's symbols from an offset on, each with the offset of its
// first byte, read as the reader's NextSymbol reads them.
class SymbolWindow {
 public:
  SymbolWindow(Stream& in, const TranslationTable& table, std::int64_t from)
      : in_(in), table_(table), next_(from) {
    ok_ = SeekStream(in_, from) >= 0;
  }

  // At least `count` symbols from index `first` on, unless the input ends
  // first: the count there is.
  std::size_t Have(std::size_t first, std::size_t count) {
    while (symbols_.size() - first < count && Read()) {
    }
    return std::min(count, symbols_.size() - first);
  }
  std::size_t Left(std::size_t first) const { return symbols_.size() - first; }
  const std::uint8_t* Symbols(std::size_t first) const { return symbols_.data() + first; }
  std::int64_t OffsetOf(std::size_t index) const { return index < offsets_.size() ? offsets_[index] : next_; }
  // Forgets the symbols before `first`; indexes count from there again.
  void Drop(std::size_t first) {
    symbols_.erase(symbols_.begin(), symbols_.begin() + static_cast<std::ptrdiff_t>(first));
    offsets_.erase(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(first));
  }

 private:
  bool Read() {
    if (!ok_) return false;
    const std::size_t got = ReadStreamBlock(block_.data(), block_.size(), in_);
    if (got == 0) {
      ok_ = false;
      return false;
    }
    std::size_t k = symbols_.size();
    symbols_.resize(k + got);
    offsets_.resize(k + got);
    for (std::size_t i = 0; i < got; ++i, ++next_) {
      const int entry = table_[static_cast<std::size_t>(half_ + block_[i])];
      if (entry < 0) continue;  // not a symbol here: passed over
      if (entry >= kSecondHalf) {
        half_ = kSecondHalf;     // the escape byte starts the symbol
        start_ = next_;
        continue;
      }
      symbols_[k] = static_cast<std::uint8_t>(entry);
      offsets_[k++] = half_ == 0 ? next_ : start_;
      half_ = 0;
    }
    symbols_.resize(k);
    offsets_.resize(k);
    return true;
  }

  Stream& in_;
  const TranslationTable& table_;
  std::int64_t next_;   // the offset of the next byte to read
  std::int64_t start_ = 0;  // the offset of a pending escape byte
  int half_ = 0;
  bool ok_ = false;
  std::vector<std::uint8_t> symbols_;
  std::vector<std::int64_t> offsets_;
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(kReadBlock);
};

// The first `count` bytes of a run that starts at the first of `available`
// symbols, as ReadBits(8) delivers them; false when the symbols run out.
bool RunBytes(format::Encoding encoding, const std::uint8_t* symbols, std::size_t available, std::size_t count,
              std::uint8_t* out) {
  if (encoding == format::Encoding::kBinary) {
    if (available < count) return false;
    std::copy(symbols, symbols + count, out);
    return true;
  }
  std::uint32_t acc = 0;
  unsigned held = 0;
  std::size_t next = 0;
  for (std::size_t k = 0; k < count; ++k) {
    while (held < 8) {
      if (encoding == format::Encoding::kAscii) {
        if (next >= available) return false;
        acc = (acc << 7) | (symbols[next++] & 0x7Fu);
        held += 7;
      } else {
        if (next + 1 >= available) return false;
        // Unmasked, as the reader ORs a pair's value in.
        acc = (acc << 13) | (symbols[next] * 91u + symbols[next + 1]);
        next += 2;
        held += 13;
      }
    }
    out[k] = static_cast<std::uint8_t>(acc >> (held - 8));
    held -= 8;
  }
  return true;
}

// The first four bytes of a run (its length, then a subfile header's
// method and type) as one big-endian word, as RunBytes would give them,
// without a loop: this runs at every symbol position.
inline bool HeadWord(format::Encoding encoding, const std::uint8_t* s, std::size_t available, std::uint32_t& head) {
  switch (encoding) {
    case format::Encoding::kBinary:
      if (available < 4) return false;
      head = std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 | std::uint32_t{s[2]} << 8 | s[3];
      return true;
    case format::Encoding::kAscii: {
      if (available < 5) return false;  // 35 bits
      const std::uint64_t v = std::uint64_t{s[0] & 0x7Fu} << 28 | std::uint64_t{s[1] & 0x7Fu} << 21 |
                              std::uint64_t{s[2] & 0x7Fu} << 14 | std::uint64_t{s[3] & 0x7Fu} << 7 | (s[4] & 0x7Fu);
      head = static_cast<std::uint32_t>(v >> 3);
      return true;
    }
    case format::Encoding::kText: {
      if (available < 6) return false;  // three pairs, 39 bits
      // Each pair's value ORed in unmasked, as the reader does.
      std::uint64_t v = s[0] * 91u + s[1];
      v = v << 13 | (s[2] * 91u + s[3]);
      v = v << 13 | (s[4] * 91u + s[5]);
      head = static_cast<std::uint32_t>(v >> 7);
      return true;
    }
  }
  return false;
}

bool KnownMethod(std::uint8_t method) { return method == format::kMethodStore || method == format::kMethodLh5; }
bool PrintableType(std::uint8_t type) { return type >= 0x20 && type < 0x7F; }

// The fields of a record body that passed its CRC: every field inside the
// record, a known method, a printable type, a file name. The entry holds
// them.
bool FieldsPlausible(const std::uint8_t* body, std::size_t n, SubfileEntry& entry) {
  return KnownMethod(body[0]) && PrintableType(body[1]) &&
         ParseSubfileHeader(body, n - format::kRecordCrcBytes, entry) == kSFopenOk && !entry.name->fileName.empty();
}

// The subfile header run at the first of `available` symbols, when it
// passes: its length, CRC and fields. `runEnd` gives the offset after the
// run's symbols; the data run must fit between there and the file's end.
template <typename RunEnd>
bool HeaderPasses(format::Encoding encoding, const std::uint8_t* symbols, std::size_t available,
                  std::int64_t fileLength, RunEnd runEnd) {
  // The length, the method and the type first: most positions fail there.
  std::uint32_t head = 0;
  if (!HeadWord(encoding, symbols, available, head)) return false;
  const std::size_t n = head >> 16;
  if (n < kMinSubfileRecord || n > kMaxRecord || !KnownMethod(static_cast<std::uint8_t>(head >> 8)) ||
      !PrintableType(static_cast<std::uint8_t>(head)))
    return false;
  std::array<std::uint8_t, kLengthBytes + kMaxRecord> run;
  if (!RunBytes(encoding, symbols, available, kLengthBytes + n, run.data())) return false;
  const std::uint8_t* body = run.data() + kLengthBytes;
  if (!RecordCrcMatches(body, n)) return false;
  SubfileEntry entry;
  if (!FieldsPlausible(body, n, entry)) return false;
  const std::uint64_t used = SymbolsFor((kLengthBytes + n) * 8, encoding);
  const std::int64_t end = runEnd(used);
  // Every symbol takes at least one byte.
  return SymbolsFor(entry.dataBits, encoding) <= static_cast<std::uint64_t>(std::max<std::int64_t>(0, fileLength - end));
}

// A name whose path holds no control byte but its separators: damage that
// left the record readable may still have hit the name.
bool ReadableName(const SubfileName& name) {
  auto readable = [](const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return (b < 0x20 || b == 0x7F) && c != format::kElementEnd && c != format::kExtensionMark;
    });
  };
  return readable(name.device) && readable(name.directory) && readable(name.fileName);
}

// The name the header expected at `at` holds, when its record reads as a
// subfile header though its CRC fails.
std::unique_ptr<SubfileName> ProbableName(ArchiveHandle& handle, std::int64_t at) {
  SymbolWindow window(*handle.bits.input, *handle.bits.table, at);
  const std::size_t available = window.Have(0, kRunSymbolsMax);
  std::array<std::uint8_t, kLengthBytes + kMaxRecord> run;
  if (!RunBytes(handle.format, window.Symbols(0), available, kLengthBytes, run.data())) return nullptr;
  const std::size_t n = std::size_t{run[0]} << 8 | run[1];
  if (n < kMinSubfileRecord || n > kMaxRecord) return nullptr;
  if (!RunBytes(handle.format, window.Symbols(0), available, kLengthBytes + n, run.data())) return nullptr;
  SubfileEntry entry;
  if (ParseSubfileHeader(run.data() + kLengthBytes, n - format::kRecordCrcBytes, entry) != kSFopenOk ||
      entry.name->fileName.empty() || !ReadableName(*entry.name))
    return nullptr;
  return std::move(entry.name);
}

void EmptyBits(BitSource& s) {
  s.accumulator = 0;
  s.held = 0;
  s.budget = 0;
}

}  // namespace

std::int64_t InputOffset(const ArchiveHandle& handle) {
  Stream* in = handle.bits.input;
  if (in == nullptr) return -1;
  if (in->hostAt >= 0) return in->hostAt - in->fill + in->position;
  return TellStream(*in);
}

std::int64_t FindSubfileHeader(ArchiveHandle& handle, std::int64_t from, std::int64_t except, std::int64_t until) {
  Stream* in = handle.bits.input;
  const TranslationTable* table = handle.bits.table;
  if (in == nullptr || table == nullptr || from < 0) return -1;
  const std::int64_t fileLength = StreamLength(*in);
  SymbolWindow window(*in, *table, from);
  std::size_t i = 0;
  for (;;) {
    const std::size_t available = window.Have(i, kRunSymbolsMax);
    if (available == 0 || (until >= 0 && window.OffsetOf(i) >= until)) return -1;
    if (HeaderPasses(handle.format, window.Symbols(i), available, fileLength,
                     [&](std::uint64_t used) { return window.OffsetOf(i + static_cast<std::size_t>(used)); })) {
      const std::int64_t at = window.OffsetOf(i);
      if (at != except) return at;
    }
    ++i;
    // Only the symbols a candidate still needs are kept when more are read.
    if (window.Left(i) < kRunSymbolsMax) {
      window.Drop(i);
      i = 0;
    }
  }
}

bool HeaderUnderEndRecord(ArchiveHandle& handle) {
  if (handle.endRecordAt < 0 || handle.bits.input == nullptr || handle.bits.table == nullptr) return false;
  SymbolWindow window(*handle.bits.input, *handle.bits.table, handle.endRecordAt);
  const std::size_t available = window.Have(0, kRunSymbolsMax);
  std::array<std::uint8_t, kLengthBytes + kMaxRecord> run;
  const std::size_t bytes = std::min(run.size(), BytesCarried(available, handle.format));
  if (bytes < kLengthBytes + kMinSubfileRecord || !RunBytes(handle.format, window.Symbols(0), available, bytes, run.data()))
    return false;
  const std::uint8_t* body = run.data() + kLengthBytes;
  // The CRC of the first k content bytes, against the four bytes after them.
  std::uint32_t crc = kCrc32Preset;
  for (std::size_t k = 0; k + format::kRecordCrcBytes <= bytes - kLengthBytes; ++k) {
    const std::size_t n = k + format::kRecordCrcBytes;
    if (n >= kMinSubfileRecord && (crc ^ kCrc32Preset) == StoredRecordCrc(body, n)) {
      SubfileEntry entry;
      if (FieldsPlausible(body, n, entry)) return true;
    }
    crc = Crc32Update(crc, body[k]);
  }
  return false;
}

namespace {

// An end record read at `expected` after a run that failed: when a header
// that passes follows, the walk goes on from it and the bytes between are
// lost; else the end stands (kSFopenEnd, the input left after it).
Status GoPastEndAfterDamage(ArchiveHandle& handle, const PrecedingRun& run, std::int64_t expected,
                            std::optional<LostRange>& lost) {
  Stream* in = handle.bits.input;
  const std::int64_t after = InputOffset(handle);
  // With every byte a symbol of its own, a run's stored length leads to
  // the next header whatever damage its bytes took.
  const bool mayHaveShifted = run.start >= 0 && !EveryByteASymbol(*handle.bits.table);
  const std::int64_t found = FindSubfileHeader(handle, mayHaveShifted ? run.start : expected, expected);
  EmptyBits(handle.bits);
  if (found < 0 || SeekStream(*in, found) < 0) {
    SeekStream(*in, after);
    return kSFopenEnd;
  }
  handle.atEnd = false;
  handle.endRecordAt = -1;
  if (found > expected) {
    LostRange range;
    range.from = expected;
    range.to = found;
    lost = std::move(range);
  }
  return ReadSubfileHeader(handle);
}

}  // namespace

Status ReadSubfileHeaderOrResync(ArchiveHandle& handle, const PrecedingRun& run, std::optional<LostRange>& lost) {
  lost.reset();
  Stream* in = handle.bits.input;
  if (handle.atEnd || in == nullptr || handle.bits.table == nullptr) return ReadSubfileHeader(handle);
  const std::int64_t expected = InputOffset(handle);
  const Status st = ReadSubfileHeader(handle);
  if (st == kSFopenEnd && handle.atEnd) {
    handle.endRecordAt = expected;
    if (run.failed && expected >= 0) return GoPastEndAfterDamage(handle, run, expected, lost);
  }
  if (st != kSFopenBadHeader || expected < 0) return st;

  const std::int64_t fileLength = StreamLength(*in);
  // The archive ends where the header should be: cut short, nothing lost.
  if (fileLength >= 0 && expected >= fileLength) return st;
  const bool mayHaveShifted = run.start >= 0 && !run.intact && !EveryByteASymbol(*handle.bits.table);
  const std::int64_t found = FindSubfileHeader(handle, mayHaveShifted ? run.start : expected, expected);
  EmptyBits(handle.bits);
  const std::int64_t resume = found >= 0 ? found : fileLength;
  if (resume > expected) {
    LostRange range;
    range.from = expected;
    range.to = resume;
    range.probableName = ProbableName(handle, expected);
    lost = std::move(range);
  }
  if (found < 0) {
    SeekStream(*in, fileLength);
    return kSFopenEnd;
  }
  if (SeekStream(*in, found) < 0) return kSFopenBadHeader;
  return ReadSubfileHeader(handle);
}

}  // namespace qkyt
