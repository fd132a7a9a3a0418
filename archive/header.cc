/*
 * Reads the header records of an archive and unpacks them into the handle and its current subfile
 * entry. ReadHeaderRecord takes one record from the handle's bit source and checks its length and
 * CRC; the archive and subfile readers then walk its contents with a RecordCursor. The cursor's
 * overrun flag is sticky: after one failed take the later ones yield zeros or empty texts, so a
 * parser can take a row of fields and test the flag once at the end. The bit source's budget is
 * shared state, set anew before each run of bits: length, body, then subfile data.
 */
#include "archive/header.h"

#include <algorithm>
#include <new>
#include <string>

#include "archive/format.h"
#include "codec/crc32.h"

namespace qkyt {

namespace {

constexpr int kMinRecord = static_cast<int>(format::kMinRecord);
constexpr int kMaxRecord = static_cast<int>(format::kMaxRecord);
constexpr int kCrcBytes = static_cast<int>(format::kRecordCrcBytes);
constexpr std::uint32_t kLengthBudget = 17;  // 16 length bits; the 17th keeps the run open

// Compares n with what is left instead of adding it to a pointer, so a huge count cannot wrap. On
// failure the cursor stays where it was and `at` is not written.
bool Take(RecordCursor& c, std::size_t n, const std::uint8_t*& at) {
  if (c.overrun || n > c.left) {
    c.overrun = true;
    return false;
  }
  at = c.next;
  c.next += n;
  c.left -= n;
  return true;
}

// Big-endian: the bytes 0x01 0x2C give 300. The 0 returned on an overrun looks like a stored 0, so
// callers must look at c.overrun before they rely on the value.
std::uint32_t TakeNumber(RecordCursor& c, std::size_t bytes) {
  const std::uint8_t* at = nullptr;
  if (!Take(c, bytes, at)) return 0;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | at[i];
  return v;
}

// A text with a length byte in front (no terminator).
std::string TakeCountedText(RecordCursor& c) {
  const std::size_t n = TakeNumber(c, 1);
  const std::uint8_t* at = nullptr;
  if (!Take(c, n, at)) return {};
  return std::string(reinterpret_cast<const char*>(at), n);
}

// A zero-terminated text; one without its terminator inside the record
// overruns.
std::string TakeTerminatedText(RecordCursor& c) {
  if (c.overrun) return {};
  std::size_t n = 0;
  while (n < c.left && c.next[n] != 0) ++n;
  const std::uint8_t* at = nullptr;
  // n + 1 takes the terminator too. When none was found n equals c.left, so this asks for one byte
  // too many and sets the overrun.
  if (!Take(c, n + 1, at)) return {};
  return std::string(reinterpret_cast<const char*>(at), n);
}

// The fixed fields that open a subfile header.
SubfileFields TakeFields(RecordCursor& c) {
  // The statements follow the stored order, 21 bytes in all; reordering them would change the
  // format that is read.
  SubfileFields f;
  f.method = static_cast<std::uint8_t>(TakeNumber(c, 1));
  f.type = static_cast<char>(TakeNumber(c, 1));
  f.dataBits = TakeNumber(c, 4);
  f.size = TakeNumber(c, 4);
  f.time = TakeNumber(c, 4);
  f.crc = TakeNumber(c, 4);
  f.maxLine = static_cast<std::uint16_t>(TakeNumber(c, 2));
  f.rooted = static_cast<std::uint8_t>(TakeNumber(c, 1));
  return f;
}

// The body must hold at least the CRC bytes, or the subtraction wraps. The cursor points into the
// vector, which must outlive it and not be resized meanwhile.
RecordCursor ContentsOf(const std::vector<std::uint8_t>& body) {
  RecordCursor c;
  c.next = body.data();
  c.left = body.size() - kCrcBytes;
  return c;
}

}  // namespace

int ReadHeaderRecord(ArchiveHandle& handle, std::vector<std::uint8_t>& body) {
  body.clear();
  // Once the end record has been seen, further calls answer 0 without touching the source.
  if (handle.atEnd) return 0;
  BitSource& s = handle.bits;
  if (!s.readBits) return -1;
  s.budget = kLengthBudget;
  const int high = ReadBits(s, 8);
  if (high < 0) return -1;
  const int low = ReadBits(s, 8);
  if (low < 0) return -1;
  const int n = high * 256 + low;
  if (n == 0) {
    handle.atEnd = true;
    return 0;
  }
  // Bytes 4 and 0 give 1024, the longest body accepted. The lower bound also ensures that the CRC
  // check below has its four bytes and some content.
  if (n < kMinRecord || n > kMaxRecord) return -1;
  s.budget = 8u * static_cast<std::uint32_t>(n);
  try {
    body.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    const int v = ReadBits(s, 8);
    if (v < 0) {
      body.clear();
      return -1;
    }
    body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  if (!RecordCrcMatches(body.data(), body.size())) {
    body.clear();
    return -1;
  }
  return n;
}

std::uint32_t StoredRecordCrc(const std::uint8_t* body, std::size_t n) {
  std::uint32_t stored = 0;
  for (std::size_t i = n - kCrcBytes; i < n; ++i) stored = (stored << 8) | body[i];
  return stored;
}

bool RecordCrcMatches(const std::uint8_t* body, std::size_t n) {
  return Crc32Of(body, n - kCrcBytes) == StoredRecordCrc(body, n);
}

std::unique_ptr<ByteList> ReadByteList(RecordCursor& cursor) {
  const std::size_t count = TakeNumber(cursor, 2);
  const std::uint8_t* at = nullptr;
  // Null stands for an empty list as well as for one that does not fit; only cursor.overrun tells
  // the two apart.
  if (cursor.overrun || count == 0 || !Take(cursor, count, at)) return nullptr;
  auto list = std::unique_ptr<ByteList>(new (std::nothrow) ByteList);
  if (!list) return nullptr;
  try {
    list->bytes.assign(at, at + count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return list;
}

Status ReadArchiveHeader(ArchiveHandle& handle) {
  std::vector<std::uint8_t> body;
  // The comparison catches both -1 and the 0 of an end record, since an archive cannot open with
  // its end.
  if (ReadHeaderRecord(handle, body) < kMinRecord) return kKopenBadHeader;
  handle.osName.clear();
  handle.osVersion.clear();
  handle.excludeChars.reset();

  RecordCursor c = ContentsOf(body);
  const std::uint16_t version = static_cast<std::uint16_t>(TakeNumber(c, 2));
  const std::uint16_t formatVersion = static_cast<std::uint16_t>(TakeNumber(c, 2));
  if (c.overrun) return kKopenBadHeader;  // too short for the version words
  // Stored before the range check, so the handle shows both versions even when the archive is
  // refused as incompatible.
  handle.version = version;
  handle.formatVersion = formatVersion;
  if (formatVersion < format::kFormatVersionMin || formatVersion > format::kFormatVersionMax)
    return kKopenIncompatibleVersion;

  const std::uint32_t created = TakeNumber(c, 4);
  const std::uint16_t lineLength = static_cast<std::uint16_t>(TakeNumber(c, 2));
  try {
    // The texts and the list go into locals first; the handle receives them only after the overrun
    // check has passed.
    std::string osName = TakeCountedText(c);
    std::string osVersion = TakeCountedText(c);
    std::unique_ptr<ByteList> exclude = ReadByteList(c);
    // The fields must lie within the record: a text or list that runs past
    // its end is refused like a damaged record.
    if (c.overrun) return kKopenBadHeader;
    handle.created = created;
    handle.lineLength = lineLength;
    handle.osName = std::move(osName);
    handle.osVersion = std::move(osVersion);
    handle.excludeChars = std::move(exclude);
    // The length test must come first, as the mark is optional and fewer than four bytes may
    // remain. Other trailing bytes are ignored.
    handle.longNameMark = c.left >= sizeof kLongNameMark &&
                          std::equal(kLongNameMark, kLongNameMark + sizeof kLongNameMark, c.next);
  } catch (const std::bad_alloc&) {
    return kKopenNoMemory;
  }
  return kKopenOk;
}

Status ParseSubfileHeader(const std::uint8_t* contents, std::size_t size, SubfileEntry& entry) {
  RecordCursor c;
  c.next = contents;
  c.left = size;
  const SubfileFields f = TakeFields(c);
  // The entry is filled before the overrun is known, so after a failure its contents must not be
  // used.
  entry.method = f.method;
  entry.type = f.type;
  entry.dataBits = f.dataBits;
  entry.size = f.size;
  entry.time = f.time;
  entry.crc = f.crc;
  entry.maxLine = f.maxLine;
  const std::uint8_t rooted = f.rooted;
  try {
    auto name = std::make_unique<SubfileName>();
    name->rooted = rooted;
    name->device = TakeTerminatedText(c);
    name->auxName = TakeTerminatedText(c);
    name->directory = TakeTerminatedText(c);
    name->fileName = TakeTerminatedText(c);
    entry.name = std::move(name);
    entry.extra = ReadByteList(c);
  } catch (const std::bad_alloc&) {
    return kSFopenNoMemory;
  }
  // A header whose fields run past the end of its record is refused.
  if (c.overrun) return kSFopenBadHeader;
  // This block is optional; without it the entry's permission and link fields keep their initial
  // values. Mode bytes 0x81 0xA4 give 0100644, a regular file.
  if (c.left >= kPermissionBytes && c.next[0] == kPermissionTag && c.next[1] == 0) {
    entry.permissions = static_cast<std::uint16_t>(c.next[2] << 8 | c.next[3]);
    const std::uint8_t* tag = c.next + kPermissionBytes;
    // The length is tested before the tag bytes are read. One tag byte decides both flags, so at
    // most one of them is set.
    const bool tagged = c.left >= kPermissionBytes + kHardLinkBytes && tag[1] == 0 && tag[2] == 0 && tag[3] == 0;
    entry.hardLink = tagged && tag[0] == kHardLinkTag;
    entry.furtherNames = tagged && tag[0] == kFurtherNamesTag;
  }
  return kSFopenOk;
}

// Takes the same steps as ParseSubfileHeader but only skips the texts and the list. A change to
// the layout there must be made here too, or the two will disagree on which headers are valid.
std::optional<SubfileFields> ReadSubfileFields(const std::uint8_t* contents, std::size_t size) {
  RecordCursor c;
  c.next = contents;
  c.left = size;
  const SubfileFields f = TakeFields(c);
  // The device, auxiliary name, directory and file name, each up to its
  // terminator, then the extra list.
  for (int text = 0; text < 4 && !c.overrun; ++text) {
    std::size_t n = 0;
    while (n < c.left && c.next[n] != 0) ++n;
    const std::uint8_t* at = nullptr;
    Take(c, n + 1, at);
  }
  const std::size_t count = TakeNumber(c, 2);
  const std::uint8_t* at = nullptr;
  if (count != 0) Take(c, count, at);
  if (c.overrun) return std::nullopt;
  return f;
}

Status ReadSubfileHeader(ArchiveHandle& handle) {
  std::vector<std::uint8_t> body;
  const int n = ReadHeaderRecord(handle, body);
  if (n < 0) return kSFopenBadHeader;
  if (n == 0) return kSFopenEnd;

  std::unique_ptr<SubfileEntry> entry(new (std::nothrow) SubfileEntry);
  if (!entry) return kSFopenNoMemory;
  BitSource& s = handle.bits;
  entry->source = &s;
  // Bits still held from the header's run are dropped, so that the data run starts with an empty
  // accumulator.
  s.accumulator = 0;
  s.held = 0;

  const Status parsed = ParseSubfileHeader(body.data(), body.size() - kCrcBytes, *entry);
  if (parsed != kSFopenOk) return parsed;

  // From here the source is limited to the subfile's declared data bits. The entry keeps pointers
  // to the handle and its bit source, so the handle must stay in place while the entry lives.
  s.budget = entry->dataBits;
  entry->archive = &handle;
  handle.current = std::move(entry);
  return kSFopenOk;
}

}  // namespace qkyt
