// The LH5 decoder's fixed state: the method's constants, the Lh5State of
// each thread, and the bit window with its byte supply.
//
// The bit window holds the next 16 bits of the compressed stream, oldest bit
// in bit 15. Bytes come from the subfile's BitSource 8 bits at a time; a
// failed read supplies 0xFF, and once the subfile's compressed bytes are all
// fetched, zero bytes follow.
#pragma once

#include <array>
#include <cstdint>

#include "archive/archive.h"

namespace qkyt {

// The method's constants.
constexpr unsigned kLh5WindowBits = 13;
constexpr unsigned kLh5WindowSize = 1u << kLh5WindowBits;  // 8192
constexpr unsigned kLh5WindowMask = kLh5WindowSize - 1;
// What the window holds before a subfile's first byte.
constexpr std::uint8_t kLh5WindowFill = ' ';
constexpr unsigned kLh5MinMatch = 3;
constexpr unsigned kLh5MaxMatch = 256;
constexpr unsigned kLh5Literals = 256;
// Literal bytes, then one symbol per match length.
constexpr unsigned kLh5CodeSymbols = kLh5Literals + kLh5MaxMatch - kLh5MinMatch + 1;  // 510
constexpr unsigned kLh5LengthBias = kLh5Literals - kLh5MinMatch;                  // 253
constexpr unsigned kLh5OffsetClasses = kLh5WindowBits + 1;                       // 14
constexpr unsigned kLh5LengthSymbols = 19;  // lengths 0 (three zero-run forms), 1..16 as 3..18
constexpr unsigned kLh5MaxCodeLength = 16;
constexpr unsigned kLh5BlockCountBits = 16;
constexpr unsigned kLh5CodeCountBits = 9;
constexpr unsigned kLh5OffsetCountBits = 4;
constexpr unsigned kLh5LengthCountBits = 5;
constexpr unsigned kLh5LengthSpecial = 3;  // a 2-bit zero run follows the third length
constexpr unsigned kLh5CodeLookupBits = 12;
constexpr unsigned kLh5SmallLookupBits = 8;
constexpr unsigned kLh5SmallSymbols =
    kLh5LengthSymbols > kLh5OffsetClasses ? kLh5LengthSymbols : kLh5OffsetClasses;
// A tree over n leaves has n - 1 inner nodes; nodes are numbered from the
// code's symbol count, so the largest code needs node numbers up to 2n - 2.
constexpr unsigned kLh5TreeNodes = 2 * kLh5CodeSymbols - 1;  // 1019

static_assert(kLh5CodeSymbols == 510 && kLh5LengthBias == 253);
static_assert(kLh5OffsetClasses == 14 && kLh5TreeNodes == 1019);
// A count field must be able to carry every symbol count of its code.
static_assert((1u << kLh5CodeCountBits) > kLh5CodeSymbols);
static_assert((1u << kLh5OffsetCountBits) > kLh5OffsetClasses);
static_assert((1u << kLh5LengthCountBits) > kLh5LengthSymbols);
// Offsets of the highest class reach the whole window.
static_assert((1u << (kLh5OffsetClasses - 1)) == kLh5WindowSize);
// Lengths 1..16 are sent as code-length symbols 3..18.
static_assert(kLh5LengthSymbols == kLh5MaxCodeLength + 3);
// Node numbers must not collide with symbols of any code, and every tree
// value fits the 16-bit tables.
static_assert(kLh5TreeNodes < 0x10000);
static_assert(kLh5CodeLookupBits < kLh5MaxCodeLength && kLh5SmallLookupBits < kLh5MaxCodeLength);

// Called when damaged code lengths are found; a test hook may throw to leave
// the decoder. When it returns, the program ends with "Bad table".
using Lh5BadTableHook = void (*)();

struct Lh5State {
  SubfileEntry* entry = nullptr;
  std::uint32_t bytesToFetch = 0;
  std::uint32_t bytesToProduce = 0;
  std::uint16_t bitWindow = 0;
  std::uint16_t spareByte = 0;
  std::int16_t spareCount = 0;
  std::uint16_t blockCount = 0;
  std::array<std::uint8_t, kLh5CodeSymbols> codeLen{};
  std::array<std::uint16_t, 1u << kLh5CodeLookupBits> codeTable{};
  std::array<std::uint8_t, kLh5SmallSymbols> smallLen{};
  std::array<std::uint16_t, 1u << kLh5SmallLookupBits> smallTable{};
  std::array<std::uint16_t, kLh5TreeNodes> left{};
  std::array<std::uint16_t, kLh5TreeNodes> right{};
  std::array<std::uint8_t, kLh5WindowSize> window{};
  std::uint16_t copyFrom = 0;
  std::int16_t copyLeft = 0;
  Lh5BadTableHook onBadTable = nullptr;
};

// About 21 KB of tables and window.
static_assert(sizeof(Lh5State) < 22 * 1024);

// The decoder's instance of each thread, reused for every LH5 subfile it
// expands (kytmake checks streams on several threads at once).
extern thread_local Lh5State Lh5;

// The next compressed byte: from the source while bytes are left to fetch
// (the low 8 bits, so a failed read gives 0xFF), then zeros.
inline std::uint16_t Lh5FetchByte() {
  if (Lh5.bytesToFetch == 0) return 0;
  --Lh5.bytesToFetch;
  return static_cast<std::uint16_t>(ReadBits(*Lh5.entry->source, 8) & 0xFF);
}

// Drops the top n (0..16) bits of the window and shifts in as many new ones.
inline void Lh5SkipBits(unsigned n) {
  unsigned window = (static_cast<unsigned>(Lh5.bitWindow) << n) & 0xFFFF;
  unsigned spare = Lh5.spareByte;
  int count = Lh5.spareCount;
  int need = static_cast<int>(n);
  while (need > count) {
    need -= count;
    window |= (spare << need) & 0xFFFF;
    spare = Lh5FetchByte();
    count = 8;
  }
  count -= need;
  window |= spare >> count;
  Lh5.bitWindow = static_cast<std::uint16_t>(window);
  Lh5.spareByte = static_cast<std::uint16_t>(spare);
  Lh5.spareCount = static_cast<std::int16_t>(count);
}

// The top n (0..16) bits of the window, which are then dropped.
inline unsigned Lh5TakeBits(unsigned n) {
  const unsigned x = static_cast<unsigned>(Lh5.bitWindow) >> (16 - n);
  Lh5SkipBits(n);
  return x;
}

// The symbol of a code whose direct lookup gave c: while c is a tree node
// (nchar or above), one more bit of the window (from mask down) picks the
// branch.
inline unsigned Lh5WalkTree(unsigned c, unsigned nchar, unsigned mask) {
  while (c >= nchar) {
    c = (Lh5.bitWindow & mask) ? Lh5.right[c] : Lh5.left[c];
    mask >>= 1;
  }
  return c;
}

// Refuses damaged code lengths: the hook (if any), then "Bad table" and the
// program's end with exit code 253.
[[noreturn]] void Lh5BadTable();

}  // namespace qkyt
