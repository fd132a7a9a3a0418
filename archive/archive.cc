#include "archive/archive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/format.h"
#include "archive/header.h"
#include "archive/info.h"
#include "archive/resync.h"
#include "fileio/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "runstate/settings.h"

namespace qkyt {

namespace {

constexpr int kCr = 13;
constexpr int kLf = 10;
constexpr int kSecondHalf = 256;
constexpr int kMaxBitsPerRead = 16;

// Ends the run when its budget is spent: the rest of the last group is
// discarded and the next run starts on a fresh group.
int Deliver(BitSource& s, int count) {
  const std::uint32_t mask = (1u << count) - 1u;
  const int result = static_cast<int>((s.accumulator >> (s.held - count)) & mask);
  s.held = static_cast<std::uint16_t>(s.held - count);
  s.budget -= static_cast<std::uint32_t>(count);
  if (s.budget == 0) {
    s.held = 0;
    s.accumulator = 0;
  }
  return result;
}

bool CanRead(const BitSource& s, int count) {
  return count >= 1 && count <= kMaxBitsPerRead && static_cast<std::uint32_t>(count) <= s.budget;
}

// Text encoding: a pair of symbols (a, b) carries a * 91 + b as 13 bits. An
// input that ends after the first symbol still delivers the pair.
int ReadBitsText(BitSource& s, int count) {
  if (!CanRead(s, count)) return -1;
  while (s.held < count) {
    const int a = NextSymbol(s);
    if (a < 0) return -1;
    const int b = NextSymbol(s);
    const std::uint32_t value = static_cast<std::uint32_t>(a) * 91u + (b < 0 ? 0u : static_cast<std::uint32_t>(b));
    s.accumulator = (s.accumulator << 13) | value;
    s.held = static_cast<std::uint16_t>(s.held + 13);
  }
  return Deliver(s, count);
}

template <int Width>
int ReadBitsPlain(BitSource& s, int count) {
  if (!CanRead(s, count)) return -1;
  constexpr std::uint32_t mask = (1u << Width) - 1u;
  while (s.held < count) {
    const int a = NextSymbol(s);
    if (a < 0) return -1;
    s.accumulator = (s.accumulator << Width) | (static_cast<std::uint32_t>(a) & mask);
    s.held = static_cast<std::uint16_t>(s.held + Width);
  }
  return Deliver(s, count);
}

// A table byte: with CR/LF passing, CR and LF are not definitions.
int ReadTableByte(Stream& in, bool passCrLf) {
  for (;;) {
    const int b = ReadStreamByte(in);
    if (b < 0 || !passCrLf || (b != kCr && b != kLf)) return b;
  }
}

// Reads the N symbol definitions into the table.
Status ReadTable(Stream& in, TranslationTable& table, int symbols, int escape, bool passCrLf) {
  for (int s = 0; s < symbols; ++s) {
    int b = ReadTableByte(in, passCrLf);
    if (b < 0) return kKopenBadHeader;
    int slot = b;
    if (escape >= 0 && b == escape) {
      const int c = ReadTableByte(in, passCrLf);
      if (c < 0) return kKopenBadHeader;
      slot = kSecondHalf + c;
    }
    if (table[static_cast<std::size_t>(slot)] != -1) return kKopenTableOverlap;
    table[static_cast<std::size_t>(slot)] = static_cast<std::int16_t>(s);
  }
  return kKopenOk;
}

// Why the archive file cannot be read though it is there: under the name
// opened, else under the name as given.
UnreadableArchive WhyUnreadable(const std::string& opened, const std::string& given) {
  for (const std::string& name : {opened, given}) {
    std::string reason = platform::Files().WhyUnreadable(name);
    if (!reason.empty()) return {name, std::move(reason)};
  }
  return {};
}

// Kopen without the information block.
Status OpenArchive(ArchiveHandle*& out, const std::string& name, HandleMode mode, bool nameAsGiven,
                   UnreadableArchive* unreadable = nullptr) {
  out = nullptr;
  if (mode != HandleMode::kRead) return kKopenArgumentError;
  ArchiveHandle* handle = NewArchiveHandle();
  if (!handle) return kKopenNoMemory;
  try {
    handle->fileName = nameAsGiven ? name : DefaultExtension(name, "KYT");
  } catch (const std::bad_alloc&) {
    FreeArchiveHandle(handle);
    return kKopenNoMemory;
  }
  handle->inputStorage = OpenStream(handle->fileName, "r8", 0);
  handle->bits.input = handle->inputStorage.get();
  if (!handle->bits.input) {
    if (unreadable != nullptr) *unreadable = WhyUnreadable(handle->fileName, name);
    FreeArchiveHandle(handle);
    return kKopenNotFound;
  }
  handle->mode = HandleMode::kRead;
  const Status st = LocateArchive(*handle);
  if (st != kKopenOk) {
    FreeArchiveHandle(handle);
    return st;
  }
  out = handle;
  return kKopenOk;
}

}  // namespace

Status Kopen(ArchiveHandle*& out, const std::string& name, HandleMode mode, bool nameAsGiven,
             UnreadableArchive* unreadable) {
  const Status st = OpenArchive(out, name, mode, nameAsGiven, unreadable);
  if (st == kKopenOk && out != nullptr) ShowArchiveInfo("Reading", *out);
  return st;
}

bool CarriesLongNameMark(const std::string& name, bool nameAsGiven) {
  ArchiveHandle* handle = nullptr;
  if (OpenArchive(handle, name, HandleMode::kRead, nameAsGiven) != kKopenOk || handle == nullptr) return false;
  const bool mark = handle->longNameMark;
  FreeArchiveHandle(handle);
  return mark;
}

namespace {

// The exit routine's close of an archive left open.
std::string CloseReport(ArchiveHandle* handle) { return StatusText(Kclose(handle)); }

}  // namespace

Status Kclose(ArchiveHandle* handle) {
  if (!handle) return kKcloseInvalidHandle;
  FreeArchiveHandle(handle);
  return kKcloseOk;
}

ArchiveHandle* NewArchiveHandle() {
  ArchiveHandle* handle = new (std::nothrow) ArchiveHandle;
  if (!handle) return nullptr;
  closeArchive = CloseReport;
  try {
    handle->created = CurrentTime(nullptr);
    handle->osName = HostOsName();
    handle->osVersion = HostOsVersion();
  } catch (const std::bad_alloc&) {
    delete handle;
    return nullptr;
  }
  return handle;
}

void FreeByteList(std::unique_ptr<ByteList>& list) { list.reset(); }

SubfileEntry::~SubfileEntry() {
  const platform::BreaksLeftForLater later;  // no end by a break inside a destructor
  if (output) {
    output->deleteOnClose = true;
    output.reset();  // closes the stream, which then discards its file
  } else {
    viewer.reset();  // shows the last, partial page of a viewed subfile
  }
}

void FreeArchiveHandle(ArchiveHandle* handle) {
  if (!handle) return;
  handle->bits.table = nullptr;
  handle->tableStorage.reset();
  handle->osName.clear();
  handle->osVersion.clear();
  FreeByteList(handle->excludeChars);
  handle->current.reset();
  handle->bits.input = nullptr;
  handle->inputStorage.reset();
  handle->fileName.clear();
  delete handle;
}

namespace {

// Reads up to and including the first signature; false when the input ends
// first. The buffered bytes are searched in place, for the signature's
// first byte a whole buffer at a time.
bool FindSignature(Stream& in) {
  std::size_t i = 0;
  for (;;) {
    if (in.position == in.fill && FillStream(in) <= 0) return false;
    const std::uint8_t* const buf = in.buffer->data();
    std::size_t at = in.position;
    const std::size_t end = in.fill;
    while (at < end) {
      if (i == 0) {
        const void* first = std::memchr(buf + at, format::kSignature[0], end - at);
        if (first == nullptr) {
          at = end;
          break;
        }
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(first) - buf) + 1;
        i = 1;
      } else {
        // A byte that breaks the match is not tried again as a new start.
        i = buf[at++] == format::kSignature[i] ? i + 1 : 0;
      }
      if (i == format::kSignature.size()) {
        in.position = static_cast<std::uint16_t>(at);
        return true;
      }
    }
    in.position = static_cast<std::uint16_t>(at);
  }
}

}  // namespace

