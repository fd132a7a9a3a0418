#include "archive/kyt_writer.h"

#include <cstring>
#include <random>
#include <stdexcept>

#include "archive/header.h"
#include "codec/crc32.h"
#include "codec/lh5_encoder.h"
#include "archive/symbol_writer.h"
#include "archive/format.h"

namespace qkyt::tools {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kNameExtSeparator = format::kExtensionMark;
constexpr std::uint8_t kDirSeparator = format::kElementEnd;

// The encoding used for writing: a refused letter still gets an 8-bit body,
// so that only the letter itself is wrong.
char WriteEncoding(char letter) {
  char e = EncodingOf(letter);
  return e ? e : '8';
}

bool HasEscape(const ArchiveSpec& spec) {
  int k = LetterPosition(spec.letter);
  return k >= 0 && (k & format::kEscapeBit) != 0;
}

bool PassesCrLfInTable(const ArchiveSpec& spec) {
  int k = LetterPosition(spec.letter);
  return k >= 0 && (k & format::kCrLfBit) != 0;
}

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x >> 16);
  Put16(v, x & 0xFFFF);
}

void PutCounted8(std::vector<std::uint8_t>& v, const std::string& text, const char* what) {
  if (text.size() > 255) throw std::invalid_argument(std::string(what) + " is longer than 255 bytes");
  v.push_back(static_cast<std::uint8_t>(text.size()));
  v.insert(v.end(), text.begin(), text.end());
}

void PutList(std::vector<std::uint8_t>& v, const std::vector<std::uint8_t>& list, const char* what) {
  if (list.size() > 0xFFFF) throw std::invalid_argument(std::string(what) + " has more than 65535 bytes");
  Put16(v, static_cast<std::uint32_t>(list.size()));
  v.insert(v.end(), list.begin(), list.end());
}

void PutString(std::vector<std::uint8_t>& v, const std::string& text) {
  v.insert(v.end(), text.begin(), text.end());
  v.push_back(0);
}

std::vector<std::uint8_t> ArchiveHeaderContents(const ArchiveSpec& spec) {
  std::vector<std::uint8_t> c;
  Put16(c, spec.version);
  Put16(c, spec.formatVersion);
  Put32(c, spec.created);
  Put16(c, spec.lineLength);
  PutCounted8(c, spec.osName, "the system name");
  PutCounted8(c, spec.osVersion, "the system version");
  PutList(c, spec.excludeChars, "the exclude list");
  c.insert(c.end(), spec.headerTrailing.begin(), spec.headerTrailing.end());
  return c;
}

// The bytes of the data run: the ready stream or the data as they are, or
// the data compressed here (into `made`).
const std::vector<std::uint8_t>& DataOf(const SubfileSpec& f, std::vector<std::uint8_t>& made) {
  if (f.packed) return *f.packed;
  if (f.method != format::kMethodLh5) return f.data;
  made = Lh5Compress(f.data);
  return made;
}

std::vector<std::uint8_t> SubfileHeaderContents(const SubfileSpec& f, std::uint32_t dataBits, std::uint32_t size,
                                                std::uint32_t crc) {
  std::vector<std::uint8_t> c;
  c.push_back(f.method);
  c.push_back(static_cast<std::uint8_t>(f.type));
  Put32(c, dataBits);
  Put32(c, size);
  Put32(c, f.time);
  Put32(c, crc);
  Put16(c, f.maxLine);
  c.push_back(f.rooted ? 1 : 0);
  PutString(c, f.device);
  PutString(c, f.auxName);
  std::string dir;
  for (std::size_t i = 0; i < f.directory.size(); ++i) {
    if (i) dir.push_back(static_cast<char>(kDirSeparator));
    dir += f.directory[i];
  }
  PutString(c, dir);
  PutString(c, f.fileName);
  PutList(c, f.extra, "the extra list");
  c.insert(c.end(), f.trailing.begin(), f.trailing.end());
  return c;
}

// Frames one record: length, contents, CRC-32 of the contents; the hooks
// may change it on the way.
std::vector<std::uint8_t> RecordRun(const ArchiveSpec& spec, int index, std::vector<std::uint8_t> contents) {
  if (spec.editContents) spec.editContents(index, contents);
  std::vector<std::uint8_t> body = contents;
  Put32(body, Crc32Of(contents.data(), contents.size()));
  if (spec.editBody) spec.editBody(index, body);
  if (body.size() > 0xFFFF) throw std::invalid_argument("a record is longer than 65535 bytes");
  std::vector<std::uint8_t> run;
  run.reserve(2 + body.size());
  Put16(run, static_cast<std::uint32_t>(body.size()));
  run.insert(run.end(), body.begin(), body.end());
  if (spec.editRun) spec.editRun(index, run);
  return run;
}

