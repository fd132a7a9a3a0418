/*
 * Decodes an LH5 stream slowly and plainly, to give the expected bytes and status for a
 * comparison. Bits hands out the input one bit at a time, and the three codes of a block are read
 * through it in a fixed order: the small code for lengths, the literal code written with it, then
 * the offset code. Each code is prepared before it decodes anything. The main loop then turns
 * symbols into literal bytes or copies from its own output, and opens a new block whenever the
 * current one's symbol count is used up.
 */
#include "tests/support/lh5_reference.h"

#include <algorithm>

namespace qkyt::testing {

namespace {

struct Bits {
  const std::vector<std::uint8_t>& supplied;
  std::uint64_t storedBytes;
  std::uint64_t pos = 0;  // bits consumed

  // Takes the high bit of each byte first: at pos 10 it reads byte 1 and shifts by 7 - 2 = 5.
  unsigned Bit() {
    const std::uint64_t byte = pos / 8;
    std::uint8_t value = 0;
    if (byte < storedBytes) value = byte < supplied.size() ? supplied[byte] : 0xFF;
    const unsigned bit = (value >> (7 - pos % 8)) & 1;
    ++pos;
    return bit;
  }
  // The first bit read becomes the highest. Read(0) gives 0 and consumes nothing, which the offset
  // computation relies on.
  unsigned Read(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | Bit();
    return v;
  }
};

// A code as its lengths, or as one symbol sent without bits.
struct Code {
  std::vector<unsigned> len;
  bool single = false;
  unsigned symbol = 0;
  std::vector<std::vector<unsigned>> byLength;  // the symbols of each length, in order
  bool none = false;                            // no symbol has a length

  // Complete (the lengths fill the code space exactly) or empty.
  bool Valid() const {
    if (single) return true;
    // Each length l takes 2^(16 - l) of 65536 units. Lengths 1, 2, 2 take 32768 + 16384 + 16384
    // and fill the space exactly.
    std::uint64_t space = 0;
    for (unsigned l : len) {
      if (l > 16) return false;
      if (l != 0) space += std::uint64_t{1} << (16 - l);
    }
    return space == 0 || space == (std::uint64_t{1} << 16);
  }

  // Must run before Decode. No length may exceed 16, as there are 17 lists; both readers keep to
  // that before they call it.
  void Prepare() {
    byLength.assign(17, {});
    for (unsigned s = 0; s < len.size(); ++s) {
      if (len[s] != 0) byLength[len[s]].push_back(s);
    }
    none = std::all_of(len.begin(), len.end(), [](unsigned l) { return l == 0; });
  }

