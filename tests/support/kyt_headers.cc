/*
 * Parses an archive's bytes into plain records by walking them once from the signature to the zero
 * length that ends them. Each record is a two-byte length and a header, and a subfile's header is
 * followed directly by its data run. One cursor reads the length and a second, bounded one reads
 * the header's fields in stored order, so a field cannot be skipped without consuming it. Any
 * mismatch or overrun gives no archive at all rather than a partial one.
 */
#include "tests/support/kyt_headers.h"

namespace qkyt::testing {

namespace {

constexpr char kSignatureAndLetter[] = "QTXGDCC";  // the signature, then the binary encoding's letter
constexpr std::size_t kTableBytes = 256;          // the natural table: byte s for symbol s

// Reads big-endian numbers and NUL-terminated text below end. A failed read sets bad, which is
// never cleared, so callers can read several fields and test once. The bytes are held by reference
// and must outlive the cursor.
struct Cursor {
  const std::string& b;
  std::size_t at;
  std::size_t end;
  bool bad = false;
  std::uint32_t Take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      if (at >= end) {
        bad = true;
        return 0;
      }
      // Bytes 01 02 give 1 << 8 | 2 = 258; the cast keeps bytes above 0x7F from being
      // sign-extended.
      v = v << 8 | static_cast<unsigned char>(b[at++]);
    }
    return v;
  }
  std::string Text() {
    const std::size_t stop = b.find('\0', at);
    if (stop == std::string::npos || stop >= end) {
      bad = true;
      return {};
    }
    std::string t = b.substr(at, stop - at);
    at = stop + 1;
    return t;
  }
};

}  // namespace

std::optional<StoredArchive> ReadStoredArchive(const std::string& bytes) {
  const std::size_t start = bytes.find(kSignatureAndLetter);
  if (start == std::string::npos) return std::nullopt;
  // sizeof counts the terminating NUL, which is not in the archive.
  std::size_t at = start + sizeof kSignatureAndLetter - 1;
  for (std::size_t s = 0; s < kTableBytes; ++s, ++at) {
    if (at >= bytes.size() || static_cast<unsigned char>(bytes[at]) != s) return std::nullopt;
  }
  StoredArchive archive;
  for (int index = 0;; ++index) {
    Cursor length{bytes, at, bytes.size()};
    const std::uint32_t n = length.Take(2);
    if (length.bad) return std::nullopt;
    // A zero length ends the archive, but only after the archive header at index 0 has been read.
    if (n == 0) return index > 0 ? std::optional<StoredArchive>(archive) : std::nullopt;
    // Four CRC bytes and at least one byte of contents make 5 the least length.
    if (n < 5 || length.at + n > bytes.size()) return std::nullopt;
    // The contents, without the CRC in the last four bytes.
    Cursor c{bytes, length.at, length.at + n - 4};
    at = length.at + n;
    if (index == 0) {
      c.Take(4);
      archive.created = c.Take(4);
      if (c.bad) return std::nullopt;
      continue;
    }
    StoredSubfile s;
    s.method = static_cast<std::uint8_t>(c.Take(1));
    s.type = static_cast<char>(c.Take(1));
    const std::uint32_t dataBits = c.Take(4);
    s.size = c.Take(4);
    s.time = c.Take(4);
    s.crc = c.Take(4);
    c.Take(2 + 1);  // the longest line, rooted
    c.Text();       // device
    c.Text();       // aux name
    std::string directory = c.Text();
    std::string name = c.Text();
    const std::uint32_t extra = c.Take(2);
    c.at += extra;
    // This has to precede the subtractions below: the skip over extra can pass the end, and the
    // unsigned difference would then wrap.
    if (c.bad || c.at > c.end) return std::nullopt;
    for (char& ch : directory)
      if (ch == '\x1D') ch = '/';
    for (char& ch : name)
      if (ch == '\x1C') ch = '.';
    s.path = directory.empty() ? name : directory + "/" + name;
    if (c.end - c.at >= 4 && bytes[c.at] == 'M' && bytes[c.at + 1] == 0) {
      c.at += 2;
      s.mode = static_cast<std::uint16_t>(c.Take(2));
      // The explicit length 4 keeps the NULs in the tag. Both tags are looked for at the same
      // place, so at most one flag is set.
      s.hardLink = c.end - c.at >= 4 && bytes.compare(c.at, 4, std::string("H\0\0\0", 4)) == 0;
      s.furtherNames = c.end - c.at >= 4 && bytes.compare(c.at, 4, std::string("N\0\0\0", 4)) == 0;
    }
    // The run is counted in bits and rounded up to whole bytes: 17 bits take 3 bytes.
    const std::size_t run = (std::size_t{dataBits} + 7) / 8;
    if (at + run > bytes.size()) return std::nullopt;
    s.data = bytes.substr(at, run);
    at += run;
    archive.subfiles.push_back(std::move(s));
  }
}

}  // namespace qkyt::testing