// The second byte for an escaped definition: not excluded, not CR/LF, not
// taken yet; printable characters first, then the other 7-bit ones.
std::uint8_t FreeEscapeFollower(const std::vector<bool>& taken, const std::vector<bool>& excluded) {
  auto usable = [&](int b) { return b != kCr && b != kLf && !taken[b] && !excluded[b]; };
  for (int b = 0x21; b <= 0x7E; ++b) if (usable(b)) return static_cast<std::uint8_t>(b);
  for (int b = 0; b < 0x80; ++b) if (usable(b)) return static_cast<std::uint8_t>(b);
  for (int b = 0x80; b < 0x100; ++b) if (usable(b)) return static_cast<std::uint8_t>(b);
  throw std::invalid_argument("no byte is left to follow the escape byte");
}

}  // namespace

int LetterPosition(char letter) { return format::LetterPosition(static_cast<unsigned char>(letter)); }

char EncodingOf(char letter) {
  const int k = LetterPosition(letter);
  if (k < 0) return 0;
  const std::optional<format::Encoding> e = format::EncodingAt(k);
  return e ? static_cast<char>(*e) : 0;
}

std::size_t ArchiveHeaderRecordLength(const ArchiveSpec& spec) {
  return ArchiveHeaderContents(spec).size() + format::kRecordCrcBytes;
}

std::size_t SubfileHeaderRecordLength(const SubfileSpec& spec) {
  // The numbers' values do not change the length.
  return SubfileHeaderContents(spec, 0, 0, 0).size() + format::kRecordCrcBytes;
}

std::string StoredName(const std::string& name, const std::string& extension) {
  if (extension.empty()) return name;
  return name + static_cast<char>(kNameExtSeparator) + extension;
}

std::string ShownPath(const SubfileSpec& s) {
  std::string name;
  for (const std::string& d : s.directory) name += d + "/";
  for (char c : s.fileName) name += c == static_cast<char>(kNameExtSeparator) ? '.' : c;
  return name;
}

std::vector<SymbolDef> NaturalTable(const ArchiveSpec& spec) {
  const char enc = WriteEncoding(spec.letter);
  const int n = SymbolCount(enc);
  const bool escape = HasEscape(spec) && spec.escape.has_value();
  std::vector<bool> excluded(256, false);
  for (std::uint8_t b : spec.excludeChars) excluded[b] = true;
  const std::vector<bool> asked = excluded;
  // CR and LF cannot stand for symbols where they are passed over.
  if (spec.lineLength != 0 || PassesCrLfInTable(spec)) excluded[kCr] = excluded[kLf] = true;

  std::vector<SymbolDef> table(static_cast<std::size_t>(n));
  // The escape byte after itself is the escape byte's own pair, which the
  // reader never lists among the excluded characters; no other symbol may
  // use it as its follower.
  std::vector<bool> taken(256, false);
  if (escape) taken[*spec.escape] = true;
  std::vector<bool> needsEscape(static_cast<std::size_t>(n), false);
  // Without an escape byte, the symbols of CR and LF take bytes that no
  // other symbol uses (the ASCII encoding leaves the upper half free).
  std::vector<bool> needsFreeByte(static_cast<std::size_t>(n), false);
  std::vector<bool> plain(256, false);
  if (escape) plain[*spec.escape] = true;
  for (int s = 0; s < n; ++s) {
    const int natural = enc == '6' ? s + 33 : s;
    if (escape && natural == *spec.escape) {
      table[s] = {true, *spec.escape};
    } else if (excluded[natural]) {
      if (escape) {
        needsEscape[s] = true;
      } else if (!asked[natural]) {
        needsFreeByte[s] = true;
      } else {
        throw std::invalid_argument("byte " + std::to_string(natural) +
                                    " cannot be a symbol and the format has no escape byte");
      }
    } else {
      table[s] = {false, static_cast<std::uint8_t>(natural)};
      plain[natural] = true;
    }
  }
  for (int s = 0; s < n; ++s) {
    if (needsEscape[s]) {
      std::uint8_t follower = FreeEscapeFollower(taken, excluded);
      taken[follower] = true;
      table[s] = {true, follower};
    } else if (needsFreeByte[s]) {
      int b = 0;
      while (b < 256 && (plain[b] || excluded[b])) ++b;
      if (b == 256)
        throw std::invalid_argument("byte " + std::to_string(enc == '6' ? s + 33 : s) +
                                    " cannot be a symbol and the format has no escape byte");
      plain[b] = true;
      table[s] = {false, static_cast<std::uint8_t>(b)};
    }
  }
  return table;
}