  unsigned Decode(Bits& bits) const {
    if (single) return symbol;
    if (none) return 0;  // a code of no symbols reads as symbol 0 without bits
    // Canonical: shorter codes first, equal lengths in symbol order.
    unsigned code = 0;
    unsigned first = 0;
    for (unsigned l = 1; l <= 16; ++l) {
      code = code << 1 | bits.Bit();
      const std::vector<unsigned>& symbols = byLength[l];
      // first is the lowest code of length l. With lengths 1, 2, 2 for symbols 0, 1, 2 and the
      // bits 10: at l = 1, 1 - 0 is not below 1, so first becomes 2; at l = 2, 2 - 2 = 0 picks
      // symbol 1.
      if (code - first < symbols.size()) return symbols[code - first];
      first = (first + static_cast<unsigned>(symbols.size())) << 1;
    }
    return 0;  // not reached for a complete code
  }
};

bool ReadSmall(Bits& bits, unsigned nn, unsigned width, int special, Code& code) {
  code = Code{};
  const unsigned n = bits.Read(width);
  if (n == 0) {
    code.single = true;
    code.symbol = bits.Read(width);
    return code.symbol < nn;
  }
  if (n > nn) return false;
  code.len.assign(nn, 0);
  unsigned i = 0;
  while (i < n) {
    unsigned c = bits.Read(3);
    // A value of 7 goes on in unary until a 0 bit, which is consumed too: 111 110 gives 9.
    if (c == 7) {
      while (bits.Bit() == 1) {
        if (++c > 16) return false;
      }
    }
    code.len[i++] = c;
    // Once `special` lengths are set, two bits tell how many further symbols keep length 0.
    // Passing -1 turns this off, since i never equals it.
    if (static_cast<int>(i) == special) {
      const unsigned z = bits.Read(2);
      if (i + z > nn) return false;
      i += z;
    }
  }
  code.Prepare();
  return code.Valid();
}

bool ReadLiteralCode(Bits& bits, const Code& lengthCode, Code& code) {
  code = Code{};
  const unsigned n = bits.Read(9);
  if (n == 0) {
    code.single = true;
    code.symbol = bits.Read(9);
    return code.symbol < 510;
  }
  if (n > 510) return false;
  code.len.assign(510, 0);
  unsigned i = 0;
  while (i < n) {
    const unsigned c = lengthCode.Decode(bits);
    if (c >= 3) {
      code.len[i++] = c - 2;
      continue;
    }
    // Symbols 0 to 2 stand for runs of unused literals: 1, 3 to 18, or 20 to 531 of them. The
    // longest run exceeds the table, hence the check before i moves. Larger symbols mean length c
    // - 2, so 18 gives the maximum of 16.
    const unsigned run = c == 0 ? 1 : c == 1 ? bits.Read(4) + 3 : bits.Read(9) + 20;
    if (i + run > 510) return false;
    i += run;
  }
  code.Prepare();
  return code.Valid();
}

}  // namespace

ReferenceResult ReferenceLh5Decode(const std::vector<std::uint8_t>& supplied, std::uint32_t storedBytes,
                                   std::uint32_t size) {
  ReferenceResult r;
  Bits bits{supplied, storedBytes};
  const std::uint64_t limit = (std::uint64_t{storedBytes} + kLh5PaddingBytes) * 8;
  Code lengths, literals, offsets;
  std::uint32_t left = 0;
  while (r.bytes.size() < size) {
    if (left == 0) {
      const unsigned count = bits.Read(16);
      left = count == 0 ? 65536 : count;
      if (!ReadSmall(bits, 19, 5, 3, lengths) || !ReadLiteralCode(bits, lengths, literals) ||
          !ReadSmall(bits, 14, 4, -1, offsets)) {
        r.status = Lh5Status::kBadTable;
        return r;
      }
      if (bits.pos > limit) {
        r.status = Lh5Status::kPastData;
        return r;
      }
    }
    --left;
    const unsigned c = literals.Decode(bits);
    if (c < 256) {
      r.bytes.push_back(static_cast<std::uint8_t>(c));
    } else {
      // Symbols 256 to 509 are match lengths 3 to 256.
      const unsigned length = c - 253;
      const unsigned j = offsets.Decode(bits);
      // j is the bit length of the offset, whose top 1 bit is implied: j = 1 gives 1, and j = 4
      // gives 8 plus three bits, 8 to 15.
      const unsigned offset = j == 0 ? 0 : (1u << (j - 1)) + bits.Read(j - 1);
      for (unsigned k = 0; k < length && r.bytes.size() < size; ++k) {
        const std::size_t back = offset + 1;
        // Copying byte by byte lets a match overlap its own output: offset 0 repeats the last
        // byte. A position before the start of the output reads as a space.
        r.bytes.push_back(r.bytes.size() >= back ? r.bytes[r.bytes.size() - back] : ' ');
      }
    }
    // Checked after the symbol is applied, so the bytes of the symbol that crosses the limit stay
    // in the result.
    if (bits.pos > limit) {
      r.status = Lh5Status::kPastData;
      return r;
    }
  }
  return r;
}

}  // namespace qkyt::testing