bool HoldsSignature(const std::string& name) {
  StreamPtr in = OpenStream(name, "r8", 0);
  return in && FindSignature(*in);
}

Status LocateArchive(ArchiveHandle& handle) {
  Stream* in = handle.bits.input;
  if (!in) return kKopenEmpty;
  if (!FindSignature(*in)) return kKopenEmpty;

  const int letter = ReadStreamByte(*in);
  if (letter < 0) return kKopenBadHeader;
  const int k = format::LetterPosition(letter);
  const std::optional<format::Encoding> encoding = k < 0 ? std::nullopt : format::EncodingAt(k);
  if (!encoding) return kKopenInvalidFormat;
  handle.format = *encoding;
  handle.bits.readBits = BitDecoder(handle.format);

  int escape = -1;
  if (k & format::kEscapeBit) {
    escape = ReadStreamByte(*in);
    if (escape < 0) return kKopenBadHeader;
  }

  handle.tableStorage.reset(new (std::nothrow) TranslationTable);
  if (!handle.tableStorage) return kKopenNoMemory;
  TranslationTable& table = *handle.tableStorage;
  handle.bits.table = &table;
  table.fill(-1);
  if (escape >= 0) table[static_cast<std::size_t>(escape)] = static_cast<std::int16_t>(kSecondHalf + escape);

  Status st = ReadTable(*in, table, format::SymbolCount(*encoding), escape, (k & format::kCrLfBit) != 0);
  if (st != kKopenOk) return st;

  st = ReadArchiveHeader(handle);
  if (st != kKopenOk) return st;

  // A damaged first header is passed over up to the next one that passes;
  // an archive without one has no subfile to give.
  std::optional<LostRange> lost;
  if (IsError(ReadSubfileHeaderOrResync(handle, PrecedingRun{}, lost))) return kKopenNoSubfile;
  if (lost && !handle.current) return kKopenNoSubfile;
  handle.lostBeforeFirst = std::move(lost);
  return kKopenOk;
}

