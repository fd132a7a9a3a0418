/*
 * Splits an LZH archive into its members, leaving their data packed and their CRC-16 unverified.
 * Every header field is fetched through Cursor, which throws std::runtime_error rather than read
 * beyond the archive. ReadLzh walks from header to header, using the level byte to find the name,
 * the CRC and the start of the data, while ReadExtended follows the record chains of levels 1 and
 * 2. One malformed member makes the whole call throw, so the caller gets a full list or none.
 */
#include "tests/support/lzh_reader.h"

#include <fstream>
#include <iterator>
#include <stdexcept>


namespace qkyt::testing {

namespace {

// Little-endian fields of the headers, bounds-checked.
class Cursor {
 public:
  // Keeps a reference, so the vector must outlive the cursor.
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  void Need(std::size_t at, std::size_t count, const char* what) const {
    if (at + count > bytes_.size()) throw std::runtime_error(std::string("LZH header cut short: ") + what);
  }
  std::uint8_t U8(std::size_t at) const {
    Need(at, 1, "byte field");
    return bytes_[at];
  }
  std::uint16_t U16(std::size_t at) const {
    Need(at, 2, "16-bit field");
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t U32(std::size_t at) const {
    Need(at, 4, "32-bit field");
    return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
  }
  std::string Text(std::size_t at, std::size_t count) const {
    Need(at, count, "text field");
    return std::string(bytes_.begin() + static_cast<long>(at), bytes_.begin() + static_cast<long>(at + count));
  }
  std::vector<std::uint8_t> Bytes(std::size_t at, std::size_t count) const {
    Need(at, count, "member data");
    return std::vector<std::uint8_t>(bytes_.begin() + static_cast<long>(at),
                                     bytes_.begin() + static_cast<long>(at + count));
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// Extended headers (levels 1 and 2): a chain of records whose sizes are
// announced one ahead; the first size ends the base header, and each record
// (type byte, data, the size of the next) carries the next. A size of 0
// ends the chain. Returns the total size of the chain; the file name record
// (type 1) sets name.
std::size_t ReadExtended(const Cursor& in, std::size_t at, std::uint16_t size, std::string& name) {
  std::size_t total = 0;
  while (size != 0) {
    // The size counts the type byte and the two bytes of the next size. Anything below 3 would
    // make size - 3 wrap in the name length.
    if (size < 3) throw std::runtime_error("LZH extended header shorter than its type and size fields");
    const std::uint8_t type = in.U8(at);
    if (type == 0x01) name = in.Text(at + 1, size - 3u);
    total += size;
    at += size;
    // at has already moved past the record, whose last two bytes hold the next size. A record of 8
    // bytes is 1 type byte, 5 of data and these 2.
    size = in.U16(at - 2);
  }
  return total;
}

}  // namespace

std::vector<LzhMember> ReadLzh(const std::vector<std::uint8_t>& archive) {
  const Cursor in(archive);
  std::vector<LzhMember> members;
  std::size_t at = 0;
  // A zero where a header would start ends the archive; running out of bytes exactly there is
  // accepted as well.
  while (at < archive.size() && archive[at] != 0) {
    LzhMember m;
    m.method = in.Text(at + 2, 5);
    m.originalSize = in.U32(at + 11);
    m.headerLevel = in.U8(at + 20);
    std::uint32_t packedSize = in.U32(at + 7);
    std::size_t dataAt = 0;
    if (m.headerLevel == 0 || m.headerLevel == 1) {
      // The size byte counts neither itself nor the checksum byte after it, hence the 2. The sum
      // likewise starts at byte 2, and only its low 8 bits are compared.
      const std::size_t baseSize = in.U8(at) + 2u;
      in.Need(at, baseSize, "base header");
      unsigned sum = 0;
      for (std::size_t i = 2; i < baseSize; ++i) sum += archive[at + i];
      if ((sum & 0xFF) != in.U8(at + 1)) throw std::runtime_error("LZH header checksum does not match");
      const std::size_t nameLength = in.U8(at + 21);
      // For level 1 a file name record in the chain replaces this name later.
      m.name = in.Text(at + 22, nameLength);
      m.crc16 = in.U16(at + 22 + nameLength);
      dataAt = at + baseSize;
      if (m.headerLevel == 1) {
        // The stored size covers the extended headers and the data.
        const std::size_t extended = ReadExtended(in, dataAt, in.U16(at + baseSize - 2), m.name);
        // Must come before the subtraction, which would wrap. A stored size of 100 with a chain of
        // 20 leaves 80 bytes of data.
        if (extended > packedSize) throw std::runtime_error("LZH extended headers larger than the member");
        packedSize -= static_cast<std::uint32_t>(extended);
        dataAt += extended;
      }
    } else if (m.headerLevel == 2) {
      // Level 2 gives the size of the whole header in 16 bits, chain included, and its packed size
      // covers the data alone. The fixed part is 26 bytes, ending with the first record size at
      // 24.
      const std::size_t headerSize = in.U16(at);
      m.crc16 = in.U16(at + 21);
      const std::size_t extended = ReadExtended(in, at + 26, in.U16(at + 24), m.name);
      // This also forces headerSize to be at least 26, so the walk always moves forward.
      if (26 + extended > headerSize) throw std::runtime_error("LZH extended headers larger than the header");
      dataAt = at + headerSize;  // a padding byte may follow the chain
    } else {
      throw std::runtime_error("LZH header level " + std::to_string(m.headerLevel) + " is not read here");
    }
    m.packed = in.Bytes(dataAt, packedSize);
    // The next header starts right behind the data.
    at = dataAt + packedSize;
    members.push_back(std::move(m));
  }
  return members;
}

std::vector<LzhMember> ReadLzhFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  return ReadLzh(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {}));
}

}  // namespace qkyt::testing
