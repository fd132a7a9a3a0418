#include "tools/lh5_verify.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "archive/archive.h"
#include "extract/lh5.h"

namespace qkyt::tools {

namespace {

// The stream's bytes from any bit on, zeros past its end.
struct StreamSource : BitSource {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::uint64_t first = 0;  // the bit the decoder started at
  std::uint64_t bit = 0;    // the next bit delivered
};

int ReadStreamByte(BitSource& source, int) {
  auto& s = static_cast<StreamSource&>(source);
  const std::size_t at = static_cast<std::size_t>(s.bit >> 3);
  const unsigned shift = static_cast<unsigned>(s.bit & 7);
  s.bit += 8;
  // Two bytes hold the eight bits wherever they start.
  const unsigned high = at < s.size ? s.bytes[at] : 0u;
  const unsigned low = at + 1 < s.size ? s.bytes[at + 1] : 0u;
  return static_cast<int>(((high << 8 | low) >> (8 - shift)) & 0xFF);
}

struct BadTable : std::runtime_error {
  BadTable() : std::runtime_error("bad table") {}
};
[[noreturn]] void ThrowBadTable() { throw BadTable(); }

// What the decoder made of a piece: whether its bytes were the expected
// ones, the bits it took, and whether its last block ended there.
struct Outcome {
  bool same = false;
  std::uint64_t used = 0;
  bool blockEnded = false;
};

Outcome Decode(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t firstBit,
               const std::uint8_t* expected, std::size_t size, std::size_t history) {
  StreamSource source;
  source.bytes = stream;
  source.size = streamBytes;
  source.first = source.bit = firstBit;
  source.readBits = ReadStreamByte;
  SubfileEntry entry;
  entry.method = 1;
  entry.size = static_cast<std::uint32_t>(size);
  entry.source = &source;
  Lh5.entry = &entry;
  Lh5.onBadTable = ThrowBadTable;
  // Every byte comes from the source (zeros past the end), whose position
  // tells how many were taken.
  Lh5.bytesToFetch = 0xFFFFFFFFu;
  Lh5.bytesToProduce = static_cast<std::uint32_t>(size);
  Outcome out;
  try {
    Lh5Start();
    // The window's end holds the bytes just before the piece.
    std::memcpy(Lh5.window.data() + kLh5WindowSize - history, expected - history, history);
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = std::min<std::size_t>(size - at, kLh5WindowSize);
      Lh5Fill(static_cast<std::uint16_t>(n), Lh5.window.data());
      if (std::memcmp(Lh5.window.data(), expected + at, n) != 0) return out;
      at += n;
    }
  } catch (const BadTable&) {
    return out;
  }
  out.same = true;
  // The bits taken: those fetched less the 16 of the bit window and the
  // spare ones not yet shifted into it.
  out.used = (source.bit - source.first) - 16 - static_cast<std::uint64_t>(Lh5.spareCount);
  out.blockEnded = Lh5.blockCount == 0 && Lh5.copyLeft <= 0;
  return out;
}

}  // namespace

bool Lh5PieceDecodesTo(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t firstBit,
                       std::uint64_t bitCount, const std::uint8_t* expected, std::size_t size,
                       std::size_t history) {
  if (size > 0xFFFFFFFFu || firstBit + bitCount > 8ull * streamBytes || history > kLh5WindowSize) return false;
  const Outcome o = Decode(stream, streamBytes, firstBit, expected, size, history);
  return o.same && o.used == bitCount && o.blockEnded;
}

bool Lh5StreamDecodesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected) {
  if (expected.size() > 0xFFFFFFFFu || stream.size() > 0xFFFFFFFFu / 8) return false;
  const Outcome o = Decode(stream.data(), stream.size(), 0, expected.data(), expected.size(), 0);
  return o.same && o.used <= 8ull * stream.size();
}

}  // namespace qkyt::tools