ReadBitsOp BitDecoder(format::Encoding encoding) {
  switch (encoding) {
    case format::Encoding::kText: return ReadBitsText;
    case format::Encoding::kAscii: return ReadBitsPlain<7>;
    case format::Encoding::kBinary: return ReadBitsPlain<8>;
  }
  return nullptr;
}

namespace {

template <ReadBitsOp Op>
std::size_t ReadBytesWith(BitSource& s, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i < n; ++i) {
    const int v = Op(s, 8);
    if (v < 0) break;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return i;
}

// The 8-bit encoding between groups: every input byte whose table entry is
// a symbol is that byte of the run; others (escape, passed-over bytes) go
// through the general reader.
std::size_t ReadBytesPlain8(BitSource& s, std::uint8_t* out, std::size_t n) {
  Stream& in = *s.input;
  const TranslationTable& table = *s.table;
  std::size_t i = 0;
  while (i < n && s.held == 0 && s.budget >= 8) {
    if (in.position == in.fill && FillStream(in) <= 0) break;
    const std::uint8_t* buffer = in.buffer->data();
    const std::size_t room = std::min<std::size_t>({n - i, s.budget / 8, std::size_t{in.fill} - in.position});
    std::size_t k = 0;
    std::size_t at = in.position;
    for (; k < room; ++k, ++at) {
      const int e = table[buffer[at]];
      if (static_cast<unsigned>(e) > 0xFF) break;
      out[i + k] = static_cast<std::uint8_t>(e);
    }
    in.position = static_cast<std::uint16_t>(at);
    i += k;
    s.budget -= static_cast<std::uint32_t>(8 * k);
    if (k < room) {
      const int v = ReadBitsPlain<8>(s, 8);
      if (v < 0) return i;
      out[i++] = static_cast<std::uint8_t>(v);
    }
  }
  return i + ReadBytesWith<ReadBitsPlain<8>>(s, out + i, n - i);
}

}  // namespace