std::vector<SymbolDef> ShuffledTable(const ArchiveSpec& spec, std::uint32_t seed) {
  std::vector<SymbolDef> table = NaturalTable(spec);
  // Only the plain definitions change places: the escaped ones stay with the
  // symbols of the excluded characters, which the reader lists by symbol.
  std::vector<std::size_t> plain;
  for (std::size_t s = 0; s < table.size(); ++s)
    if (!table[s].escaped) plain.push_back(s);
  std::mt19937 random(seed);
  for (std::size_t i = plain.size(); i > 1; --i) {
    std::size_t j = static_cast<std::size_t>(random() % i);
    std::swap(table[plain[i - 1]], table[plain[j]]);
  }
  return table;
}

std::vector<std::uint8_t> LongNameMark() {
  return std::vector<std::uint8_t>(kLongNameMark, kLongNameMark + sizeof kLongNameMark);
}

std::vector<std::uint8_t> PermissionBytes(std::uint16_t mode) {
  return {kPermissionTag, 0, static_cast<std::uint8_t>(mode >> 8), static_cast<std::uint8_t>(mode)};
}

int SignatureScan(const std::vector<std::uint8_t>& bytes) {
  constexpr int kLength = static_cast<int>(format::kSignature.size());
  int i = 0;
  for (std::uint8_t b : bytes) {
    i = b == format::kSignature[static_cast<std::size_t>(i)] ? i + 1 : 0;
    if (i == kLength) return kLength;
  }
  return i;
}

struct ArchiveStream::State {
  State(const ArchiveSpec& s, Out o) : spec(s), out(std::move(o)) {}
  const ArchiveSpec& spec;
  Out out;
  std::vector<SymbolDef> table;
  std::optional<std::uint8_t> escape;
  SymbolSink sink;
  std::vector<std::uint8_t> symbols;  // made, not yet handed on
  int index = 1;
  // The data run being added in parts: its bits not yet turned into
  // symbols (whole groups of every encoding are turned at a time), and how
  // many of its bits are still to come.
  std::vector<std::uint8_t> pending;
  std::uint64_t pendingBits = 0;
  std::uint64_t bitsLeft = 0;
  bool inData = false;

  void Flush(bool all) {
    if (symbols.empty() || (!all && symbols.size() < kStreamPartBytes)) return;
    out(symbols.data(), symbols.size());
    symbols.clear();
  }
};

namespace {

// A run cut into parts of whole bytes that fill whole groups of every
// encoding (13-bit pairs, 7- and 8-bit symbols) spells the same symbols as
// the run at once.
constexpr std::size_t kGroupAlignedBytes = 13 * 7;
constexpr std::size_t kRunPartBytes = kGroupAlignedBytes * 4096;

}  // namespace

ArchiveStream::ArchiveStream(const ArchiveSpec& spec, Out out) : state_(new State(spec, std::move(out))) {}

ArchiveStream::~ArchiveStream() = default;

void ArchiveStream::Start() {
  State& st = *state_;
  const ArchiveSpec& spec = st.spec;
  std::vector<std::uint8_t>& out = st.symbols;
  out.assign(format::kSignature.begin(), format::kSignature.end());
  out.push_back(static_cast<std::uint8_t>(spec.letter));
  if (HasEscape(spec)) {
    if (!spec.escape) throw std::invalid_argument("this format letter needs an escape byte");
    st.escape = spec.escape;
    out.push_back(*st.escape);
  }
  st.table = spec.table.empty() ? NaturalTable(spec) : spec.table;
  WriteTable(out, st.table, st.escape, PassesCrLfInTable(spec), spec.lineLength, spec.splitEscapePairs);
  out.insert(out.end(), spec.afterTable.begin(), spec.afterTable.end());

  SymbolSink& sink = st.sink;
  sink.encoding = WriteEncoding(spec.letter);
  sink.table = &st.table;
  sink.escape = st.escape;
  sink.lineLength = spec.lineLength;
  sink.splitEscapePairs = spec.splitEscapePairs;
  sink.out = &out;

  auto header = RecordRun(spec, 0, ArchiveHeaderContents(spec));
  WriteRun(sink, header, 8ull * header.size());
  st.Flush(false);
}

