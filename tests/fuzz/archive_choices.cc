#include "tests/fuzz/archive_choices.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"

namespace qkyt::fuzz {
namespace {

// The largest declared size of a subfile chosen by the input.
constexpr std::uint32_t kMaxDeclaredSize = 1u << 20;
// Where a subfile header's contents hold the declared size (32 bits, high
// byte first), after the method, the type and the data run's length.
constexpr std::size_t kSizeField = 6;

using tools::ArchiveSpec;
using tools::SubfileSpec;

// Reads choices off the input, front to back; zeros once it is used up.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) << 16 | U16(); }
  // 0..n-1.
  unsigned Pick(unsigned n) { return n <= 256 ? Byte() % n : U16() % n; }
  // True one time in n.
  bool OneIn(unsigned n) { return Pick(n) == 0; }
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n && next_ < size_; ++i) out.push_back(data_[next_++]);
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// Name elements: ordinary 8.3 parts, long ones, dots, separators, devices,
// control and high bytes.
std::string NamePart(Choices& c) {
  static const char* const kParts[] = {"README", "DATA", "A", "..", ".", "...", "LONGFILENAME", "PRN", "CON",
                                       "x y", "a\\b", "a/b", "C:", "", "\x01\x1b[2J", "\xe9t\xe9", "NUL", "*"};
  if (c.OneIn(4)) {
    std::string raw;
    for (unsigned n = c.Pick(12); n > 0; --n) raw += static_cast<char>(c.Byte());
    return raw;
  }
  return kParts[c.Pick(sizeof kParts / sizeof kParts[0])];
}

std::vector<std::uint8_t> Data(Choices& c) {
  switch (c.Pick(4)) {
    case 0: return c.Bytes(c.Pick(300));
    case 1: {  // text lines, compressible
      std::vector<std::uint8_t> out;
      const unsigned lines = c.Pick(200);
      const unsigned width = c.Pick(120);
      for (unsigned l = 0; l < lines; ++l) {
        for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>('a' + (l + i) % 26));
        out.push_back('\r');
        out.push_back('\n');
      }
      return out;
    }
    case 2: {  // one repeated pattern, some kilobytes
      const std::vector<std::uint8_t> pattern = c.Bytes(1 + c.Pick(8));
      std::vector<std::uint8_t> out;
      const unsigned n = c.Pick(20000);
      for (unsigned i = 0; i < n && !pattern.empty(); ++i) out.push_back(pattern[i % pattern.size()]);
      return out;
    }
    default: return {};
  }
}

SubfileSpec Subfile(Choices& c) {
  SubfileSpec s;
  if (c.OneIn(8)) s.device = std::string(1, static_cast<char>('A' + c.Pick(26)));
  if (c.OneIn(8)) s.auxName = NamePart(c);
  for (unsigned n = c.Pick(4); n > 1; --n) s.directory.push_back(NamePart(c));
  s.fileName = c.OneIn(2) ? tools::StoredName(NamePart(c), NamePart(c)) : NamePart(c);
  s.rooted = c.OneIn(6);
  static const std::uint8_t kMethods[] = {0, 1, 1, 0, 2, 255};
  s.method = kMethods[c.Pick(sizeof kMethods)];
  static const char kTypes[] = {'8', 'T', '7', '6', 'B', '\0', 'x'};
  s.type = kTypes[c.Pick(sizeof kTypes)];
  s.data = Data(c);
  if (s.method == 1 && c.OneIn(4)) s.packed = c.Bytes(c.Pick(400));  // a stream of the input's own
  s.time = c.U32();
  s.maxLine = c.OneIn(2) ? static_cast<std::uint16_t>(c.Pick(100)) : c.U16();
  if (c.OneIn(6)) s.extra = c.Bytes(c.Pick(8));
  if (c.OneIn(6)) s.trailing = c.Bytes(c.Pick(8));
  if (c.OneIn(10)) s.crc = c.U32();
  if (c.OneIn(10)) s.size = c.OneIn(2) ? c.U32() : static_cast<std::uint32_t>(s.data.size() + c.Pick(64)) - 32;
  // Any data run read as LH5 may be a valid stream that expands without
  // bound (blocks of one-symbol codes give 16 MiB for a few bytes each), so
  // a declared size stays small enough for every run to stay quick; sizes
  // up to 4 GiB are the end-to-end tests' concern.
  if (s.size) *s.size %= kMaxDeclaredSize;
  if (c.OneIn(10)) s.dataBits = c.U32() % (1u << 20);
  return s;
}

ArchiveSpec Spec(Choices& c) {
  ArchiveSpec spec;
  spec.letter = c.OneIn(16) ? static_cast<char>(c.Byte()) : tools::kFormatLetters[c.Pick(32)];
  const int k = tools::LetterPosition(spec.letter);
  if ((k >= 0 && (k & 8) != 0) || c.OneIn(8)) spec.escape = c.Byte();
  for (unsigned n = c.Pick(4); n > 0; --n) spec.excludeChars.push_back(c.Byte());
  switch (c.Pick(4)) {
    case 1: spec.table = tools::ShuffledTable(spec, c.U32()); break;
    case 2: {  // the natural table with an entry changed: a duplicate or a missing byte
      spec.table = tools::NaturalTable(spec);
      if (!spec.table.empty()) {
        tools::SymbolDef& d = spec.table[c.Pick(static_cast<unsigned>(spec.table.size()))];
        d.byte = c.Byte();
        d.escaped = c.OneIn(2);
      }
      break;
    }
    default: break;  // the natural table
  }
  spec.lineLength = c.OneIn(2) ? 0 : static_cast<std::uint16_t>(c.Pick(200));
  spec.splitEscapePairs = c.OneIn(4);
  if (c.OneIn(8)) spec.version = c.U16();
  if (c.OneIn(8)) spec.formatVersion = c.U16();
  spec.created = c.U32();
  if (c.OneIn(4)) spec.osName = NamePart(c);
  if (c.OneIn(4)) spec.osVersion = NamePart(c);
  for (unsigned n = c.Pick(5); n > 0; --n) spec.subfiles.push_back(Subfile(c));
  spec.endRecord = !c.OneIn(8);

  // One edit of a record's contents before its CRC: the record passes it.
  if (c.OneIn(3)) {
    const int index = static_cast<int>(c.Pick(static_cast<unsigned>(spec.subfiles.size() + 1)));
    const unsigned at = c.U16();
    const std::uint8_t value = c.Byte();
    spec.editContents = [index, at, value](int i, std::vector<std::uint8_t>& contents) {
      if (i != index || contents.empty()) return;
      const std::size_t where = at % contents.size();
      // The two high bytes of a subfile's declared size stay: see kMaxDeclaredSize.
      if (i > 0 && (where == kSizeField || where == kSizeField + 1)) return;
      contents[where] = value;
    };
  }
  if (c.OneIn(8)) spec.afterTable = c.Bytes(c.Pick(4));
  return spec;
}

}  // namespace

std::vector<std::uint8_t> BuildChosenArchive(const std::uint8_t* data, std::size_t size) {
  Choices c(data, size);
  std::vector<std::uint8_t> archive;
  bool cut = false;
  unsigned cutBytes = 0;
  try {
    const ArchiveSpec spec = Spec(c);
    cut = c.OneIn(6);
    cutBytes = c.U16();
    archive = tools::WriteArchive(spec);
  } catch (const std::invalid_argument&) {
    return {};  // a choice the writer refuses: a text field too long, a table it cannot write
  }
  if (cut && !archive.empty()) archive.resize(1 + cutBytes % archive.size());
  return archive;
}

}  // namespace qkyt::fuzz