// The 7-bit and the text encoding between escape bytes: symbols are taken
// straight from the input buffer into a local accumulator, and whole bytes
// delivered from it, while the run has bytes left. Stops (delivering what
// it has) at an escape byte, at the end of the buffer, or, for the text
// encoding, when a pair's second symbol is not in the buffer yet; the
// general reader then goes on.
template <bool Text>
std::size_t ReadBytesPackedFast(BitSource& s, std::uint8_t* out, std::size_t n) {
  Stream& in = *s.input;
  const TranslationTable& table = *s.table;
  const std::uint8_t* buffer = in.buffer->data();
  std::uint32_t acc = s.accumulator;
  unsigned held = s.held;
  std::size_t at = in.position;
  const std::size_t fill = in.fill;
  const std::size_t limit = std::min<std::size_t>(n, s.budget / 8);
  std::size_t i = 0;
  while (i < limit) {
    if (held >= 8) {
      out[i++] = static_cast<std::uint8_t>(acc >> (held - 8));
      held -= 8;
      continue;
    }
    if constexpr (Text) {
      std::size_t p = at;
      int a = -1;
      int b = -1;
      while (p < fill) {
        const int e = table[buffer[p]];
        if (e >= kSecondHalf) break;
        ++p;
        if (e < 0) continue;
        if (a < 0) {
          a = e;
        } else {
          b = e;
          break;
        }
      }
      if (b < 0) break;
      at = p;
      acc = (acc << 13) | (static_cast<std::uint32_t>(a) * 91u + static_cast<std::uint32_t>(b));
      held += 13;
    } else {
      if (at == fill) break;
      const int e = table[buffer[at]];
      if (e >= kSecondHalf) break;
      ++at;
      if (e < 0) continue;
      acc = (acc << 7) | (static_cast<std::uint32_t>(e) & 0x7F);
      held += 7;
    }
  }
  in.position = static_cast<std::uint16_t>(at);
  s.accumulator = acc;
  s.held = static_cast<std::uint16_t>(held);
  s.budget -= static_cast<std::uint32_t>(8 * i);
  if (s.budget == 0) {
    s.held = 0;
    s.accumulator = 0;
  }
  return i;
}

template <bool Text>
std::size_t ReadBytesPacked(BitSource& s, std::uint8_t* out, std::size_t n) {
  constexpr ReadBitsOp kGeneral = Text ? ReadBitsText : ReadBitsPlain<7>;
  std::size_t i = 0;
  while (i < n) {
    i += ReadBytesPackedFast<Text>(s, out + i, n - i);
    if (i == n) break;
    const int v = kGeneral(s, 8);
    if (v < 0) break;
    out[i++] = static_cast<std::uint8_t>(v);
  }
  return i;
}

// The 8-bit encoding whose every input byte is a symbol (no escape, nothing
// passed over): the run's bytes are read in bulk and translated in place,
// or left as they are when each byte is its own symbol.
std::size_t ReadBytesWhole8(BitSource& s, std::uint8_t* out, std::size_t n, bool identity) {
  const std::size_t want = std::min<std::size_t>(n, s.budget / 8);
  const std::size_t got = ReadStreamBlock(out, want, *s.input);
  if (!identity) {
    const TranslationTable& table = *s.table;
    for (std::size_t i = 0; i < got; ++i) out[i] = static_cast<std::uint8_t>(table[out[i]]);
  }
  s.budget -= static_cast<std::uint32_t>(8 * got);
  if (s.budget == 0) s.accumulator = 0;
  if (got < want || want == n) return got;
  return got + ReadBytesWith<ReadBitsPlain<8>>(s, out + got, n - got);
}

bool EveryByteASymbol(const TranslationTable& table) {
  return std::all_of(table.begin(), table.begin() + 256, [](std::int16_t e) { return e >= 0 && e <= 0xFF; });
}

std::size_t ReadRunBytes(BitSource& source, std::uint8_t* out, std::size_t n) {
  if (source.readBits == ReadBitsPlain<8>) {
    if (source.input == nullptr || source.table == nullptr) return ReadBytesWith<ReadBitsPlain<8>>(source, out, n);
    if (source.held == 0 && EveryByteASymbol(*source.table)) {
      const TranslationTable& table = *source.table;
      bool identity = true;
      for (int b = 0; b < 256; ++b) identity = identity && table[static_cast<std::size_t>(b)] == b;
      return ReadBytesWhole8(source, out, n, identity);
    }
    return ReadBytesPlain8(source, out, n);
  }
  if (source.input != nullptr && source.table != nullptr) {
    if (source.readBits == ReadBitsPlain<7>) return ReadBytesPacked<false>(source, out, n);
    if (source.readBits == ReadBitsText) return ReadBytesPacked<true>(source, out, n);
  }
  return ReadBytesWith<ReadBits>(source, out, n);
}

int NextSymbol(BitSource& source) {
  if (!source.input || !source.table) return -1;
  const TranslationTable& table = *source.table;
  int half = 0;
  for (;;) {
    const int b = ReadStreamByte(*source.input);
    if (b < 0) return -1;
    const int entry = table[static_cast<std::size_t>(half + b)];
    if (entry < 0) continue;  // not a symbol here: passed over
    if (entry >= kSecondHalf) {
      half = kSecondHalf;     // the escape byte
      continue;
    }
    return entry;
  }
}

}  // namespace qkyt
