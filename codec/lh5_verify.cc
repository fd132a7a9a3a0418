/*
 * Checks compressed LH5 data in two ways: by expanding it and comparing each run with the expected
 * bytes, or by comparing raw bits at a given position. Both expansion checks go through Decode,
 * which feeds the decoder from ReadShifted so that a piece may start in the middle of a byte.
 * Decode only reports what happened; its callers decide how strictly the bits used and the block
 * end must fit.
 */
#include "codec/lh5_verify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/lh5.h"

namespace qkyt::tools {

namespace {

// The stream's bytes from any bit on.
struct ShiftedInput {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::uint64_t bit = 0;  // the next bit delivered
};

std::size_t ReadShifted(void* context, std::uint8_t* out, std::size_t n) {
  auto& s = *static_cast<ShiftedInput*>(context);
  const std::size_t at = static_cast<std::size_t>(s.bit >> 3);
  const unsigned shift = static_cast<unsigned>(s.bit & 7);
  // The inner min keeps the subtraction from wrapping once the position is past the end; k is then
  // 0.
  const std::size_t k = std::min(n, s.size - std::min(s.size, at));
  if (shift == 0) {
    std::memcpy(out, s.bytes + at, k);
  } else {
    for (std::size_t i = 0; i < k; ++i) {
      // Past the last byte zeros are shifted in. With shift 3, bytes 0x12 0xF0 give 0x90 | 0x07 =
      // 0x97.
      const unsigned next = at + i + 1 < s.size ? s.bytes[at + i + 1] : 0u;
      out[i] = static_cast<std::uint8_t>(s.bytes[at + i] << shift | next >> (8 - shift));
    }
  }
  s.bit += 8ull * k;
  return k;
}

// What the decoder made of a piece: whether its bytes were the expected
// ones, the bits it took, and whether its last block ended there.
struct Outcome {
  bool same = false;
  std::uint64_t used = 0;
  bool blockEnded = false;
};

Outcome Decode(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t firstBit,
               const std::uint8_t* expected, std::size_t size, std::size_t history) {
  ShiftedInput source{stream, streamBytes, firstBit};
  Lh5Input input;
  input.read = ReadShifted;
  input.context = &source;
  // Rounded up to cover a partial last byte: 10 bytes from bit 13 leave 67 bits, so 9 bytes.
  // firstBit must not exceed the stream's bits, or the subtraction wraps.
  input.bytes = static_cast<std::uint32_t>((8ull * streamBytes - firstBit + 7) / 8);
  // Each call its own decoder: checks run on several threads at once.
  auto decoder = std::make_unique<Lh5Decoder>();
  // The history is read from directly before `expected`, so both must lie in one contiguous
  // buffer.
  decoder->StartAfter(input, static_cast<std::uint32_t>(size), expected - history, history);
  Outcome out;
  for (std::size_t at = 0;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    if (decoder->Fill(run, count) != Lh5Status::kOk) return out;
    if (count == 0) break;
    if (std::memcmp(run, expected + at, count) != 0) return out;
    at += count;
  }
  out.same = true;
  out.used = decoder->BitsUsed();
  out.blockEnded = decoder->BlockEnded();
  return out;
}

}  // namespace

bool Lh5PieceDecodesTo(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t firstBit,
                       std::uint64_t bitCount, const std::uint8_t* expected, std::size_t size,
                       std::size_t history) {
  // Decode narrows both sizes to 32 bits, so larger ones are refused here.
  if (size > 0xFFFFFFFFu || streamBytes > 0xFFFFFFFFu || firstBit + bitCount > 8ull * streamBytes ||
      history > kLh5WindowSize)
    return false;
  const Outcome o = Decode(stream, streamBytes, firstBit, expected, size, history);
  // The decoder is given the whole rest of the stream, not just this piece, so matching bytes
  // alone would not show that the piece ends at bitCount.
  return o.same && o.used == bitCount && o.blockEnded;
}

bool Lh5StreamDecodesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected) {
  if (expected.size() > 0xFFFFFFFFu || stream.size() > 0xFFFFFFFFu / 8) return false;
  const Outcome o = Decode(stream.data(), stream.size(), 0, expected.data(), expected.size(), 0);
  // Unused bits may remain at the end, such as the padding of the last byte.
  return o.same && o.used <= 8ull * stream.size();
}

bool Lh5BitsAt(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t firstBit, const std::uint8_t* piece,
               std::uint64_t bitCount) {
  if (firstBit + bitCount > 8ull * streamBytes) return false;
  const std::size_t whole = static_cast<std::size_t>(bitCount / 8);
  const std::size_t at = static_cast<std::size_t>(firstBit / 8);
  const unsigned shift = static_cast<unsigned>(firstBit % 8);
  if (shift == 0) {
    if (std::memcmp(stream + at, piece, whole) != 0) return false;
  } else {
    // 16 bits of the stream hold each byte of the piece.
    for (std::size_t i = 0; i < whole; ++i) {
      // The second byte is within the stream: with a nonzero shift, eight bits always run into it.
      // With shift 3, 0x12F0 >> 5 gives 0x97.
      const unsigned pair = static_cast<unsigned>(stream[at + i]) << 8 | stream[at + i + 1];
      if (static_cast<std::uint8_t>(pair >> (8 - shift)) != piece[i]) return false;
    }
  }
  const unsigned rest = static_cast<unsigned>(bitCount % 8);
  // Returning here also avoids reading piece[whole], which lies past the piece when bitCount is a
  // multiple of 8.
  if (rest == 0) return true;
  // The last bits, one at a time.
  for (unsigned k = 0; k < rest; ++k) {
    // Bits count from the top of each byte. For bitCount 13, the upper five bits of piece[1] are
    // compared.
    const std::uint64_t bit = firstBit + 8ull * whole + k;
    const unsigned got = (stream[static_cast<std::size_t>(bit / 8)] >> (7 - bit % 8)) & 1u;
    if (got != ((piece[whole] >> (7 - k)) & 1u)) return false;
  }
  return true;
}

}  // namespace qkyt::tools