void ArchiveStream::Add(const SubfileSpec& f) {
  State& st = *state_;
  std::vector<std::uint8_t> made;
  const std::vector<std::uint8_t>& data = DataOf(f, made);
  if (!f.dataBits && data.size() > 0x1FFFFFFFu)
    throw std::invalid_argument("a subfile's data run is longer than 2^32 bits");
  const std::uint32_t dataBits = f.dataBits ? *f.dataBits : static_cast<std::uint32_t>(8 * data.size());
  if (!f.size && f.data.size() > 0xFFFFFFFFu) throw std::invalid_argument("a subfile is 4 GiB or larger");
  const std::uint32_t size = f.size ? *f.size : static_cast<std::uint32_t>(f.data.size());
  const std::uint32_t crc = f.crc ? *f.crc : Crc32OfBuffer(f.data.data(), f.data.size());
  auto run = RecordRun(st.spec, st.index++, SubfileHeaderContents(f, dataBits, size, crc));
  WriteRun(st.sink, run, 8ull * run.size());
  st.Flush(false);
  WriteRun(st.sink, data, dataBits);
  st.Flush(false);
}

void ArchiveStream::AddHeader(const SubfileSpec& f) {
  State& st = *state_;
  if (!f.size || !f.crc || !f.dataBits) throw std::invalid_argument("a header written alone needs its numbers");
  auto run = RecordRun(st.spec, st.index++, SubfileHeaderContents(f, *f.dataBits, *f.size, *f.crc));
  WriteRun(st.sink, run, 8ull * run.size());
  st.Flush(false);
  st.pending.clear();
  st.pendingBits = 0;
  st.bitsLeft = *f.dataBits;
  st.inData = true;
}

void ArchiveStream::AddBits(const std::uint8_t* bytes, std::uint64_t bitCount) {
  State& st = *state_;
  if (!st.inData || bitCount > st.bitsLeft) throw std::invalid_argument("more bits than the data run holds");
  st.bitsLeft -= bitCount;
  std::vector<std::uint8_t>& p = st.pending;
  const unsigned shift = static_cast<unsigned>(st.pendingBits % 8);
  const std::size_t whole = static_cast<std::size_t>(bitCount / 8), rest = static_cast<std::size_t>(bitCount % 8);
  if (shift == 0) {
    p.insert(p.end(), bytes, bytes + whole + (rest ? 1 : 0));
    if (rest) p.back() = static_cast<std::uint8_t>(p.back() & (0xFF00u >> rest));
  } else {
    // The last byte holds `shift` bits; the new bits go on from there.
    const std::size_t n = whole + (rest ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t b = bytes[i];
      if (i == whole) b = static_cast<std::uint8_t>(b & (0xFF00u >> rest));
      p.back() = static_cast<std::uint8_t>(p.back() | b >> shift);
      p.push_back(static_cast<std::uint8_t>(b << (8 - shift)));
    }
  }
  st.pendingBits += bitCount;
  p.resize(static_cast<std::size_t>((st.pendingBits + 7) / 8));
  // Whole parts go on as symbols; the rest waits for more bits.
  if (st.pendingBits / 8 >= kRunPartBytes) {
    const std::size_t take = static_cast<std::size_t>(st.pendingBits / 8) / kGroupAlignedBytes * kGroupAlignedBytes;
    const std::vector<std::uint8_t> part(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(take));
    WriteRun(st.sink, part, 8ull * take);
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(take));
    st.pendingBits -= 8ull * take;
    st.Flush(false);
  }
}

void ArchiveStream::EndData() {
  State& st = *state_;
  if (!st.inData || st.bitsLeft != 0) throw std::invalid_argument("a data run ended before all its bits");
  WriteRun(st.sink, st.pending, st.pendingBits);
  st.pending = {};
  st.pendingBits = 0;
  st.inData = false;
  st.Flush(false);
}

void ArchiveStream::End() {
  State& st = *state_;
  if (st.spec.endRecord) {
    std::vector<std::uint8_t> end{0, 0};
    if (st.spec.editRun) st.spec.editRun(-1, end);
    WriteRun(st.sink, end, 8ull * end.size());
  }
  FinishLines(st.sink);
  st.Flush(true);
}

std::vector<std::uint8_t> WriteArchive(const ArchiveSpec& spec) {
  std::vector<std::uint8_t> out;
  // Room for the symbols of every data run: one per byte in the binary
  // encoding, more in the others (and for escape pairs and line ends).
  std::size_t runs = 0;
  for (const SubfileSpec& f : spec.subfiles) runs += (f.packed ? f.packed->size() : f.data.size()) + 1024;
  out.reserve(runs + 4096);
  ArchiveStream stream(spec, [&](const std::uint8_t* bytes, std::size_t n) { out.insert(out.end(), bytes, bytes + n); });
  stream.Start();
  for (const SubfileSpec& f : spec.subfiles) stream.Add(f);
  stream.End();
  return out;
}

}  // namespace qkyt::tools
