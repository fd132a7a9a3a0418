// The block header of the LH5 method: the code-length code, the
// literal-or-length code and the offset code, and the canonical tables built
// from their lengths. Every count, zero run and length is checked against
// the tables before it is stored.
#include <algorithm>
#include <array>

#include "console/messages.h"
#include "runstate/settings.h"
#include "extract/lh5.h"

namespace qkyt {

namespace {

// The status word of damaged LH5 data; its low byte is the exit code.
constexpr std::uint16_t kBadTableStatus = 0xFFFD;

// The offset code is built after the literal-or-length code of the same
// block; its tree nodes (numbered below 2 * 19 - 1) must stay clear of the
// literal-or-length tree's (numbered from 510).
static_assert(2 * kLh5SmallSymbols - 1 <= kLh5CodeSymbols);

}  // namespace

void Lh5BadTable() {
  if (Lh5.onBadTable != nullptr) Lh5.onBadTable();
  ShowError("Bad table");
  exitStatus = kBadTableStatus;
  EndProgram(exitStatus);
}

void BuildDecodeTable(unsigned nchar, const std::uint8_t* len, unsigned tbits, std::uint16_t* table) {
  constexpr unsigned kBits = kLh5MaxCodeLength;
  std::array<std::uint32_t, kBits + 2> count{};
  std::array<std::uint32_t, kBits + 2> start{};
  std::array<std::uint32_t, kBits + 1> weight{};
  const std::size_t tableSize = std::size_t{1} << tbits;

  for (unsigned ch = 0; ch < nchar; ++ch) {
    if (len[ch] > kBits) Lh5BadTable();
    if (len[ch] != 0) ++count[len[ch]];
  }
  for (unsigned k = 1; k <= kBits; ++k) start[k + 1] = start[k] + (count[k] << (kBits - k));
  if (start[kBits + 1] == 0) {
    // No symbol has a length: a code that codes nothing. It is never used
    // by a valid stream; give it a harmless table (symbol 0, no bits).
    std::fill(table, table + tableSize, std::uint16_t{0});
    return;
  }
  // The sum is counted in full, so an over-full code cannot wrap around to
  // look complete.
  if (start[kBits + 1] != (std::uint32_t{1} << kBits)) Lh5BadTable();

  const unsigned shift = kBits - tbits;
  for (unsigned k = 1; k <= tbits; ++k) {
    start[k] >>= shift;
    weight[k] = std::uint32_t{1} << (tbits - k);
  }
  for (unsigned k = tbits + 1; k <= kBits; ++k) weight[k] = std::uint32_t{1} << (kBits - k);

  const std::uint32_t firstLong = start[tbits + 1] >> shift;
  if (firstLong < tableSize) std::fill(table + firstLong, table + tableSize, std::uint16_t{0});

  // A complete code over at most nchar symbols has at most nchar - 1 inner
  // nodes, so node numbers stay below 2 * nchar - 1 <= kLh5TreeNodes.
  unsigned avail = nchar;
  const unsigned mask = 1u << (15 - tbits);
  for (unsigned ch = 0; ch < nchar; ++ch) {
    const unsigned l = len[ch];
    if (l == 0) continue;
    const std::uint32_t next = start[l] + weight[l];
    if (l <= tbits) {
      std::fill(table + start[l], table + next, static_cast<std::uint16_t>(ch));
    } else {
      std::uint32_t k = start[l];
      std::uint16_t* p = &table[k >> shift];
      for (unsigned i = l - tbits; i != 0; --i) {
        if (*p == 0) {
          Lh5.left[avail] = Lh5.right[avail] = 0;
          *p = static_cast<std::uint16_t>(avail++);
        }
        p = (k & mask) ? &Lh5.right[*p] : &Lh5.left[*p];
        k = (k << 1) & 0xFFFF;
      }
      *p = static_cast<std::uint16_t>(ch);
    }
    start[l] = next;
  }
}

void Lh5ReadSmallLengths(unsigned nn, unsigned width, int special) {
  const unsigned n = Lh5TakeBits(width);
  if (n == 0) {
    const unsigned c = Lh5TakeBits(width);
    if (c >= nn) Lh5BadTable();
    std::fill(Lh5.smallLen.begin(), Lh5.smallLen.begin() + nn, std::uint8_t{0});
    Lh5.smallTable.fill(static_cast<std::uint16_t>(c));
    return;
  }
  if (n > nn) Lh5BadTable();
  unsigned i = 0;
  while (i < n) {
    unsigned c = Lh5.bitWindow >> 13;
    if (c == 7) {
      for (unsigned mask = 1u << 12; (Lh5.bitWindow & mask) != 0; mask >>= 1) ++c;
    }
    if (c > kLh5MaxCodeLength) Lh5BadTable();
    Lh5SkipBits(c < 7 ? 3 : c - 3);
    Lh5.smallLen[i++] = static_cast<std::uint8_t>(c);
    if (static_cast<int>(i) == special) {
      const unsigned z = Lh5TakeBits(2);
      if (i + z > nn) Lh5BadTable();
      for (unsigned k = 0; k < z; ++k) Lh5.smallLen[i++] = 0;
    }
  }
  std::fill(Lh5.smallLen.begin() + i, Lh5.smallLen.begin() + nn, std::uint8_t{0});
  BuildDecodeTable(nn, Lh5.smallLen.data(), kLh5SmallLookupBits, Lh5.smallTable.data());
}

void Lh5ReadCodeLengths() {
  const unsigned n = Lh5TakeBits(kLh5CodeCountBits);
  if (n == 0) {
    const unsigned c = Lh5TakeBits(kLh5CodeCountBits);
    if (c >= kLh5CodeSymbols) Lh5BadTable();
    Lh5.codeLen.fill(0);
    Lh5.codeTable.fill(static_cast<std::uint16_t>(c));
    return;
  }
  if (n > kLh5CodeSymbols) Lh5BadTable();
  unsigned i = 0;
  while (i < n) {
    const unsigned c = Lh5WalkTree(Lh5.smallTable[Lh5.bitWindow >> (16 - kLh5SmallLookupBits)],
                                kLh5LengthSymbols, 1u << (15 - kLh5SmallLookupBits));
    Lh5SkipBits(Lh5.smallLen[c]);
    if (c >= 3) {
      Lh5.codeLen[i++] = static_cast<std::uint8_t>(c - 2);
      continue;
    }
    const unsigned run = c == 0 ? 1 : c == 1 ? Lh5TakeBits(4) + 3 : Lh5TakeBits(kLh5CodeCountBits) + 20;
    if (i + run > kLh5CodeSymbols) Lh5BadTable();
    std::fill(Lh5.codeLen.begin() + i, Lh5.codeLen.begin() + i + run, std::uint8_t{0});
    i += run;
  }
  std::fill(Lh5.codeLen.begin() + i, Lh5.codeLen.end(), std::uint8_t{0});
  BuildDecodeTable(kLh5CodeSymbols, Lh5.codeLen.data(), kLh5CodeLookupBits, Lh5.codeTable.data());
}

}  // namespace qkyt
